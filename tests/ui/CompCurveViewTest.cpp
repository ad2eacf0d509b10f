/*
 * Renders a CompCurveView to an image and checks by pixel colour where the transfer curve, the
 * threshold bar, the caption and the level dot land. The fixture fixes the size so that the plot
 * maps -60..0 dB onto 240 pixels, which is 4 pixels per dB. It also fixes threshold, ratio and
 * knee, so every expected row can be worked out by hand. Each test changes params or levelDb, then
 * calls shot() to paint a new snapshot.
 */
#include "engine/dsp/Compressor.h"
#include "ui/CompCurveView.h"
#include "ui/StudioLookAndFeel.h"
#include "PixelProbes.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tvp::ui
{
namespace
{
using namespace test;

// 340 x 272: square plot of 240 from x0 50, y0 10; X(v) = 50 + 4 (v + 60), Y(v) = 250 - 4 (v + 60).
struct CompCurve : ::testing::Test
{
    CompCurveView view;

    // A hard knee at -20 dB with ratio 4 makes the curve two straight pieces: output equals input
    // below -20, and above it output is -20 plus a quarter of the excess, so -10 in gives -17.5
    // out.
    void SetUp() override
    {
        view.setSize (340, 272);
        view.params = {};
        view.params.enabled = true;
        view.params.thresholdDb = -20.0f;
        view.params.ratio = 4.0f;
        view.params.kneeDb = 0.0f;
        view.params.makeupDb = 0.0f;
        view.params.autoMakeup = false;
        // -90 dB lies below the plot's -60 dB floor, so by default no level dot is drawn.
        view.levelDb = -90.0f;
    }

    // the pixel a position falls in
    static int X (float v) { return (int) std::floor (50.0f + 4.0f * (v + 60.0f)); }
    // Y falls as v rises because image rows count downward: Y(0) = 10 is the plot's top row and
    // Y(-60) = 250 its bottom.
    static int Y (float v) { return (int) std::floor (250.0f - 4.0f * (v + 60.0f)); }
    juce::Image shot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
    // True when some pixel in the area is within distance 60 of white, which these tests read as
    // the level dot being drawn there.
    bool hasWhite (const juce::Image& image, juce::Rectangle<int> area)
    {
        return colourDistance (nearestPixelIn (image, area, juce::Colours::white), juce::Colours::white) < 60;
    }
};

TEST_F (CompCurve, TheCurveFollowsTheDiagonalUpToTheThresholdThenBends)
{
    const auto image = shot();
    const auto accent = juce::Colour (Palette::accent);
    EXPECT_TRUE (image.getBounds().contains (X (0), Y (0)));
    // 10 and 250 are the plot's top and bottom rows; at -40 dB, below the threshold, the accent
    // curve lies on the diagonal at X = 130, Y = 170.
    EXPECT_NEAR (rowNearestTo (image, X (-40), accent, 10, 250), Y (-40), 1) << "on the diagonal below";
    EXPECT_NEAR (rowNearestTo (image, X (-10), accent, 10, 250), Y (-17.5f), 1) << "a quarter of the excess";
    // Two pixels left of X(0) is v = -0.5, so the expected output is -20 + 19.5 / 4 = -15.125 dB
    // rather than -15.
    EXPECT_NEAR (rowNearestTo (image, X (0) - 2, accent, 10, 250), Y (-15.125f), 1) << "-15 dB at 0 dB in";
    EXPECT_NEAR (rowNearestTo (image, X (-10), juce::Colour (Palette::muted), 10, 250), Y (-10), 1) << "the diagonal";

    // the threshold bar at X (-20), the caption below the plot
    const auto bar = juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::warning).withAlpha ((juce::uint8) 0x99));
    // The threshold bar is exactly one pixel wide: column X(-20) = 210 holds warning at alpha 0x99
    // over the background, and column 211 holds plain background; row 220 lies below the curve
    // there.
    EXPECT_TRUE (colourNear (image.getPixelAt (X (-20), 220), bar, 2));
    EXPECT_TRUE (colourNear (image.getPixelAt (X (-20) + 1, 220), juce::Colour (Palette::background), 0));
    EXPECT_TRUE (colourNear (nearestPixelIn (image, { 50, 251, 240, 12 }, juce::Colour (Palette::muted)),
                             juce::Colour (Palette::muted), 40));
}

