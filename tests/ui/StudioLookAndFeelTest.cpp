/*
 * Checks the program's look: the Palette constants, the dark LookAndFeel_V4 colour scheme, the
 * explicit per-component colour IDs that StudioLookAndFeel sets, and the fonts it hands to
 * buttons, combo boxes, menus, labels and slider value boxes. Most tests build a look-and-feel on
 * the stack, attach it to a plain JUCE component with setLookAndFeel, and detach it with nullptr
 * at the end. Two helpers measure drawn output. inkBounds turns a line of text into a path so that
 * fonts can be compared by their outlines. brightnessRange finds the darkest and brightest pixel
 * of the progress bar's centre, to show that its figure contrasts with both the fill and the
 * track.
 */
#include "ui/StudioLookAndFeel.h"
#include "WidgetTestSupport.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{
using test::colourNear;
using test::valueBoxOf;

// Each case pairs a Palette constant with its literal ARGB value, so a changed constant fails here
// with its name streamed into the failure message.
TEST (Palette, HoldsTheProgramsColours)
{
    struct Case { const char* name; juce::uint32 value, expected; };
    const Case cases[] {
        { "background", Palette::background, 0xff17191e }, { "panel", Palette::panel, 0xff1c1f25 },
        { "card", Palette::card, 0xff22262d },             { "widget", Palette::widget, 0xff2a2f38 },
        { "outline", Palette::outline, 0xff353b46 },       { "text", Palette::text, 0xffe7e9ef },
        { "textDim", Palette::textDim, 0xff9aa1ae },       { "muted", Palette::muted, 0xff6b7280 },
        { "accent", Palette::accent, 0xff8b7cff },         { "info", Palette::info, 0xff4fa3ff },
        { "good", Palette::good, 0xff3ecf8e },             { "warning", Palette::warning, 0xffffb84d },
        { "error", Palette::error, 0xffff5c6c },           { "orange", Palette::orange, 0xffff9f43 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.value, c.expected) << c.name;
}

// Reads the scheme through getCurrentColourScheme, which is what LookAndFeel_V4's own drawing code
// uses, apart from the per-component colour IDs checked in the next test.
TEST (StudioLookAndFeel, InstallsTheDarkColourScheme)
{
    StudioLookAndFeel lf;
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    struct Case { UI entry; juce::uint32 expected; };
    // highlightedFill keeps the accent's RGB bytes under a lower alpha byte, and highlightedText
    // is opaque white rather than a Palette entry.
    const Case cases[] {
        { UI::windowBackground, 0xff17191e }, { UI::widgetBackground, 0xff2a2f38 },
        { UI::menuBackground, 0xff22262d },   { UI::outline, 0xff353b46 },
        { UI::defaultText, 0xffe7e9ef },      { UI::defaultFill, 0xff8b7cff },
        { UI::highlightedText, 0xffffffff },  { UI::highlightedFill, 0x598b7cff },
        { UI::menuText, 0xffe7e9ef },
    };
    // The enum is cast to int so that a failure names the scheme entry by its number.
    for (const auto& c : cases)
        EXPECT_EQ (lf.getCurrentColourScheme().getUIColour (c.entry).getARGB(), c.expected) << (int) c.entry;
}

// isColourSpecified is checked as well as the value, because findColour falls back to a default
// when an ID is unset; a fallback that happened to match would otherwise pass.
TEST (StudioLookAndFeel, SetsExplicitComponentColoursOverTheScheme)
{
    StudioLookAndFeel lf;
    struct Case { const char* name; int id; juce::uint32 expected; };
    // The slider text-box outline and background are fully transparent, which lets the value box
    // draw without frame or fill in the later slider test.
    const Case cases[] {
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff17191e },
        { "label text", juce::Label::textColourId, 0xffe7e9ef },
        { "button", juce::TextButton::buttonColourId, 0xff2a2f38 },
        { "button on", juce::TextButton::buttonOnColourId, 0xff8b7cff },
        { "button text off", juce::TextButton::textColourOffId, 0xffe7e9ef },
        { "button text on", juce::TextButton::textColourOnId, 0xffffffff },
        { "combo background", juce::ComboBox::backgroundColourId, 0xff2a2f38 },
        { "combo outline", juce::ComboBox::outlineColourId, 0xff353b46 },
        { "combo text", juce::ComboBox::textColourId, 0xffe7e9ef },
        { "combo arrow", juce::ComboBox::arrowColourId, 0xff9aa1ae },
        { "menu background", juce::PopupMenu::backgroundColourId, 0xff22262d },
        { "menu highlight", juce::PopupMenu::highlightedBackgroundColourId, 0x598b7cff },
        { "slider box text", juce::Slider::textBoxTextColourId, 0xffe7e9ef },
        { "slider box outline", juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { "slider box background", juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { "rotary fill", juce::Slider::rotarySliderFillColourId, 0xff8b7cff },
        { "slider track", juce::Slider::trackColourId, 0xff8b7cff },
        { "editor background", juce::TextEditor::backgroundColourId, 0xff2a2f38 },
        { "editor outline", juce::TextEditor::outlineColourId, 0xff353b46 },
        { "editor focus outline", juce::TextEditor::focusedOutlineColourId, 0xff8b7cff },
        { "editor text", juce::TextEditor::textColourId, 0xffe7e9ef },
        { "list background", juce::ListBox::backgroundColourId, 0xff22262d },
        { "list outline", juce::ListBox::outlineColourId, 0xff353b46 },
        { "scrollbar thumb", juce::ScrollBar::thumbColourId, 0xff353b46 },
        { "toggle text", juce::ToggleButton::textColourId, 0xffe7e9ef },
        { "tooltip background", juce::TooltipWindow::backgroundColourId, 0xff2a2f38 },
        { "tooltip text", juce::TooltipWindow::textColourId, 0xffe7e9ef },
        { "progress background", juce::ProgressBar::backgroundColourId, 0xff2a2f38 },
        { "progress foreground", juce::ProgressBar::foregroundColourId, 0xff8b7cff },
        { "alert background", juce::AlertWindow::backgroundColourId, 0xff22262d },
        { "alert text", juce::AlertWindow::textColourId, 0xffe7e9ef },
        { "alert outline", juce::AlertWindow::outlineColourId, 0xff353b46 },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (lf.isColourSpecified (c.id)) << c.name;
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.expected) << c.name;
    }
}

// Reads through the component rather than the look-and-feel: a component without a colour of its
// own asks its attached look-and-feel, so these reads prove the attachment path.
TEST (StudioLookAndFeel, ComponentsUsingItFindItsColours)
{
    StudioLookAndFeel lf;
    juce::TextButton button ("OK");
    juce::Slider slider;
    button.setLookAndFeel (&lf);
    slider.setLookAndFeel (&lf);

    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId).getARGB(), Palette::widget);
    EXPECT_EQ (slider.findColour (juce::Slider::trackColourId).getARGB(), Palette::accent);

    // Detached before the components go out of scope, so no look-and-feel pointer is left set on
    // them.
    button.setLookAndFeel (nullptr);
    slider.setLookAndFeel (nullptr);
}

