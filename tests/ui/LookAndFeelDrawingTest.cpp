/*
 * Checks what StudioLookAndFeel draws for scrollbars, text buttons, toggle switches, combo boxes,
 * labels, and linear and rotary sliders. Each check calls the look's draw method into an
 * off-screen image and reads pixels at fixed coordinates. Each test runs on the Drawing fixture:
 * the look is set on a parent, and each widget under test is adopted as an unshown child, so it
 * finds that look and follows the parent's enabled state. Disabled cases switch the parent off,
 * and each case removes its widget and re-enables the parent so the next case starts clean.
 * Expected colours come from Palette, some shifted by brighterBy or darkerBy or made translucent
 * by withAlphaByte.
 */
#include "ui/StudioLookAndFeel.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tvp::ui
{
namespace
{
using namespace test;

// A look and feel and a parent that can switch its children off, as on a page.
struct Drawing : ::testing::Test
{
    StudioLookAndFeel lf;
    juce::Component parent;

    // Cleared in TearDown so the parent never refers to a look and feel that has been destroyed.
    void SetUp() override { parent.setLookAndFeel (&lf); }
    void TearDown() override { parent.setLookAndFeel (nullptr); }

    // addChildComponent leaves the widget unshown. Its bounds give the draw methods the size they
    // read from the widget. The widgets are locals of each case, so each case must remove its
    // widget from the parent before it goes out of scope.
    void adopt (juce::Component& c, int width, int height)
    {
        parent.addChildComponent (c);
        c.setBounds (0, 0, width, height);
    }
};

//------------------------------------------------------------------------------
using ScrollbarDrawing = Drawing;

TEST_F (ScrollbarDrawing, DrawsOnlyTheThumbInTheHoverColour)
{
    // Only hovering changes the thumb colour, to muted. Pressing alone keeps the outline colour.
    struct Case { const char* name; bool vertical, over, down; juce::uint32 thumb; };
    const Case cases[] {
        { "vertical, idle", true, false, false, Palette::outline },
        { "vertical, hovered", true, true, false, Palette::muted },
        { "vertical, pressed", true, false, true, Palette::outline },
        { "vertical, hovered and pressed", true, true, true, Palette::muted },
        { "horizontal, idle", false, false, false, Palette::outline },
        { "horizontal, hovered", false, true, false, Palette::muted },
    };
    for (const auto& c : cases)
    {
        juce::ScrollBar bar (c.vertical);
        // Bars of 12 x 100 or 100 x 12, with the thumb starting 20 px along and 40 px long, as
        // passed to drawScrollbar.
        const int w = c.vertical ? 12 : 100, h = c.vertical ? 100 : 12;
        const auto image = render (w, h, [&] (juce::Graphics& g)
        {
            lf.drawScrollbar (g, bar, 0, 0, w, h, c.vertical, 20, 40, c.over, c.down);
        });

        // thumb (3, 20, 6, 40) or (20, 3, 40, 6)
        auto at = [&] (int along, int across) { return c.vertical ? image.getPixelAt (across, along)
                                                                  : image.getPixelAt (along, across); };
        // Along 40 is the middle of the thumb's 20 to 60, and across 6 lies inside its 3 to 9.
        EXPECT_TRUE (colourNear (at (40, 6), juce::Colour (c.thumb))) << c.name;
        // Across 1 and 10 lie outside the thumb's 3 to 9, where a track would show.
        EXPECT_EQ (at (40, 1).getAlpha(), 0) << c.name << ": no track beside the thumb";
        EXPECT_EQ (at (40, 10).getAlpha(), 0) << c.name;
        EXPECT_EQ (at (10, 6).getAlpha(), 0) << c.name << ": no track before the thumb";
        EXPECT_EQ (at (80, 6).getAlpha(), 0) << c.name << ": no track after the thumb";
        // Along 1 is where an arrow button would be drawn at the start of the bar.
        EXPECT_EQ (at (1, 6).getAlpha(), 0) << c.name << ": no arrow buttons";
    }
}

//------------------------------------------------------------------------------
using ButtonDrawing = Drawing;

TEST_F (ButtonDrawing, FillsARoundedCardShadedByState)
{
    struct Case
    {
        const char* name;
        // Disabling is done through the parent, while highlighted and down are passed straight to
        // drawButtonBackground.
        bool on, enabled, highlighted, down;
        std::optional<juce::uint32> ownOnColour;
        juce::Colour fill;
        std::optional<juce::Colour> outline;   // checked where the outline is opaque
    };
    const auto widget = juce::Colour (Palette::widget), outline = juce::Colour (Palette::outline);
    // Hover brightens by 0.12 and press darkens by 0.2, with press winning over hover. On fills
    // with the accent or the button's own on colour, outlined 0.3 brighter than that fill.
    // Disabled halves the alpha and wins over press. For "on and disabled" no outline is checked.
    const Case cases[] {
        { "idle", false, true, false, false, {}, widget, outline },
        { "hovered", false, true, true, false, {}, brighterBy (Palette::widget, 0.12), outline },
        { "pressed", false, true, false, true, {}, darkerBy (Palette::widget, 0.2), outline },
        { "pressed wins over hovered", false, true, true, true, {}, darkerBy (Palette::widget, 0.2), outline },
        { "on", true, true, false, false, {}, juce::Colour (Palette::accent), brighterBy (Palette::accent, 0.3) },
        { "on and hovered", true, true, true, false, {}, brighterBy (Palette::accent, 0.12),
          brighterBy (brighterBy (Palette::accent, 0.12).getARGB(), 0.3) },
        { "on in its own colour", true, true, false, false, Palette::good, juce::Colour (Palette::good),
          brighterBy (Palette::good, 0.3) },
        { "disabled wins over pressed", false, false, true, true, {}, withAlphaByte (Palette::widget, 0x80), outline },
        { "on and disabled", true, false, false, false, {}, withAlphaByte (Palette::accent, 0x80), {} },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button ("Speichern");
        adopt (button, 80, 30);
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.ownOnColour)
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (*c.ownOnColour));
        parent.setEnabled (c.enabled);   // disabled through its parent, as the rule says

        const auto image = render (80, 30, [&] (juce::Graphics& g)
        {
            // The button's own buttonColourId is passed in, but the cases expect the look to
            // choose the fill from the state.
            lf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                     c.highlighted, c.down);
        });

        // (40, 15) is the centre of the 80 x 30 button.
        const auto centre = image.getPixelAt (40, 15);
        EXPECT_EQ (centre.getAlpha(), c.fill.getAlpha()) << c.name;
        // Opaque fills must match exactly. Translucent ones get a tolerance of 2 for blending and
        // rounding.
        EXPECT_TRUE (colourNear (centre, c.fill, c.fill.isOpaque() ? 0 : 2)) << c.name;
        if (c.outline)
        {
            // Middle of the left edge, then middle of the bottom edge.
            EXPECT_TRUE (colourNear (image.getPixelAt (0, 15), *c.outline)) << c.name;
            EXPECT_TRUE (colourNear (image.getPixelAt (40, 29), *c.outline)) << c.name;
        }
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << c.name << ": rounded corner";

        parent.removeChildComponent (&button);
        parent.setEnabled (true);
    }
}

