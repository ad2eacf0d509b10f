#include "ui/Knob.h"

#include "ui/ControlBindings.h"
#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

Knob::Knob (const juce::String& captionText, double min, double max, double step, const juce::String& suffix,
            double mid, int decimals, bool frequency)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    slider.setRange (min, max, step);

    if (min < mid && mid < max)
        slider.setSkewFactor (std::log (0.5) / std::log ((mid - min) / (max - min)), false);

    // after setRange, which derives its own count from the step
    slider.setNumDecimalPlacesToDisplay (std::max (0, decimals));
    // A frequency knob writes its own unit ("Hz" or "kHz"), so the suffix is left out.
    slider.setTextValueSuffix (frequency ? juce::String() : suffix);

    double resetValue = min;
    if (min < 0.0 && 0.0 < max)
        resetValue = 0.0;
    else if (mid > 0.0)
        resetValue = mid;
    slider.setDoubleClickReturnValue (true, juce::jlimit (min, max, resetValue));

    if (frequency)
    {
        slider.textFromValueFunction = [] (double hz) { return formatFrequency (hz); };
        slider.valueFromTextFunction = [] (const juce::String& text) { return parseFrequencyText (text); };
        slider.updateText();
    }

    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (makeFont (13.0f, false));
    caption.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    caption.setJustificationType (juce::Justification::centred);
    caption.setBorderSize ({ 1, 0, 1, 0 });   // the whole width for the caption: knobs sit close together

    addAndMakeVisible (slider);
    addAndMakeVisible (caption);
}

void Knob::resized()
{
    const int h = std::min (getHeight(), 18);
    caption.setBounds (0, 0, getWidth(), h);
    slider.setBounds (0, h, getWidth(), getHeight() - h);
}

} // namespace tvp::ui
