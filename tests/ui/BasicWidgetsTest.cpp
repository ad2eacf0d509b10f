/*
 * Tests the small building blocks of the interface: Knob's slider range, skew, reset value, texts
 * and caption layout; LabeledControl's caption over a height-capped control; Section's card, whose
 * items flow in rows beside optional top and side components; and StatusTile, which repaints only
 * when its text or colour changes. Geometry is compared with fixed rectangles. Colours are checked
 * by painting a component into an image and sampling it with the helpers from WidgetTestSupport.
 * Every table-driven expectation streams its case name, so a failure names the row that broke.
 */
#include "ui/Knob.h"
#include "ui/LabeledControl.h"
#include "ui/Section.h"
#include "ui/StatusTile.h"
#include "ui/StudioLookAndFeel.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tvp::ui
{
namespace
{
using namespace test;

// The colour of the glyphs a label paints (its most opaque pixel).
juce::Colour glyphColour (juce::Label& label)
{
    // The label is painted on its own into an image of its size; strongestPixel then picks the
    // most opaque pixel, and its alpha is set to full so the comparison sees the glyph colour and
    // not how much of the pixel the glyph covers.
    const auto image = render (label.getWidth(), label.getHeight(), [&] (juce::Graphics& g) { label.paintEntireComponent (g, true); });
    return strongestPixel (image, image.getBounds()).withAlpha ((juce::uint8) 0xff);
}

//------------------------------------------------------------------------------
TEST (KnobSetUp, RangeSkewResetValueAndTexts)
{
    // The first six fields are the Knob constructor's arguments; skew, resetValue and centreValue
    // are what the slider must report.
    struct Case
    {
        const char* name;
        double min, max, step, mid;
        int decimals;
        bool frequency;
        double skew, resetValue, centreValue;
    };
    // The frequency skew is log 0.5 / log ((mid − min) / (max − min)) = log 0.5 / log (980 /
    // 19980) ≈ 0.23, which puts 1000 Hz at half the travel; the all-negative row gives log 0.5 /
    // log (30 / 50) ≈ 1.36. Linear rows report 1.0 and place the centre at (min + max) / 2, e.g.
    // 5.5 for 1..10.
    const Case cases[] {
        { "frequency, centred on 1 kHz", 20, 20000, 1, 1000, 0, true,
          std::log (0.5) / std::log (980.0 / 19980.0), 1000, 1000 },
        { "bipolar gain, linear", -24, 24, 0.5, 0, 1, false, 1.0, 0, 0 },
        { "0..100 with mid 0: linear, back to the minimum", 0, 100, 1, 0, 0, false, 1.0, 0, 50 },
        { "0..100 with mid 50: linear, back to the mid", 0, 100, 1, 50, 0, false, 1.0, 50, 50 },
        { "mid outside the range: linear", 1, 10, 0.1, 20, 1, false, 1.0, 10, 5.5 },
        { "all negative: back to the minimum", -60, -10, 1, -30, 0, false,
          std::log (0.5) / std::log (30.0 / 50.0), -60, -30 },
    };
    for (const auto& c : cases)
    {
        // Every row passes " dB" as the suffix; only the frequency flag and the numbers change
        // between rows.
        Knob knob ("Regler", c.min, c.max, c.step, " dB", c.mid, c.decimals, c.frequency);
        auto& s = knob.slider;
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << c.name;
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.min) << c.name;
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.max) << c.name;
        EXPECT_DOUBLE_EQ (s.getInterval(), c.step) << c.name;
        EXPECT_NEAR (s.getSkewFactor(), c.skew, 1e-12) << c.name;
        // The value at half of the slider's travel must be the centre of the table, within half a
        // unit.
        EXPECT_NEAR (s.proportionOfLengthToValue (0.5), c.centreValue, 0.5) << c.name;
        EXPECT_TRUE (s.isDoubleClickReturnEnabled()) << c.name;
        EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), c.resetValue) << c.name;
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow) << c.name;
        EXPECT_TRUE (s.isTextBoxEditable()) << c.name;
        EXPECT_EQ (s.getTextBoxWidth(), 80) << c.name;
        EXPECT_EQ (s.getTextBoxHeight(), 18) << c.name;
        EXPECT_EQ (knob.caption.getText(), "Regler") << c.name;
        EXPECT_EQ (knob.caption.getFont().getHeight(), 13.0f) << c.name;
        EXPECT_EQ (knob.caption.findColour (juce::Label::textColourId).getARGB(), Palette::textDim) << c.name;
        EXPECT_EQ (knob.caption.getJustificationType(), juce::Justification::centred) << c.name;
    }
}