//------------------------------------------------------------------------------
using ToggleDrawing = Drawing;

TEST_F (ToggleDrawing, DrawsASwitchWhoseTrackAndThumbFollowTheState)
{
    // The switch is rendered over the card colour, so translucent tracks and thumbs are compared
    // as blended over it.
    const auto card = juce::Colour (Palette::card);   // drawn on a card, as on every page
    struct Case
    {
        const char* name;
        bool on, enabled, highlighted, down;
        juce::Colour track;
        juce::Colour thumb;   // as composed over the track
    };
    const auto white = juce::Colours::white;
    // Disabled track: the outline colour at alpha 0x80 over the card. Disabled thumb:
    // half-transparent white over that track.
    const auto greyTrack = withAlphaByte (Palette::outline, 0x80);
    const auto greyThumb = card.overlaidWith (greyTrack).overlaidWith (white.withAlpha ((juce::uint8) 0x80));
    // Hover and press leave an on switch unchanged. Off switches use the outline colour, 0.2
    // brighter on hover. Disabled looks the same whether on or off.
    const Case cases[] {
        { "on", true, true, false, false, juce::Colour (Palette::accent), white },
        { "on and hovered", true, true, true, false, juce::Colour (Palette::accent), white },
        { "on and pressed", true, true, false, true, juce::Colour (Palette::accent), white },
        { "off", false, true, false, false, juce::Colour (Palette::outline), white },
        { "off and hovered", false, true, true, false, brighterBy (Palette::outline, 0.2), white },
        { "off and disabled", false, false, true, false, card.overlaidWith (greyTrack), greyThumb },
        { "on and disabled", true, false, false, false, card.overlaidWith (greyTrack), greyThumb },
    };
    for (const auto& c : cases)
    {
        juce::ToggleButton toggle ("Mikrofon aktiv");
        adopt (toggle, 200, 30);
        toggle.setToggleState (c.on, juce::dontSendNotification);
        parent.setEnabled (c.enabled);

        const auto image = render (200, 30, [&] (juce::Graphics& g)
        {
            lf.drawToggleButton (g, toggle, c.highlighted, c.down);
        }, card);

        // track (2, 6, 34, 18); thumb centred at (27, 15) when on, (11, 15) when off
        const auto track = c.on ? image.getPixelAt (9, 15) : image.getPixelAt (29, 15);
        // When on, the track is sampled at x 9, left of the thumb at 27. When off, it is sampled
        // at x 29, right of the thumb at 11.
        const auto thumb = c.on ? image.getPixelAt (27, 15) : image.getPixelAt (11, 15);
        EXPECT_TRUE (colourNear (track, c.track, 2)) << c.name;
        // the pixels just beside the thumb are still pure track
        for (int x : c.on ? std::vector<int> { 19 } : std::vector<int> { 3, 18 })
            EXPECT_TRUE (colourNear (image.getPixelAt (x, 15), c.track, 2)) << c.name << " at " << x;
        EXPECT_TRUE (colourNear (thumb, c.thumb, 2)) << c.name;
        // (19, 3) is above the track, which begins at y 6.
        EXPECT_TRUE (colourNear (image.getPixelAt (19, 3), card)) << c.name << ": above the track";
        // x 40 lies past the track's right end at 36 and before the caption.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 15), card)) << c.name << ": gap before the caption";

        parent.removeChildComponent (&toggle);
        parent.setEnabled (true);
    }
}