// expectedHeight differs from height only at the extremes, where heights come back clamped to the
// range 0.1 to 10000: 0.01 and 0 give 0.1, and 20000 gives 10000.
TEST (MakeFont, GivesTheDefaultSansSerifFaceAtTheAskedHeightAndWeight)
{
    struct Case { float height; bool bold; float expectedHeight; const char* style; };
    const Case cases[] {
        { 14.0f, true, 14.0f, "Bold" },   { 13.0f, false, 13.0f, "Regular" },
        { 17.0f, true, 17.0f, "Bold" },   { 14.5f, false, 14.5f, "Regular" },
        { 0.01f, false, 0.1f, "Regular" }, { 0.0f, true, 0.1f, "Bold" },
        { 20000.0f, false, 10000.0f, "Regular" },
    };
    for (const auto& c : cases)
    {
        const auto font = makeFont (c.height, c.bold);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expectedHeight) << c.height;
        // The style name must read exactly Regular or Bold, in addition to the bold flag, and
        // italic is never set.
        EXPECT_EQ (font.getTypefaceStyle(), juce::String (c.style)) << c.height;
        EXPECT_EQ (font.isBold(), c.bold) << c.height;
        EXPECT_FALSE (font.isItalic()) << c.height;
        // The family is the platform's default sans-serif name, not a fixed face, so the test
        // holds on any machine.
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << c.height;
    }
}

