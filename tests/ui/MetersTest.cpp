/*
 * Paints level, gain-reduction and activation meters into images and checks pixels and values
 * against the scale each one uses. It also checks the falling, holding and clipping rules of the
 * level values and the half-decibel threshold picked by mouse position. Small and narrow sizes
 * must draw nothing outside their bounds, and value texts must not sit over same-coloured bars.
 * Only the changed meter may be repainted, and a dragged threshold must reach the gate parameters
 * through the shared UI state.
 */
#include "ui/ActivationMeter.h"
#include "ui/LevelMeter.h"
#include "ui/StudioLookAndFeel.h"
#include "UiStateFixture.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tvp::ui
{
namespace
{
using namespace test;

// Pixels near this colour count as empty in the checks below.
const auto background = juce::Colour (Palette::background);

// A level bar 30 x 216 without caption: bar x 2..28, from y 10 (below the clip mark)
// to the bottom at y 214, 204 px tall.
struct LevelBar : ::testing::Test
{
    LevelMeter meter { {}, 0 };
    // Column 15 is the middle of the bar, which spans x 2..28, and height is bottom minus top, 214
    // - 10 = 204.
    static constexpr int column = 15, top = 10, bottom = 214, height = 204;

    void SetUp() override { meter.setSize (30, 216); }

    juce::Image paint() { return paintWithMargin (meter, 0); }

    // The first row from the top of the bar that shows the fill (the background above).
    static int fillTop (const juce::Image& image)
    {
        // The scan stops two rows short of the bottom so the hold line is not taken for fill.
        for (int y = top; y < bottom - 2; ++y)   // the hold line at -60 sits on the bottom rows
            if (! colourNear (image.getPixelAt (column, y), background, 6))
                return y;
        // Returning bottom means no fill was found, which matches a proportion of 0 in the cases
        // below.
        return bottom;
    }
};

TEST_F (LevelBar, FillHeightFollowsTheLevel)
{
    struct Case { float levelDb; double proportion; };
    // The proportions are not linear in dB: -60..-30 covers half the bar, -30..-18 a fifth and
    // -18..0 the top three tenths. Levels at or below -60 show nothing, and levels at or above 0
    // fill the bar. For example, -30 dB expects the fill to start at 214 - 204 * 0.5 = 112.
    const Case cases[] { { -90.0f, 0.0 }, { -60.0f, 0.0 }, { -45.0f, 0.25 }, { -30.0f, 0.5 },
                         { -18.0f, 0.7 }, { -6.0f, 0.9 }, { 0.0f, 1.0 }, { 6.0f, 1.0 } };
    for (const auto& c : cases)
    {
        // Each case uses a fresh meter because the shown level only falls gradually, so a meter
        // reused from a louder case would still show that case's level.
        LevelMeter fresh ({}, 0);
        fresh.setSize (30, 216);
        fresh.setLevels (c.levelDb, -90.0f);
        const auto image = paintWithMargin (fresh, 0);
        const double expected = bottom - height * c.proportion;
        // The image row is an integer, so the expected edge is floored and one pixel of rounding
        // is allowed.
        EXPECT_NEAR (fillTop (image), std::floor (expected), 1.0) << c.levelDb << " dB";
    }
}

TEST_F (LevelBar, GreenUpToMinus18ThenAmberAndRed)
{
    meter.setLevels (0.0f, -90.0f);
    const auto image = paint();
    EXPECT_TRUE (colourNear (image.getPixelAt (column, bottom - 3), juce::Colour (Palette::good), 2)) << "bottom";
    // The point is 0.3 * 204 = 61.2, cast to 61, plus 2 below the top, which is y 73. That is just
    // under the -18 dBFS mark at 70 % of the height, so it must still be green.
    EXPECT_TRUE (colourNear (image.getPixelAt (column, top + (int) (0.3 * height) + 2), juce::Colour (Palette::good), 6))
        << "30 % from the top, -18 dBFS";
    // The point is 0.12 * 204 = 24.48, cast to 24, which is y 34. That lies in the amber zone,
    // between -18 and the red at the top.
    EXPECT_TRUE (colourNear (image.getPixelAt (column, top + (int) (0.12 * height)), juce::Colour (Palette::warning), 6))
        << "12 % from the top";
    EXPECT_TRUE (colourNear (image.getPixelAt (column, top + 2), juce::Colour (Palette::error), 12)) << "top";
}

TEST_F (LevelBar, HeldMaximumLineAndClipMark)
{
    meter.setLevels (-40.0f, -12.0f);
    const auto image = paint();
    // held -12 dB: a 2 px line at 80 % of the bar
    const int line = (int) std::floor (bottom - 0.8 * height - 1.0);
    const auto held = image.getPixelAt (column, line + 1);
    EXPECT_GT (held.getRed(), 180);
    EXPECT_GT (held.getGreen(), 180);
    EXPECT_TRUE (colourNear (image.getPixelAt (column, line - 3), background, 2)) << "nothing above the line";
    // Row 3 lies above the bar's top at y 10, where the clip mark is drawn.
    EXPECT_TRUE (colourNear (image.getPixelAt (column, 3), juce::Colour (Palette::outline))) << "clip mark at rest";

    meter.setLevels (-40.0f, -0.1f);
    EXPECT_TRUE (colourNear (paint().getPixelAt (column, 3), juce::Colour (Palette::error))) << "clipped";

    // A click anywhere on the meter resets the clip mark.
    meter.mouseDown (mouseAt (meter, { 15.0f, 100.0f }));
    EXPECT_FALSE (meter.clipped);
    EXPECT_TRUE (colourNear (paint().getPixelAt (column, 3), juce::Colour (Palette::outline))) << "cleared by a click";
}

TEST (LevelMeterValues, RisesAtOnceAndFallsByThirtyPercentPerTick)
{
    LevelMeter meter ({}, 0);
    meter.setLevels (-60.0f, -60.0f);
    meter.setLevels (-20.0f, -20.0f);
    EXPECT_FLOAT_EQ (meter.levelDb, -20.0f);
    meter.setLevels (-60.0f, -60.0f);
    // A lower level moves the shown level 30 % of the way down: -20 + 0.3 * (-60 + 20) = -32. The
    // next tick gives -32 + 0.3 * (-28) = -40.4.
    EXPECT_FLOAT_EQ (meter.levelDb, -32.0f);
    meter.setLevels (-60.0f, -60.0f);
    EXPECT_NEAR (meter.levelDb, -40.4f, 1e-4);
}

TEST (LevelMeterValues, HoldsTheMaximumForOneAndAHalfSeconds)
{
    LevelMeter meter ({}, 0);
    meter.setLevels (-20.0f, -3.0f);
    meter.setLevels (-20.0f, -10.0f);
    EXPECT_FLOAT_EQ (meter.heldDb, -3.0f) << "a lower maximum within the hold time";
    // Moving the hold start back by 1.6 s ends the 1.5 s hold without waiting in real time.
    meter.holdTimeMs -= 1600.0;   // as if 1.6 s had passed
    meter.setLevels (-20.0f, -10.0f);
    EXPECT_FLOAT_EQ (meter.heldDb, -10.0f) << "after the hold time the latest maximum";
    meter.setLevels (-20.0f, -2.0f);
    EXPECT_FLOAT_EQ (meter.heldDb, -2.0f) << "a higher maximum at once";
}

TEST (LevelMeterValues, ClipMarkFromMinusPointOneUntilClicked)
{
    struct Case { float maxDb; bool clipped; };
    // The clip mark sets at a maximum of -0.1 dB or more; -0.2 stays below it.
    for (const auto& c : { Case { -0.2f, false }, Case { -0.1f, true }, Case { 3.0f, true } })
    {
        LevelMeter meter ({}, 0);
        meter.setLevels (-20.0f, c.maxDb);
        EXPECT_EQ (meter.clipped, c.clipped) << c.maxDb;
        meter.setLevels (-20.0f, -30.0f);
        // A later quiet maximum keeps the mark; only a mouse press clears it.
        EXPECT_EQ (meter.clipped, c.clipped) << c.maxDb << ": stays until clicked";
    }
}

TEST (GainReductionMeter, MoreReductionAtOnceLessBy35Percent)
{
    LevelMeter meter ("Komp.", 1);
    meter.setReduction (-10.0f);
    EXPECT_FLOAT_EQ (meter.reductionDb, -10.0f);
    meter.setReduction (0.0f);
    // Less reduction moves 35 % of the way back: -10 + 0.35 * 10 = -6.5.
    EXPECT_FLOAT_EQ (meter.reductionDb, -6.5f);
}

// A stage recovering towards 0 dB leaves a tiny negative value; it reads "0.0".
TEST (GainReductionMeter, ATinyReductionReadsZeroNotMinusZero)
{
    auto paintAt = [] (float db)
    {
        LevelMeter meter ({}, 1);
        meter.setSize (40, 120);
        meter.reductionDb = db;
        // This keeps only the 18 px row under the bar, y 102..120 of the 120 px meter, where the
        // reduction value is written.
        return paintWithMargin (meter, 0).getClippedImage ({ 0, 102, 40, 18 });   // the value's row under the bar
    };
    // -0.01 must draw exactly the same text as 0.
    EXPECT_TRUE (sameImage (paintAt (-0.01f), paintAt (0.0f)));
    EXPECT_FALSE (sameImage (paintAt (-0.1f), paintAt (0.0f))) << "-0.1 is shown as such";
}

TEST (GainReductionMeter, BarGrowsDownFromTheTopAndStopsAtMinus24)
{
    // 30 x 200, no caption: bar from y 2, 182 px tall, the value's row under it
    struct Case { float db; int filledTo; };
    // The bar grows down from y 2 across 182 px for 0..-24 dB. -12 fills to 2 + 182 / 2 = 93, and
    // -30 is clamped to -24, filling to 184.
    for (const auto& c : { Case { 0.0f, 2 }, Case { -12.0f, 93 }, Case { -30.0f, 184 } })
    {
        LevelMeter meter ({}, 1);
        meter.setSize (30, 200);
        meter.reductionDb = c.db;
        const auto image = paintWithMargin (meter, 0);
        const auto orange = juce::Colour (Palette::orange);
        // These guards keep the sampled points inside the bar's range, so at 0 dB only the empty
        // check runs and at -30 dB only the filled check runs.
        if (c.filledTo > 10)
            EXPECT_TRUE (colourNear (image.getPixelAt (4, c.filledTo - 6), orange)) << c.db;
        if (c.filledTo < 170)
            EXPECT_TRUE (colourNear (image.getPixelAt (4, c.filledTo + 6), background)) << c.db;
    }
}

TEST (MeterSizes, NarrowOrFlatMetersDrawNothing)
{
    // Both meter kinds, level and reduction, are tried at each too-narrow width and at several
    // heights, and each must leave the painted image, margin included, blank.
    for (int kind : { 0, 1 })
        for (int width : { 0, 1, 2, 3, 4 })
            for (int height : { 0, 3, 40, 200 })
            {
                LevelMeter meter ("Eingang", kind);
                meter.setSize (width, height);
                meter.setLevels (-3.0f, 0.0f);
                meter.setReduction (-12.0f);
                const auto image = paintWithMargin (meter, 4);
                EXPECT_TRUE (isBlank (image, image.getBounds())) << kind << " " << width << " x " << height;
            }

    for (int width : { 0, 2, 4 })
    {
        ActivationMeter meter;
        meter.setSize (width, 56);
        meter.setState (-20.0f, -40.0f, true, true);
        const auto image = paintWithMargin (meter, 4);
        EXPECT_TRUE (isBlank (image, image.getBounds())) << width;

        int calls = 0;
        meter.onThresholdChange = [&] (float) { ++calls; };
        // With a width this small there is no scale, so no position maps to a threshold. The
        // callback must stay silent and the threshold must not become NaN or infinite.
        meter.setThresholdFromX (1.0f);
        EXPECT_EQ (calls, 0) << "a meter without a scale has no threshold to point at";
        EXPECT_TRUE (std::isfinite (meter.thresholdDb));
    }

    // wide enough but no room for the bar: the caption only, nothing outside
    LevelMeter flat ("Eingang", 0);
    flat.setSize (50, 12);
    flat.setLevels (0.0f, 0.0f);
    // At 12 px tall there is no bar, and nothing may be drawn into the 10 px margin.
    EXPECT_FALSE (drawsOutside (paintWithMargin (flat, 10), 10));
}

TEST (MeterSizes, ScaleLabelsStayInsideNarrowLevelMeters)
{
    // Widths from 44 to 72 px in steps of 2, all with an 18 px bar and its scale labels.
    for (int width = 44; width <= 72; width += 2)
    {
        LevelMeter meter ("Eingang", 0);
        meter.setSize (width, 270);
        meter.setLevels (-20.0f, -10.0f);
        const auto image = paintWithMargin (meter, 30);
        EXPECT_FALSE (drawsOutside (image, 30)) << width << " px";
        // the labels are still there, right of the 18 px bar
        EXPECT_FALSE (isBlank (image, { 30 + width - 24, 30, 24, 250 })) << width << " px";
    }
    // with room to spare the bar stays centred
    LevelMeter wide ({}, 0);
    wide.setSize (80, 200);
    wide.setLevels (-20.0f, -90.0f);
    const auto image = paintWithMargin (wide, 0);
    // At 80 px the 18 px bar is centred: (80 - 18) / 2 = 31, so x 32 lies in the bar.
    EXPECT_FALSE (colourNear (image.getPixelAt (32, 190), background, 6)) << "bar 31..49";
    // The strip left of the bar, x 0..30, stays blank.
    EXPECT_TRUE (isBlank (image, { 0, 20, 30, 170 }));
}

// A text is read against what lies under it. Two renderings that differ only in one
// text show where its glyphs are; returns how many of those places have `under` there
// in the other rendering.
int glyphsOver (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, juce::Colour under)
{
    // A pixel counts only if the two images differ there and one of them is within 40 of `under`.
    // The images must be the same size and cover `area`.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y)
                && (colourNear (a.getPixelAt (x, y), under, 40) || colourNear (b.getPixelAt (x, y), under, 40)))
                ++count;
    return count;
}

// Counts every pixel that differs between two images of equal size; it shows whether a changed
// text was drawn at all.
int glyphPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

// The gate can take away 120 dB: the bar is full, and its value must still be read.
TEST (GainReductionMeter, TheValueIsReadBesideAFullBar)
{
    auto paintAt = [] (float db, int width)
    {
        LevelMeter meter ("Gate", 1);
        meter.setSize (width, 270);
        meter.reductionDb = db;
        return paintWithMargin (meter, 0);
    };
    for (const int width : { 42, 30 })
    {
        // -120 and -119 dB both fill the bar, so the two paintings differ only in the value text.
        const auto a = paintAt (-120.0f, width), b = paintAt (-119.0f, width);
        EXPECT_GT (glyphPixels (a, b), 10) << "the value is drawn";
        // Zero means none of the value's changed pixels lie on the orange bar.
        EXPECT_EQ (glyphsOver (a, b, a.getBounds(), juce::Colour (Palette::orange)), 0) << "not over the bar, " << width;
    }
}

//------------------------------------------------------------------------------
struct Activation : ::testing::Test
{
    // The fixture records each reported threshold in `changes` and each release in `commits`.
    ActivationMeter meter;
    std::vector<float> changes;
    int commits = 0;

    void SetUp() override
    {
        // At 404 px wide the scale runs from x 2 to 402, so 400 px cover -80..0 dB, 5 px per dB.
        meter.setSize (404, 56);
        meter.onThresholdChange = [this] (float db) { changes.push_back (db); };
        meter.onThresholdCommit = [this] { ++commits; };
    }
};

TEST_F (Activation, PositionGivesTheThresholdInHalfDecibels)
{
    struct Case { float x, db; };
    // The threshold is -80 + (x - 2) / 5, rounded to the nearest half dB and clamped to -80..0.
    // For example, x 204 gives -39.6, which rounds to -39.5. x 203 gives -39.8, which rounds to
    // -40, and x 101 gives -60.2, which rounds to -60.
    const Case cases[] { { -30.0f, -80.0f }, { 2.0f, -80.0f }, { 202.0f, -40.0f }, { 203.0f, -40.0f },
                         { 204.0f, -39.5f }, { 402.0f, 0.0f }, { 600.0f, 0.0f }, { 102.0f, -60.0f }, { 101.0f, -60.0f } };
    for (const auto& c : cases)
    {
        meter.setThresholdFromX (c.x);
        EXPECT_FLOAT_EQ (meter.thresholdDb, c.db) << "x " << c.x;
        ASSERT_FALSE (changes.empty());
        EXPECT_FLOAT_EQ (changes.back(), c.db) << "x " << c.x;
    }
}

TEST_F (Activation, PressDragAndReleaseReportAsTheyHappen)
{
    meter.mouseDown (mouseAt (meter, { 202.0f, 20.0f }));
    // A press reports the value under the pointer at once, but a commit waits for the release.
    EXPECT_EQ (changes, std::vector<float> { -40.0f }) << "a press without moving reports once";
    EXPECT_EQ (commits, 0);

    meter.mouseDrag (mouseAt (meter, { 302.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, { 202.0f, 20.0f }));
    meter.mouseDrag (mouseAt (meter, { 352.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, { 202.0f, 20.0f }));
    // Each drag reports its own value: x 302 gives -20 dB and x 352 gives -10 dB.
    EXPECT_EQ (changes, (std::vector<float> { -40.0f, -20.0f, -10.0f }));
    meter.mouseUp (mouseAt (meter, { 352.0f, 20.0f }, juce::ModifierKeys(), { 202.0f, 20.0f }));
    EXPECT_EQ (commits, 1);
}

TEST_F (Activation, EmptyCallbacksAreNotCalled)
{
    meter.onThresholdChange = nullptr;
    meter.onThresholdCommit = nullptr;
    meter.mouseDown (mouseAt (meter, { 102.0f, 20.0f }));
    meter.mouseUp (mouseAt (meter, { 102.0f, 20.0f }, juce::ModifierKeys()));
    // With both callbacks null, the press still sets the threshold, at x 102 that is -60 dB.
    EXPECT_FLOAT_EQ (meter.thresholdDb, -60.0f);
}

TEST_F (Activation, SmoothsTheLevelAndDrawsTheThresholdWhereItIs)
{
    meter.setState (-20.0f, -40.0f, true, true);
    EXPECT_FLOAT_EQ (meter.smoothedDb, -20.0f) << "rises at once";
    meter.setState (-40.0f, -40.0f, false, true);
    // The smoothed level falls 35 % of the way: -20 + 0.35 * (-40 + 20) = -27.
    EXPECT_FLOAT_EQ (meter.smoothedDb, -27.0f) << "falls 35 % of the way";

    // 404 x 56: scale 2..402, track y 8..34 (B 26); threshold -40 dB at x 202
    for (float threshold : { -40.0f, -60.0f, -10.0f })
    {
        meter.setState (-27.0f, threshold, false, true);
        const auto image = paintWithMargin (meter, 0);
        // This maps dB to x with 5 px per dB from x 2: -40 gives 202, -60 gives 102 and -10 gives
        // 352.
        const int xt = (int) ((threshold + 80.0f) * 400.0f / 80.0f + 2.0f);
        EXPECT_TRUE (colourNear (image.getPixelAt (xt, 30), juce::Colours::white)) << threshold;
        EXPECT_TRUE (colourNear (image.getPixelAt (xt, 5), juce::Colour (Palette::accent))) << threshold << ": handle";
        // 12 px to either side must not be white, so the threshold line is narrow and sits exactly
        // at xt.
        EXPECT_FALSE (colourNear (image.getPixelAt (xt - 12, 30), juce::Colours::white, 40)) << threshold;
        EXPECT_FALSE (colourNear (image.getPixelAt (xt + 12, 30), juce::Colours::white, 40)) << threshold;
    }
}

// Loud speech fills the bar to its right end, where the state and threshold are written.
TEST_F (Activation, TheStateTextIsReadOverAFullBar)
{
    auto paintWith = [this] (float threshold)
    {
        // A level of 0 dB fills the bar to the right end of the scale.
        meter.setState (0.0f, threshold, true, true);
        return paintWithMargin (meter, 0);
    };
    // -48.0 and -48.5 dB: only the figure at the right changes there, the threshold line
    // sits far to the left
    const auto a = paintWith (-48.0f), b = paintWith (-48.5f);
    // The right region, x 260..404, lies far from the thresholds at x 162 and 159.5, so only the
    // written figure differs there.
    const juce::Rectangle<int> right (260, 0, 144, 56);
    EXPECT_GT (glyphPixels (a.getClippedImage (right), b.getClippedImage (right)), 10);
    EXPECT_EQ (glyphsOver (a, b, right, juce::Colour (Palette::good)), 0) << "the figure is not on the green bar";
}

TEST_F (Activation, LevelBarColourTellsTheGateState)
{
    struct Case { bool open, voice; juce::Colour colour; };
    const Case cases[] {
        { true, true, juce::Colour (Palette::good) },
        { false, false, juce::Colour (Palette::muted) },
        { true, false, juce::Colour (Palette::muted) },
    };
    for (const auto& c : cases)
    {
        ActivationMeter fresh;
        fresh.setSize (404, 56);
        // -20 dB fills to 2 + 60 * 5 = 302, and -60 puts the threshold at 102, so x 150 is in the
        // bar and x 330 is beyond it.
        fresh.setState (-20.0f, -60.0f, c.open, c.voice);   // bar to x 302, threshold at 102
        const auto image = paintWithMargin (fresh, 0);
        // row 12: above the plate that the state text sits on
        EXPECT_TRUE (colourNear (image.getPixelAt (150, 12), c.colour, 1)) << c.open << c.voice;
        EXPECT_TRUE (colourNear (image.getPixelAt (330, 12), background)) << "beyond the level";
    }
    // closed: amber, two thirds opaque, over the track
    ActivationMeter closed;
    closed.setSize (404, 56);
    closed.setState (-20.0f, -60.0f, false, true);
    // The closed gate's bar is the warning colour at this alpha, blended over the background.
    const auto amber = juce::Colour (Palette::warning).withAlpha ((juce::uint8) 0xa6);
    EXPECT_TRUE (colourNear (paintWithMargin (closed, 0).getPixelAt (150, 12), background.overlaidWith (amber), 2));
}

TEST (ActivationMeterSizes, HandleAndLabelsStayInside)
{
    for (int width : { 60, 200, 404, 1240 })
        for (float threshold : { -90.0f, -80.0f, -45.0f, 0.0f })
        {
            ActivationMeter meter;
            meter.setSize (width, 56);
            meter.setState (-10.0f, threshold, true, true);
            // A 20 px margin catches a handle or label drawn past the meter's edges, at the
            // extreme thresholds and at both small and large widths.
            EXPECT_FALSE (drawsOutside (paintWithMargin (meter, 20), 20)) << width << " px, " << threshold << " dB";
        }
}

TEST (MeterRepaints, OnlyTheMeterThatChanged)
{
    RecordingWindow window;
    LevelMeter level ("Eingang", 0), reduction ("Komp.", 1);
    ActivationMeter activation;
    window.addAndMakeVisible (level);
    window.addAndMakeVisible (reduction);
    window.addAndMakeVisible (activation);
    level.setBounds (20, 74, 50, 270);
    reduction.setBounds (140, 74, 42, 270);
    activation.setBounds (20, 400, 760, 56);
    // Clears the repaints from adding and placing the meters, so each later check sees only one
    // change.
    window.recorder->takeArea();

    level.setLevels (-20.0f, -10.0f);
    EXPECT_EQ (window.recorder->takeArea(), level.getBounds());
    reduction.setReduction (-6.0f);
    EXPECT_EQ (window.recorder->takeArea(), reduction.getBounds());
    activation.setState (-30.0f, -45.0f, true, true);
    EXPECT_EQ (window.recorder->takeArea(), activation.getBounds());
    level.mouseDown (mouseAt (level, { 10.0f, 10.0f }));
    // Clearing the clip mark with a click repaints the level meter alone.
    EXPECT_EQ (window.recorder->takeArea(), level.getBounds());
}

//------------------------------------------------------------------------------
// The dashboard's wiring: the dragged threshold goes into the gate through AppState.
using ActivationOnState = UiState;

TEST_F (ActivationOnState, DraggingTheThresholdSetsTheGateWithinItsRange)
{
    ActivationMeter meter;
    meter.setSize (404, 56);
    // Each reported threshold is written into the gate parameters through the state's update call,
    // as the dashboard does.
    meter.onThresholdChange = [this] (float db)
    {
        state->updateParams ([db] (ChainParams& p) { p.gate.thresholdDb = db; });
    };

    meter.mouseDown (mouseAt (meter, { 202.0f, 20.0f }));
    EXPECT_FLOAT_EQ (state->params.gate.thresholdDb, -40.0f);
    // Any parameter change through the state marks it modified.
    EXPECT_TRUE (state->modified);

    // Drags past either end are clamped to the scale's ends, -80 and 0 dB.
    meter.mouseDrag (mouseAt (meter, { -100.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, { 202.0f, 20.0f }));
    EXPECT_FLOAT_EQ (state->params.gate.thresholdDb, -80.0f) << "the left end";
    meter.mouseDrag (mouseAt (meter, { 900.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, { 202.0f, 20.0f }));
    EXPECT_FLOAT_EQ (state->params.gate.thresholdDb, 0.0f) << "the right end";
    meter.mouseUp (mouseAt (meter, { 900.0f, 20.0f }, juce::ModifierKeys(), { 202.0f, 20.0f }));
}

} // namespace
} // namespace tvp::ui