TEST_F (ToggleDrawing, CaptionSitsRightOfTheSwitchGreyedWhenDisabled)
{
    struct Case { bool enabled; juce::uint32 colour; };
    // Caption in the text colour when enabled and in muted when disabled.
    for (const auto& c : { Case { true, Palette::text }, Case { false, Palette::muted } })
    {
        juce::ToggleButton toggle ("Mikrofon aktiv");
        adopt (toggle, 200, 30);
        parent.setEnabled (c.enabled);

        const auto image = render (200, 30, [&] (juce::Graphics& g) { lf.drawToggleButton (g, toggle, false, false); });
        // The caption lies right of x 44. Alpha above 150 ensures the strongest pixel is solid
        // ink, not an anti-aliased edge, and its colour is compared at full alpha.
        const auto ink = strongestPixel (image, { 44, 0, 156, 30 });
        EXPECT_GT (ink.getAlpha(), 150) << c.enabled;
        EXPECT_TRUE (colourNear (ink.withAlpha ((juce::uint8) 255), juce::Colour (c.colour), 4)) << c.enabled;
        // Columns 37 to 42 form the empty gap between track and caption.
        EXPECT_TRUE (isBlank (image, { 37, 0, 6, 30 })) << c.enabled;

        parent.removeChildComponent (&toggle);
        parent.setEnabled (true);
    }
}

//------------------------------------------------------------------------------
using ComboDrawing = Drawing;