// Lays a fixed sample word out at the origin and returns the bounds of its glyph outlines; the
// same face at the same height gives an identical rectangle, which is how the next test tells
// which face was drawn.
juce::Rectangle<float> inkBounds (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "Hamburgefonstiv", 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

// The machine's sans-serif family may call its upright face "Book" rather than
// "Regular" (DejaVu Sans does): the plain font must still be drawn with that face,
// not with whichever face of the family comes first, and bold with a bold one.
TEST (MakeFont, DrawsWithTheFamilysUprightAndBoldFaces)
{
    // Takes the family from the typeface makeFont actually resolved, then lists that family's real
    // style names so that the test knows what the upright face is called on this machine.
    const auto family = makeFont (40.0f, false).getTypefacePtr()->getName();
    const auto styles = juce::Font::findAllTypefaceStyles (family);
    juce::String upright;
    // The first candidate present wins, in the order given; the second argument of contains makes
    // the match ignore case.
    for (const char* name : { "Regular", "Book", "Normal", "Roman" })
        if (upright.isEmpty() && styles.contains (name, true))
            upright = name;
    // Without an upright face there is nothing to compare against, so the test stops and prints
    // the family and every style it found.
    ASSERT_TRUE (upright.isNotEmpty()) << family << ": " << styles.joinIntoString (", ");

    const auto plain = inkBounds (makeFont (40.0f, false));
    // Equal ink bounds with the explicitly named upright face show that makeFont draws with that
    // face, not just with a font that reports a Regular style.
    EXPECT_EQ (plain, inkBounds (juce::Font (juce::FontOptions (family, upright, 40.0f))));

    ASSERT_TRUE (styles.contains ("Bold", true)) << family;
    const auto bold = inkBounds (makeFont (40.0f, true));
    EXPECT_EQ (bold, inkBounds (juce::Font (juce::FontOptions (family, "Bold", 40.0f))));
    // Bold must also be visibly wider, by more than 5%. For example, a plain width of 400 needs a
    // bold width above 420, so a bold flag drawn with the plain outlines fails.
    EXPECT_GT (bold.getWidth(), plain.getWidth() * 1.05f);
}

// The look-and-feel's font overrides must return makeFont results at fixed sizes instead of
// scaling them with the component.
TEST (StudioLookAndFeel, ComponentFontsComeFromMakeFont)
{
    StudioLookAndFeel lf;

    juce::TextButton button ("Speichern");
    // Button heights of 10, 24 and 60 all give a 14-point bold font, so the button font does not
    // depend on the button's height.
    for (int buttonHeight : { 10, 24, 60 })
    {
        const auto font = lf.getTextButtonFont (button, buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f) << buttonHeight;
        EXPECT_TRUE (font.isBold()) << buttonHeight;
    }

    juce::ComboBox box;
    // The popup menu and the combo box share the 14-point regular font.
    for (const auto& font : { lf.getPopupMenuFont(), lf.getComboBoxFont (box) })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
    }

    juce::Label label;
    // The label's own font is set first; getLabelFont must pass it through unchanged, so a label
    // sized and weighted by its page keeps 21 and bold.
    label.setFont (makeFont (21.0f, true));
    const auto labelFont = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 21.0f);
    EXPECT_TRUE (labelFont.isBold());
}

