#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// The one set of colours of the user interface (ARGB).
namespace Palette
{
inline constexpr juce::uint32 background = 0xff17191e;
inline constexpr juce::uint32 panel      = 0xff1c1f25;
inline constexpr juce::uint32 card       = 0xff22262d;
inline constexpr juce::uint32 widget     = 0xff2a2f38;
inline constexpr juce::uint32 outline    = 0xff353b46;
inline constexpr juce::uint32 text       = 0xffe7e9ef;
inline constexpr juce::uint32 textDim    = 0xff9aa1ae;
inline constexpr juce::uint32 muted      = 0xff6b7280;
inline constexpr juce::uint32 accent     = 0xff8b7cff;
inline constexpr juce::uint32 info       = 0xff4fa3ff;
inline constexpr juce::uint32 good       = 0xff3ecf8e;
inline constexpr juce::uint32 warning    = 0xffffb84d;
inline constexpr juce::uint32 error      = 0xffff5c6c;
inline constexpr juce::uint32 orange     = 0xffff9f43;
} // namespace Palette

// Every font of the interface: the default sans-serif face, "Bold" or "Regular",
// height limited to 0.1 .. 10000.
juce::Font makeFont (float height, bool bold);

// The dark look of the whole program, installed as the default look and feel.
class StudioLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StudioLookAndFeel();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // A bar that fills with the accent; its percentage reads dark on the filled part and
    // light on the rest.
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

private:
    JUCE_DECLARE_NON_COPYABLE (StudioLookAndFeel)
};

} // namespace tvp::ui