TEST_F (ComboDrawing, DrawsARoundedBoxWithAChevron)
{
    // A background colour set on the box wins over the look's widget colour.
    struct Case { const char* name; std::optional<juce::uint32> ownBackground; juce::uint32 fill; };
    for (const auto& c : { Case { "look and feel colour", {}, Palette::widget },
                           Case { "own colour", Palette::card, Palette::card } })
    {
        juce::ComboBox box;
        adopt (box, 160, 30);
        if (c.ownBackground)
            box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (*c.ownBackground));

        const auto image = render (160, 30, [&] (juce::Graphics& g)
        {
            // The box is 160 x 30, drawn with its button pressed, and the button area is x 130 to
            // 160.
            lf.drawComboBox (g, 160, 30, true, 130, 0, 30, 30, box);
        });

        // (40, 15) is inside the fill. (0, 15) and (80, 0) are on the left and top edges, where
        // the outline is.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 15), juce::Colour (c.fill))) << c.name;
        EXPECT_TRUE (colourNear (image.getPixelAt (0, 15), juce::Colour (Palette::outline))) << c.name;
        EXPECT_TRUE (colourNear (image.getPixelAt (80, 0), juce::Colour (Palette::outline))) << c.name;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << c.name << ": rounded corner";

        // chevron (138, 13) - (142, 17.5) - (146, 13); a pressed button draws nothing else
        for (auto p : { juce::Point<int> (138, 13), juce::Point<int> (141, 17), juce::Point<int> (142, 17),
                        juce::Point<int> (145, 13) })
            EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), juce::Colour (Palette::textDim), 2)) << c.name << " " << p.toString();
        // Points just around the chevron: between its arms, below its tip, above it, and left and
        // right of it. They must all show plain fill, with no pressed shading.
        for (auto p : { juce::Point<int> (141, 13), juce::Point<int> (141, 19), juce::Point<int> (142, 6),
                        juce::Point<int> (134, 15), juce::Point<int> (150, 15) })
            EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), juce::Colour (c.fill))) << c.name << " " << p.toString();

        parent.removeChildComponent (&box);
    }
}

//------------------------------------------------------------------------------
using LabelDrawing = Drawing;

TEST_F (LabelDrawing, NeverDrawsAnOutline)
{
    // With empty text, anything drawn could only be background or outline. A red outline colour is
    // set, and the image must stay blank anyway.
    juce::Label label ("", "");
    adopt (label, 100, 24);
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);

    for (bool enabled : { true, false })
    {
        parent.setEnabled (enabled);
        const auto image = render (100, 24, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
        EXPECT_TRUE (isBlank (image, image.getBounds())) << enabled;
    }
    parent.setEnabled (true);
}

TEST_F (LabelDrawing, TextHalfTransparentWhenDisabled)
{
    // A single bold "I" at 48 has a stem wide enough to hold fully covered pixels, so the
    // strongest pixel's alpha shows the text alpha and not anti-aliasing.
    juce::Label label ("", "I");
    adopt (label, 60, 60);
    label.setFont (makeFont (48.0f, true));   // a stem several pixels wide
    label.setJustificationType (juce::Justification::centred);

    struct Case { bool enabled; int alpha; };
    // Full alpha when enabled and 128 when disabled, within 1.
    for (const auto& c : { Case { true, 255 }, Case { false, 128 } })
    {
        parent.setEnabled (c.enabled);
        const auto image = render (60, 60, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
        const auto ink = strongestPixel (image, image.getBounds());
        EXPECT_NEAR (ink.getAlpha(), c.alpha, 1) << c.enabled;
        EXPECT_TRUE (colourNear (ink.withAlpha ((juce::uint8) 255), juce::Colour (Palette::text), 2)) << c.enabled;
    }
    parent.setEnabled (true);
}

// A label that asks to be squeezed is drawn as if it had asked not to be.
TEST_F (LabelDrawing, LongTextIsNeverSqueezed)
{
    // This text at 15 is wider than the 150 px label. Each draw builds a fresh label and sets only
    // the minimum horizontal scale.
    const auto text = juce::String::fromUTF8 ("Eingangsverstärkung des Mikrofons");
    auto draw = [&] (juce::LookAndFeel& look, float scale)
    {
        juce::Label label ("", text);
        label.setFont (makeFont (15.0f, false));
        label.setBounds (0, 0, 150, 22);
        label.setMinimumHorizontalScale (scale);
        return render (150, 22, [&] (juce::Graphics& g) { look.drawLabel (g, label); });
    };

    // the case has teeth: the framework's own drawing does squeeze this text
    juce::LookAndFeel_V4 plain;
    // With the framework's own look, scale 0.3 gives a different image from 1.0, so the text
    // really is long enough to be squeezed.
    ASSERT_FALSE (sameImage (draw (plain, 0.3f), draw (plain, 1.0f)));

    // The studio look must give identical images at both scales.
    EXPECT_TRUE (sameImage (draw (lf, 0.3f), draw (lf, 1.0f)));
}

TEST_F (LabelDrawing, WhileEditedOnlyTheBackgroundIsDrawn)
{
    juce::Label label ("", "Mein Preset");
    adopt (label, 120, 24);
    // The label must be shown and editable before showEditor can open the editor, which the assert
    // confirms.
    label.setVisible (true);
    label.setEditable (true);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (Palette::widget));
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    const auto image = render (120, 24, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
    // Corners and middle alike show only the widget background: no text and no rounded corner
    // while edited.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (20, 12), juce::Point<int> (60, 12), juce::Point<int> (119, 23) })
        EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), juce::Colour (Palette::widget))) << p.toString();
}