// The value box shows the slider text-box colour (the bright text colour unless the
// slider has its own), in the small font, without frame or fill.
TEST (StudioLookAndFeel, SliderValueBoxTakesTheTextBoxColourWithoutFrame)
{
    StudioLookAndFeel lf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lf);

    auto* box = valueBoxOf (slider);
    ASSERT_NE (box, nullptr);
    // 13-point regular, one point smaller than the button and menu fonts.
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_FALSE (box->getFont().isBold());
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), Palette::text);
    // Only alpha is checked for the outline and background, since a colour at alpha 0 draws
    // nothing whatever its RGB.
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getAlpha(), 0);

    // The box is fetched again rather than reusing the earlier pointer; it must now show the
    // slider's own textDim colour and still no outline.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::textDim));
    box = valueBoxOf (slider);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);

    slider.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui

namespace tvp::ui
{
namespace
{

// The brightest and the darkest pixel of an area, by perceived brightness.
std::pair<float, float> brightnessRange (const juce::Image& image, juce::Rectangle<int> area)
{
    // lo starts at 1 and hi at 0, the two ends of the perceived-brightness scale, so the first
    // pixel sets both; an empty area returns {1, 0}.
    float lo = 1.0f, hi = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float b = image.getPixelAt (x, y).getPerceivedBrightness();
            lo = std::min (lo, b);
            hi = std::max (hi, b);
        }
    return { lo, hi };
}

// "57%" on the calibration's bar: its figure stands out from the fill it is written on
// and from the empty track beside it.
TEST (StudioLookAndFeel, AProgressBarsFigureReadsOnItsFillAndOnTheTrack)
{
    StudioLookAndFeel lf;
    double progress = 0.0;   // unused: the bar is drawn at the fractions below
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&lf);
    // 600 by 26, the same width and height passed to drawProgressBar below, so the component size
    // and the drawn size agree.
    bar.setSize (600, 26);
    // Reference brightnesses: the accent fill and the widget-coloured empty track behind the
    // figure.
    const float fill = juce::Colour (Palette::accent).getPerceivedBrightness();
    const float track = juce::Colour (Palette::widget).getPerceivedBrightness();
    struct Case { double progress; bool figureOnFill; };
    // At 0.57 the fill reaches about pixel 342 of 600, covering the probe from x 280 to 320, so
    // the figure sits on the fill. At 0.2 the fill ends near pixel 120 and the figure sits on the
    // empty track.
    for (const auto& c : { Case { 0.57, true }, Case { 0.2, false } })
    {
        // Cleared to transparent so that only what drawProgressBar paints is measured.
        juce::Image image (juce::Image::ARGB, 600, 26, true);
        {
            // The Graphics is scoped so that it is destroyed, ending its drawing into the image,
            // before the pixels are read.
            juce::Graphics g (image);
            // The figure is the rounded percentage, so 0.57 gives "57%" and 0.2 gives "20%".
            lf.drawProgressBar (g, bar, 600, 26, c.progress, juce::String (juce::roundToInt (c.progress * 100.0)) + "%");
        }
        if (c.figureOnFill)
            EXPECT_TRUE (test::writeScreenshot (image, "progress-bar-57.png"));
        const auto [lo, hi] = brightnessRange (image, { 280, 6, 40, 14 });   // the centre, where the figure is
        // On the fill, the figure's darkest pixel must be more than 0.3 below the accent's
        // brightness; on the track, its brightest pixel must be more than 0.4 above the track's.
        if (c.figureOnFill)
            EXPECT_GT (fill - lo, 0.3f) << "dark figure on the accent: " << lo << " against " << fill;
        else
            EXPECT_GT (hi - track, 0.4f) << "light figure on the track: " << hi << " against " << track;
    }
    bar.setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