TEST_F (CompCurve, MakeupRaisesTheCurveAndASwitchedOffCompressorIsGrey)
{
    struct Case { const char* name; bool enabled, autoMakeup; float makeup; juce::uint32 colour; };
    const Case cases[] {
        { "make-up 6 dB", true, false, 6.0f, Palette::accent },
        { "automatic make-up", true, true, 6.0f, Palette::accent },
        { "switched off", false, false, 3.0f, Palette::muted },
    };
    for (const auto& c : cases)
    {
        view.params.enabled = c.enabled;
        view.params.autoMakeup = c.autoMakeup;
        view.params.makeupDb = c.makeup;
        const float m = c.autoMakeup ? autoMakeupDb (view.params) : c.makeup;
        // At least 1 dB means at least 4 pixels of lift, more than the 1 pixel tolerance, so an
        // unraised curve cannot pass.
        ASSERT_GT (m, 1.0f) << c.name;
        // At -50 dB, below the threshold, the curve is input plus make-up; the switched-off case
        // expects the grey curve raised by its 3 dB as well.
        EXPECT_NEAR (rowNearestTo (shot(), X (-50), juce::Colour (c.colour), 10, 250), Y (-50 + m), 1) << c.name;
    }
}

TEST_F (CompCurve, TheLevelDotSitsOnTheCurveAndStaysOnThePlot)
{
    struct Case { const char* name; float level; std::optional<juce::Point<int>> dot; };
    // -8 dB is 12 dB over the threshold and gives -20 + 3 = -17; 6 dB is pinned to the right edge
    // at X(0) but keeps its curve height, -20 + 26 / 4 = -13.5.
    const Case cases[] {
        { "below the threshold", -30.0f, juce::Point<int> (X (-30), Y (-30)) },
        { "above it", -8.0f, juce::Point<int> (X (-8), Y (-17)) },
        { "at 0 dB", 0.0f, juce::Point<int> (X (0), Y (-15)) },
        { "above 0 dB: on the right edge", 6.0f, juce::Point<int> (X (0), Y (-13.5f)) },
        { "-60 dB: none", -60.0f, std::nullopt },
        { "silence: none", -90.0f, std::nullopt },
    };
    for (const auto& c : cases)
    {
        view.levelDb = c.level;
        const auto image = shot();
        if (c.dot)
        {
            EXPECT_TRUE (colourNear (image.getPixelAt (c.dot->x, c.dot->y), juce::Colours::white, 10)) << c.name;
            // No white may appear more than 6 pixels to the right of the expected dot.
            EXPECT_FALSE (hasWhite (image, { c.dot->x + 6, 0, 340 - c.dot->x - 6, 272 })) << c.name;
        }
        else
            EXPECT_FALSE (hasWhite (image, image.getBounds())) << c.name;
    }
}

TEST_F (CompCurve, NoRoomForAPlotLeavesTheBackgroundAlone)
{
    view.levelDb = -10.0f;
    // Each size is too narrow, too short or both; the enabled view with a live level must then
    // paint exactly what a fresh disabled view paints.
    for (auto size : { juce::Point<int> (48, 200), juce::Point<int> (300, 32), juce::Point<int> (10, 10) })
    {
        CompCurveView idle;
        view.setSize (size.x, size.y);
        idle.setSize (size.x, size.y);
        idle.params.enabled = false;
        const auto image = shot();
        EXPECT_TRUE (sameImage (image, idle.createComponentSnapshot (idle.getLocalBounds(), true, 1.0f)))
            << size.x << " x " << size.y;
        EXPECT_FALSE (hasWhite (image, image.getBounds())) << size.x << " x " << size.y;
    }
}

} // namespace
} // namespace tvp::ui