//------------------------------------------------------------------------------
using LinearSliderDrawing = Drawing;

TEST_F (LinearSliderDrawing, DrawsTrackValueBarAndRoundThumb)
{
    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        bool enabled;
        std::optional<juce::uint32> ownTrack;
    };
    const Case cases[] {
        { "horizontal", juce::Slider::LinearHorizontal, true, {} },
        { "bar", juce::Slider::LinearBar, true, {} },
        { "horizontal, own colour", juce::Slider::LinearHorizontal, true, Palette::good },
        { "horizontal, disabled", juce::Slider::LinearHorizontal, false, Palette::good },
        { "vertical", juce::Slider::LinearVertical, true, {} },
        { "vertical bar", juce::Slider::LinearBarVertical, true, {} },
        { "vertical, disabled", juce::Slider::LinearVertical, false, {} },
    };
    for (const auto& c : cases)
    {
        // LinearBar is drawn like a horizontal slider and LinearBarVertical like a vertical one.
        const bool horizontal = c.style == juce::Slider::LinearHorizontal || c.style == juce::Slider::LinearBar;
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        const int w = horizontal ? 200 : 20, h = horizontal ? 20 : 200;
        adopt (slider, w, h);
        if (c.ownTrack)
            slider.setColour (juce::Slider::trackColourId, juce::Colour (*c.ownTrack));
        parent.setEnabled (c.enabled);

        // A horizontal slider fills from the left, so pos 100 fills x 0 to 100: 50 is filled and
        // 150 is empty. A vertical one fills from the bottom, so pos 120 fills y 120 to 200: 160
        // is filled and 60 is empty.
        const float pos = horizontal ? 100.0f : 120.0f;
        const auto image = render (w, h, [&] (juce::Graphics& g)
        {
            // The minimum and maximum positions are only used by two-value sliders, so 0 is passed
            // for both.
            lf.drawLinearSlider (g, 0, 0, w, h, pos, 0.0f, 0.0f, c.style, slider);
        });
        // coordinates along the slider and across it
        auto at = [&] (int along, int across) { return horizontal ? image.getPixelAt (along, across)
                                                                  : image.getPixelAt (across, along); };

        const auto trackColour = juce::Colour (c.ownTrack.value_or (Palette::accent));
        // The value bar turns muted when disabled, even with an own track colour.
        const auto barColour = c.enabled ? trackColour : juce::Colour (Palette::muted);
        const int filled = horizontal ? 50 : 160, empty = horizontal ? 150 : 60;

        // both 4 px thick across the middle: rows 8 to 11 of 20
        for (int across : { 8, 9, 10, 11 })
        {
            EXPECT_TRUE (colourNear (at (filled, across), barColour)) << c.name << " across " << across;
            EXPECT_TRUE (colourNear (at (empty, across), juce::Colour (Palette::outline))) << c.name << " across " << across;
        }
        // Rows 7 and 12 lie just outside the 4 px bar and must stay transparent.
        for (int across : { 7, 12 })
        {
            EXPECT_EQ (at (filled, across).getAlpha(), 0) << c.name << " across " << across;
            EXPECT_EQ (at (empty, across).getAlpha(), 0) << c.name << " across " << across;
        }

        // The thumb is centred on pos. Its centre is in the text colour, its ring 8 px out at
        // across 2 is in the track colour within 12, and across 0 is already outside the 16 px
        // thumb.
        const int thumb = (int) pos;
        EXPECT_TRUE (colourNear (at (thumb, 10), juce::Colour (Palette::text))) << c.name;
        EXPECT_TRUE (colourNear (at (thumb, 2), trackColour, 12)) << c.name << ": thumb ring";
        EXPECT_EQ (at (thumb, 0).getAlpha(), 0) << c.name << ": thumb is 16 px across with its ring";

        parent.removeChildComponent (&slider);
        parent.setEnabled (true);
    }
}

//------------------------------------------------------------------------------
using RotarySliderDrawing = Drawing;