TEST (KnobSetUp, DoubleClickResetsTheValue)
{
    Knob knob ("Frequenz", 20, 20000, 1, " Hz", 1000, 0, true);
    knob.setBounds (0, 0, 90, 110);
    knob.slider.setValue (5000);
    // A double-click event delivered straight to the slider must bring it from 5000 back to 1000,
    // the reset value that the first test's table expects for a frequency knob.
    knob.slider.mouseDoubleClick (mouseAt (knob.slider, { 45.0f, 40.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 1000.0);
}

TEST (KnobSetUp, ValueTexts)
{
    Knob frequency ("Frequenz", 20, 20000, 1, " Hz", 1000, 0, true);
    // Values of 1000 and more are shown in kHz with two decimals; the " Hz" passed to the
    // constructor is not what is appended.
    EXPECT_EQ (frequency.slider.getTextFromValue (1500), "1.50 kHz") << "the suffix plays no part";
    EXPECT_EQ (frequency.slider.getTextFromValue (250), "250 Hz");
    // Parsing accepts a comma as decimal mark and a k suffix, with or without a unit after it:
    // "2,5k" and "1,5 kHz" become 2500 and 1500.
    EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("2,5k"), 2500.0);
    EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("1,5 kHz"), 1500.0);
    EXPECT_DOUBLE_EQ (frequency.slider.getValueFromText ("300"), 300.0);
    // Sent synchronously so the value box already holds the new text when it is read on the next
    // line.
    frequency.slider.setValue (2500, juce::sendNotificationSync);
    EXPECT_EQ (valueBoxOf (frequency.slider)->getText(), "2.50 kHz");

    Knob gain ("Gain", -24, 24, 0.01, " dB", 0, 1, false);
    // A step of 0.01 would suggest two decimals; the decimals argument of 1 decides instead.
    EXPECT_EQ (gain.slider.getTextFromValue (3.5), "3.5 dB") << "decimals, not the step's";
    Knob whole ("Ratio", 1, 20, 0.1, ":1", 4, -2, false);
    // A decimals argument below zero is treated as none, so 4.0 shows as "4" before the ":1"
    // suffix.
    EXPECT_EQ (whole.slider.getTextFromValue (4.0), "4:1") << "negative decimals show none";
}

TEST (KnobSetUp, CaptionAboveTheSlider)
{
    struct Case { int width, height; juce::Rectangle<int> caption, slider; };
    // The caption takes the top 18 px and the slider the rest (110 − 18 = 92); at a height of 10
    // the caption gets all 10 px and the slider is left 0 px tall rather than a negative height.
    const Case cases[] {
        { 90, 110, { 0, 0, 90, 18 }, { 0, 18, 90, 92 } },
        { 60, 10, { 0, 0, 60, 10 }, { 0, 10, 60, 0 } },
    };
    for (const auto& c : cases)
    {
        Knob knob ("Gain", -24, 24, 0.5, " dB", 0, 1, false);
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.caption.getBounds(), c.caption);
        EXPECT_EQ (knob.slider.getBounds(), c.slider);
        EXPECT_TRUE (knob.caption.isVisible() && knob.slider.isVisible());
    }
}

// The value text takes the colour set for slider text boxes, the look and feel's or
// the slider's own, instead of a fixed one.
TEST (KnobSetUp, ValueBoxTextHasTheSliderTextBoxColour)
{
    // The look and feel is declared before the knob so it outlives it, and it is detached again at
    // the end of the test.
    StudioLookAndFeel lf;
    Knob knob ("Gain", -24, 24, 0.5, " dB", 0, 1, false);
    knob.setLookAndFeel (&lf);
    knob.setBounds (0, 0, 90, 110);
    knob.slider.setValue (-12.5);

    auto* box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    // With no colour set on the slider, the value text must take the look and feel's slider
    // text-box colour, the palette's text colour.
    EXPECT_TRUE (colourNear (glyphColour (*box), juce::Colour (Palette::text), 3));

    knob.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::good));
    // The value box is looked up again after the colour change rather than reusing the earlier
    // pointer.
    box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (colourNear (glyphColour (*box), juce::Colour (Palette::good), 3)) << "the slider's own colour";

    knob.setLookAndFeel (nullptr);
}