// Drawn 100 x 100: centre (50, 50), arcs on radius 43, knob radius 38.
struct Knob
{
    juce::Image image;
    float startAngle, endAngle;

    // Angles run clockwise from twelve o'clock, since x uses sin and y uses minus cos. For example
    // 2 pi gives (50, 7) at the top and pi gives (50, 93) at the bottom. Both are floored to a
    // pixel.
    juce::Colour onArc (float angle) const
    {
        const float x = 50.0f + 43.0f * std::sin (angle), y = 50.0f - 43.0f * std::cos (angle);
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }
    juce::Colour onRay (float angle, float radius) const
    {
        const float x = 50.0f + radius * std::sin (angle), y = 50.0f - radius * std::cos (angle);
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }
};

Knob drawKnob (StudioLookAndFeel& lf, juce::Slider& slider)
{
    const auto params = slider.getRotaryParameters();
    // The value becomes a proportion of the range. For example 0 in -24..24 is 0.5, which draws at
    // 1.2 pi + 0.5 x 1.6 pi = 2 pi.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    auto image = render (100, 100, [&] (juce::Graphics& g)
    {
        lf.drawRotarySlider (g, 0, 0, 100, 100, proportion, params.startAngleRadians, params.endAngleRadians, slider);
    });
    return { image, params.startAngleRadians, params.endAngleRadians };
}

TEST_F (RotarySliderDrawing, ValueArcFillsFromZeroOfABipolarKnobAndFromTheStartOtherwise)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // default angles 1.2 pi .. 2.8 pi: the zero of -24..24 sits at twelve o'clock (2 pi)
    struct Case
    {
        const char* name;
        double min, max, value;
        std::vector<float> filled, unfilled;   // angles on the arc
    };
    // A range that holds zero inside fills from zero to the value. For example 6 in -24..24 is
    // 0.625, which lands at 2.2 pi, so the arc fills 2 pi to 2.2 pi. Ranges that only touch zero
    // at their minimum, or lie wholly below it, fill from the start angle. For example -35 in
    // -60..-10 is 0.5, which fills 1.2 pi to 2 pi.
    const Case cases[] {
        { "bipolar at zero", -24, 24, 0, {}, { 2 * pi, 2 * pi - 0.3f, 2 * pi + 0.3f, 1.3f * pi, 2.7f * pi } },
        { "bipolar above zero", -24, 24, 6, { 2 * pi + 0.1f * pi }, { 2 * pi - 0.3f, 2.2f * pi + 0.3f } },
        { "bipolar below zero", -24, 24, -6, { 2 * pi - 0.1f * pi }, { 2 * pi + 0.3f, 1.8f * pi - 0.3f } },
        { "unipolar", 0, 100, 50, { 1.2f * pi + 0.3f, 2 * pi - 0.3f }, { 2 * pi + 0.3f } },
        { "unipolar at minimum", 0, 100, 0, {}, { 1.2f * pi, 1.2f * pi + 0.3f, 2 * pi } },
        { "range touching zero", 0, 10, 10, { 1.2f * pi + 0.3f, 2 * pi, 2.8f * pi - 0.3f }, {} },
        { "negative range", -60, -10, -35, { 1.2f * pi + 0.3f }, { 2 * pi + 0.3f } },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        adopt (slider, 100, 100);
        slider.setRange (c.min, c.max);
        slider.setValue (c.value, juce::dontSendNotification);

        const auto knob = drawKnob (lf, slider);
        for (float a : c.filled)
            EXPECT_TRUE (colourNear (knob.onArc (a), juce::Colour (Palette::accent))) << c.name << " at " << a / pi << " pi";
        for (float a : c.unfilled)
            EXPECT_TRUE (colourNear (knob.onArc (a), juce::Colour (Palette::outline))) << c.name << " at " << a / pi << " pi";
        // pi, six o'clock, lies in the gap between 2.8 pi and 1.2 pi + 2 pi, where no arc is
        // drawn.
        EXPECT_EQ (knob.onArc (pi).getAlpha(), 0) << c.name << ": the gap at six o'clock stays empty";

        parent.removeChildComponent (&slider);
    }
}

TEST_F (RotarySliderDrawing, ValueArcAndPointerInTheirStateColours)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    struct Case { const char* name; bool enabled; std::optional<juce::uint32> ownFill; juce::uint32 arc, pointer; };
    // When disabled, both the arc and the pointer turn muted, even with an own fill colour.
    const Case cases[] {
        { "enabled", true, {}, Palette::accent, Palette::text },
        { "own fill colour", true, Palette::good, Palette::good, Palette::text },
        { "disabled", false, Palette::good, Palette::muted, Palette::muted },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        adopt (slider, 100, 100);
        slider.setRange (0, 100);
        slider.setValue (75, juce::dontSendNotification);   // pointer at 2.4 pi
        if (c.ownFill)
            slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (*c.ownFill));
        parent.setEnabled (c.enabled);

        const auto knob = drawKnob (lf, slider);
        const float angle = 2.4f * pi;
        // 1.6 pi lies between the start at 1.2 pi and the value at 2.4 pi, so that point of the
        // arc is filled.
        EXPECT_TRUE (colourNear (knob.onArc (1.6f * pi), juce::Colour (c.arc))) << c.name;
        // pointer from radius 35 inwards over 0.45 of the knob radius
        EXPECT_TRUE (colourNear (knob.onRay (angle, 26.0f), juce::Colour (c.pointer))) << c.name;
        // 0.45 of radius 38 is about 17 px, so the pointer runs from about radius 18 out to 35.
        // Radii 26 and 31 lie on it, and radius 12 lies short of it.
        EXPECT_TRUE (colourNear (knob.onRay (angle, 31.0f), juce::Colour (c.pointer))) << c.name;
        // A tolerance of 40 makes sure the pixel at radius 12 is clearly not pointer colour, not
        // merely slightly off.
        EXPECT_FALSE (colourNear (knob.onRay (angle, 12.0f), juce::Colour (c.pointer), 40)) << c.name << ": pointer stops short of the centre";

        parent.removeChildComponent (&slider);
        parent.setEnabled (true);
    }
}

TEST_F (RotarySliderDrawing, KnobBodyIsLitFromAbove)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    adopt (slider, 100, 100);
    slider.setRange (0, 100);
    slider.setValue (25, juce::dontSendNotification);   // pointer to the left, out of the way

    const auto knob = drawKnob (lf, slider);
    // gradient from (50, 12) to (50, 88)
    const auto top = brighterBy (Palette::widget, 0.15), bottom = juce::Colour (Palette::card);
    // x 56 is just right of centre, away from the pointer, which points left at this value.
    for (int y : { 16, 30, 50, 70, 84 })
    {
        // The gradient runs over 76 px from y 12, sampled at pixel centres. For example y 50 gives
        // 38.5 / 76, about 0.51, so the colour is about halfway from top to bottom.
        const float t = ((float) y + 0.5f - 12.0f) / 76.0f;
        EXPECT_TRUE (colourNear (knob.image.getPixelAt (56, y), top.interpolatedWith (bottom, t), 2)) << y;
    }
    // the rim, 1 px on radius 38: its outer half lies on transparency
    const auto rim = knob.image.getPixelAt (50, 11);
    // The rim is stroked centred on radius 38, so its outer half lies over transparency and the
    // pixel holds about half alpha, within 40.
    EXPECT_NEAR (rim.getAlpha(), 128, 40);
    EXPECT_TRUE (colourNear (rim.withAlpha ((juce::uint8) 255), brighterBy (Palette::outline, 0.1), 3));
}

TEST_F (RotarySliderDrawing, TinyKnobsDrawNothingInsideOut)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // This slider has no parent, so the studio look is passed explicitly through lf. Sizes down to
    // 0 are drawn at (10, 10) in a 40 x 40 image.
    for (int size : { 0, 1, 8, 12, 20 })
    {
        const auto image = render (40, 40, [&] (juce::Graphics& g)
        {
            lf.drawRotarySlider (g, 10, 10, size, size, 0.5f, 1.2f * juce::MathConstants<float>::pi,
                                 2.8f * juce::MathConstants<float>::pi, slider);
        });
        // nothing outside the slider's own area
        EXPECT_TRUE (isBlank (image, { 0, 0, 40, 9 })) << size;
        EXPECT_TRUE (isBlank (image, { 0, 0, 9, 40 })) << size;
        // Checks stay 1 px clear of the slider's area above, left and below, leaving room for
        // anti-aliasing.
        EXPECT_TRUE (isBlank (image, { 0, 11 + size, 40, 40 - 11 - size })) << size;
    }
}

} // namespace
} // namespace tvp::ui