//------------------------------------------------------------------------------
TEST (LabeledControlLayout, CaptionThenAtMost30PxOfControl)
{
    struct Case { int height; juce::Rectangle<int> caption, control; };
    // Caption 18 px, an 8 px gap, then a control of at most 30 px: 60 high gives the full 30 at y
    // 26, 40 high leaves 40 − 26 = 14, 20 high leaves 0 at y 20, and 10 high shrinks the caption
    // itself to 10.
    const Case cases[] {
        { 60, { 0, 0, 200, 18 }, { 0, 26, 200, 30 } },
        { 40, { 0, 0, 200, 18 }, { 0, 26, 200, 14 } },
        { 20, { 0, 0, 200, 18 }, { 0, 20, 200, 0 } },
        { 10, { 0, 0, 200, 10 }, { 0, 10, 200, 0 } },
    };
    for (const auto& c : cases)
    {
        juce::ComboBox combo;
        LabeledControl labeled ("Filtertyp", &combo);
        labeled.setSize (200, c.height);
        EXPECT_EQ (labeled.caption.getBounds(), c.caption) << c.height;
        EXPECT_EQ (combo.getBounds(), c.control) << c.height;
        EXPECT_EQ (combo.getParentComponent(), &labeled);
        EXPECT_TRUE (combo.isVisible());
        EXPECT_EQ (labeled.caption.getText(), "Filtertyp");
        EXPECT_EQ (labeled.caption.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (labeled.caption.findColour (juce::Label::textColourId).getARGB(), Palette::textDim);
        // The combo box lives on the stack of this loop body; it is detached from the control
        // before both go out of scope.
        labeled.removeChildComponent (&combo);
    }
}

//------------------------------------------------------------------------------
struct SectionLayout : ::testing::Test
{
    // Section receives raw pointers from addItem; this vector keeps those components alive for the
    // whole test.
    std::vector<std::unique_ptr<juce::Component>> owned;

    juce::Component* make()
    {
        owned.push_back (std::make_unique<juce::Component>());
        return owned.back().get();
    }

    void addItems (Section& s, int count, int width)
    {
        for (int i = 0; i < count; ++i)
            s.addItem (make(), width);
    }
};

// One 94 px row: items start at x 16, 8 px apart, so three 150 px items sit at 16, 174 and 332 and
// end at 482, inside the 484 px that the 16 px side margins leave. At 160 px the third would end
// at 512, so it wraps to a second row 100 px lower and the preferred height grows from 152 to 252.
TEST_F (SectionLayout, ItemsFlowInRowsOf100Px)
{
    Section fits ("Gate", "", false);
    addItems (fits, 3, 150);
    fits.setSize (500, fits.preferredHeight (500));
    EXPECT_EQ (fits.getHeight(), 152);
    EXPECT_EQ (fits.items[0].component->getBounds(), juce::Rectangle<int> (16, 40, 150, 94));
    EXPECT_EQ (fits.items[2].component->getBounds(), juce::Rectangle<int> (332, 40, 150, 94)) << "ends at 482";

    Section wraps ("Gate", "", false);
    addItems (wraps, 3, 160);
    EXPECT_EQ (wraps.preferredHeight (500), 252);
    wraps.setSize (500, 252);
    EXPECT_EQ (wraps.items[1].component->getBounds(), juce::Rectangle<int> (184, 40, 160, 94));
    EXPECT_EQ (wraps.items[2].component->getBounds(), juce::Rectangle<int> (16, 140, 160, 94));

    // A description pushes the content from y 40 down to y 78; the content area keeps 16 px at
    // each side and 12 px below, hence a height of getHeight − 90.
    Section described ("Gate", "Schneidet Pausen weg.", false);
    addItems (described, 1, 150);
    described.setSize (500, described.preferredHeight (500));
    EXPECT_EQ (described.items[0].component->getY(), 78) << "below the description band";
    EXPECT_EQ (described.contentArea(), juce::Rectangle<int> (16, 78, 468, described.getHeight() - 90));
}

// The third constructor argument being true gives the section an enable toggle, checked here for
// its place and text.
TEST_F (SectionLayout, TopAndSideComponentsAndToggle)
{
    Section section ("Equalizer", "Zehn Bänder.", true);
    auto* top = make();
    auto* side = make();
    section.addChildComponent (top);
    section.topComponent = top;
    section.topHeight = 60;
    section.setSideComponent (side, 300);
    EXPECT_TRUE (side->isVisible());
    addItems (section, 3, 100);

    // The top component's 60 px, plus 98 px for the title and description bands and spacing, plus
    // 120 for the single row of items, because a side component is present.
    EXPECT_EQ (section.preferredHeight (700), 60 + 98 + 120) << "one row beside a side component counts 120";
    section.setSize (700, 400);
    EXPECT_EQ (section.enableToggle.getBounds(), juce::Rectangle<int> (590, 10, 96, 24));
    EXPECT_EQ (section.enableToggle.getButtonText(), "Aktiv");
    EXPECT_TRUE (section.enableToggle.isVisible());
    // The top band spans the full content width, 700 − 2 × 16 = 668, right under the description
    // at y 78.
    EXPECT_EQ (top->getBounds(), juce::Rectangle<int> (16, 78, 668, 60));
    // the rest: y 146 .. 388, 668 wide; the side takes 300 at the right
    EXPECT_EQ (side->getBounds(), juce::Rectangle<int> (384, 146, 300, 242));
    // Items fill the left part: 16, 124, 232 for 100 px items 8 px apart.
    EXPECT_EQ (section.items[2].component->getBounds(), juce::Rectangle<int> (232, 146, 100, 94));

    // a card too small for its bands gives empty areas, never negative ones
    section.setSize (20, 30);
    EXPECT_GE (top->getWidth(), 0);
    EXPECT_GE (top->getHeight(), 0);
    // Even on a 20 × 30 card the side component is given at least 100 px of height.
    EXPECT_GE (side->getHeight(), 100) << "the side component keeps its 100 px";
}

TEST (SectionPaint, CardTitleAndDescription)
{
    Section section ("Kompressor", "Gleicht die Lautstärke an.", false);
    section.setSize (400, 200);
    // The section is painted with no margin so image coordinates equal component coordinates.
    const auto image = paintWithMargin (section, 0);
    EXPECT_TRUE (colourNear (image.getPixelAt (200, 150), juce::Colour (Palette::card)));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_GT (image.getPixelAt (0, 100).getAlpha(), 0) << "outline";
    // nearestPixelIn searches the title band for the pixel closest to the text colour; the match
    // within 8 shows that text of that colour was drawn there.
    EXPECT_TRUE (colourNear (nearestPixelIn (image, { 16, 10, 200, 22 }, juce::Colour (Palette::text)), juce::Colour (Palette::text), 8))
        << "title";
    EXPECT_TRUE (colourNear (nearestPixelIn (image, { 16, 36, 300, 34 }, juce::Colour (Palette::textDim)), juce::Colour (Palette::textDim), 8))
        << "description";
}

//------------------------------------------------------------------------------
TEST (StatusTileValue, RepaintsOnlyOnChange)
{
    // The tile sits in a window that records repaint requests; takeArea returns the area gathered
    // since the last call and clears it, so this first call drops the repaints caused by adding
    // and placing the tile.
    RecordingWindow window;
    StatusTile tile ("Latenz (gemessen/berechnet)");
    window.addAndMakeVisible (tile);
    tile.setBounds (20, 362, 300, 72);
    EXPECT_TRUE (tile.value.isEmpty());
    EXPECT_EQ (tile.colour.getARGB(), Palette::muted);
    window.recorder->takeArea();

    tile.setValue ("12 ms", juce::Colour (Palette::good));
    EXPECT_EQ (window.recorder->takeArea(), tile.getBounds());
    tile.setValue ("12 ms", juce::Colour (Palette::good));
    // Same text and colour as before: setValue must not ask for any repaint at all.
    EXPECT_TRUE (window.recorder->takeArea().isEmpty()) << "same text and colour: no repaint";
    tile.setValue ("12 ms", juce::Colour (Palette::warning));
    EXPECT_EQ (window.recorder->takeArea(), tile.getBounds()) << "a new colour";
    tile.setValue ("15 ms", juce::Colour (Palette::warning));
    EXPECT_EQ (window.recorder->takeArea(), tile.getBounds()) << "a new text";
}

TEST (StatusTileValue, DotCardAndTexts)
{
    StatusTile tile ("Mikrofon");
    tile.setSize (240, 72);
    tile.setValue ("USB Mikrofon", juce::Colour (Palette::good));
    const auto image = paintWithMargin (tile, 0);
    // The status dot at (16, 18) takes the colour passed to setValue; the caption is drawn dim in
    // the top band and the value in the text colour below it.
    EXPECT_TRUE (colourNear (image.getPixelAt (16, 18), juce::Colour (Palette::good)));
    EXPECT_TRUE (colourNear (image.getPixelAt (230, 60), juce::Colour (Palette::card)));
    EXPECT_TRUE (colourNear (nearestPixelIn (image, { 28, 8, 200, 18 }, juce::Colour (Palette::textDim)), juce::Colour (Palette::textDim), 8));
    EXPECT_TRUE (colourNear (nearestPixelIn (image, { 12, 28, 200, 40 }, juce::Colour (Palette::text)), juce::Colour (Palette::text), 8));
}

} // namespace
} // namespace tvp::ui
