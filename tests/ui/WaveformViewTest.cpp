/*
 * Tests the waveform view in three ways. First, the static overview that reduces any sample vector
 * to 1200 (min, max) columns. Second, the mouse handling that maps an x position across a 400 px
 * track area to a 0..1 position, anchor and selection. Third, the painted snapshot, probed pixel
 * by pixel. Both fixtures size the view so the tracks start 8 px in from each side. setTracks
 * rebuilds both overviews and resets the selection and play position, so the paint fixture calls
 * it once in SetUp and the tests then set only the state fields they draw.
 */
#include "ui/StudioLookAndFeel.h"
#include "ui/WaveformView.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tvp::ui
{
namespace
{
using namespace test;

juce::Image snapshot (WaveformView& view)
{
    // Clipping to the component at scale 1 makes image pixels equal component coordinates, which
    // every getPixelAt check below relies on.
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

// One column of the background's colour blended with `over` at `alpha`.
juce::Colour over (juce::uint32 base, juce::uint32 top, int alpha)
{
    return juce::Colour (base).overlaidWith (juce::Colour (top).withAlpha ((juce::uint8) alpha));
}

TEST (WaveformOverview, EachColumnHoldsTheExtremesOfItsSamplesAndZero)
{
    // Even with no samples the overview keeps its fixed 1200 columns, each a pair of zeros.
    const auto empty = WaveformView::makeOverview ({});
    ASSERT_EQ (empty.size(), 1200u);
    for (const auto& [lo, hi] : empty)
        EXPECT_TRUE (lo == 0.0f && hi == 0.0f);

    // 600 positive samples: every column covers one, two columns per sample
    std::vector<float> rising (600);
    // The samples run from 0.001 to 0.6, all positive, so a column's minimum can only be the zero
    // that every column includes.
    for (size_t k = 0; k < rising.size(); ++k)
        rising[k] = (float) (k + 1) / 1000.0f;
    const auto short_ = WaveformView::makeOverview (rising);
    ASSERT_EQ (short_.size(), 1200u);
    for (size_t k : { 0u, 1u, 299u, 599u })
    {
        EXPECT_EQ (short_[2 * k].first, 0.0f) << "the minimum starts at 0";
        EXPECT_FLOAT_EQ (short_[2 * k].second, rising[k]);
        // Both columns of a pair cover the same single sample, so they hold equal extremes.
        EXPECT_EQ (short_[2 * k + 1], short_[2 * k]) << k;
    }

    // 2400 samples: two per column
    std::vector<float> alternating (2400);
    for (size_t k = 0; k < alternating.size(); ++k)
        alternating[k] = k % 2 == 0 ? -0.5f : 0.8f;
    // The last column covers samples 2398 and 2399, so this changes only its minimum, giving
    // (-1.0, 0.8).
    alternating[2398] = -1.0f;
    const auto twoEach = WaveformView::makeOverview (alternating);
    EXPECT_EQ (twoEach[0], std::make_pair (-0.5f, 0.8f));
    EXPECT_EQ (twoEach[600], std::make_pair (-0.5f, 0.8f));
    EXPECT_EQ (twoEach[1199], std::make_pair (-1.0f, 0.8f));
}

//------------------------------------------------------------------------------
struct WaveformMouse : ::testing::Test
{
    WaveformView view;
    std::vector<double> clicks;

    void SetUp() override
    {
        // 416 px leaves 400 px of track between two 8 px margins, so x = 8 + 400 * position; for
        // example, x 108 gives 100 / 400 = 0.25.
        view.setSize (416, 200);
        view.onPositionClicked = [this] (double p) { clicks.push_back (p); };
    }

    void press (float x) { view.mouseDown (mouseAt (view, { x, 50.0f })); }
    void drag (float from, float to) { view.mouseDrag (mouseAt (view, { to, 50.0f }, juce::ModifierKeys::leftButtonModifier, { from, 50.0f })); }
};

TEST_F (WaveformMouse, APressGivesThePositionAcrossTheTracks)
{
    struct Case { float x; double position; };
    // Presses left or right of the tracks clamp to 0 and 1; x 416 lies past the right edge at 408.
    const Case cases[] { { 0, 0.0 }, { 8, 0.0 }, { 108, 0.25 }, { 208, 0.5 }, { 408, 1.0 }, { 416, 1.0 } };
    for (const auto& c : cases)
    {
        clicks.clear();
        press (c.x);
        ASSERT_EQ (clicks.size(), 1u) << c.x;
        EXPECT_DOUBLE_EQ (clicks[0], c.position) << c.x;
        EXPECT_DOUBLE_EQ (view.anchor, c.position) << c.x;
    }
}

TEST_F (WaveformMouse, DraggingSelectsBetweenPressAndMouseAndAPressClearsIt)
{
    press (308);
    // The anchor is at 0.75 and the mouse at 0.25; the ends are ordered, so the start is the
    // smaller value.
    drag (308, 108);   // to the left of the press point
    EXPECT_DOUBLE_EQ (view.selectionStart, 0.25);
    EXPECT_DOUBLE_EQ (view.selectionEnd, 0.75);
    // x 500 lies beyond the tracks and clamps the end to 1.0.
    drag (308, 500);
    EXPECT_DOUBLE_EQ (view.selectionStart, 0.75);
    EXPECT_DOUBLE_EQ (view.selectionEnd, 1.0);

    clicks.clear();
    // (158 - 8) / 400 = 0.375; the press also moves the anchor there.
    press (158);
    EXPECT_EQ (view.selectionStart, view.selectionEnd) << "a click without drag clears the selection";
    EXPECT_EQ (clicks, std::vector<double> { 0.375 });

    drag (158, 208);
    view.playPosition = 0.6;
    // With only 100 samples, column 600 still covers one sample, so its maximum is the constant
    // 0.5 or 0.25.
    view.setTracks (std::vector<float> (100, 0.5f), std::vector<float> (100, 0.25f));
    EXPECT_EQ (view.selectionStart, 0.0);
    EXPECT_EQ (view.selectionEnd, 0.0);
    EXPECT_EQ (view.playPosition, 0.0);
    EXPECT_DOUBLE_EQ (view.anchor, 0.375) << "the anchor stays";
    EXPECT_FLOAT_EQ (view.overviewA[600].second, 0.5f);
    EXPECT_FLOAT_EQ (view.overviewB[600].second, 0.25f);
}

TEST_F (WaveformMouse, AViewWithoutRoomForTheTracksGivesPositionZero)
{
    // 16 px is exactly the two margins and leaves zero track width; 12 and 0 leave less than that.
    for (int width : { 16, 12, 0 })
    {
        view.setSize (width, 100);
        clicks.clear();
        for (float x : { 0.0f, 8.0f, 12.0f, 30.0f })
        {
            press (x);
            drag (x, x + 5.0f);
        }
        // Only presses report a position; the four drags add none.
        ASSERT_EQ (clicks.size(), 4u);
        for (double p : clicks)
            EXPECT_EQ (p, 0.0) << width;
        EXPECT_EQ (view.selectionStart, 0.0) << width;
        EXPECT_EQ (view.selectionEnd, 0.0) << width;
    }
}

//------------------------------------------------------------------------------
// 416 x 216: tracks 400 wide; A from y 10, 96 high (centre 58), B from y 110 (centre 158).
struct WaveformPaint : ::testing::Test
{
    WaveformView view;
    void SetUp() override
    {
        // 4800 samples give four per column. Track B alternates -1 and 1, so each of its columns
        // spans the full height.
        view.setSize (416, 216);
        std::vector<float> alternating (4800);
        for (size_t k = 0; k < alternating.size(); ++k)
            alternating[k] = k % 2 == 0 ? -1.0f : 1.0f;
        view.setTracks (std::vector<float> (4800, 0.5f), alternating);
    }
};

TEST_F (WaveformPaint, TracksFillTheirHeightInTheHighlightColour)
{
    struct Case { int active; juce::uint32 a, b; };
    // activeTrack 0 highlights A in info, 1 highlights B in accent, and 2 leaves both muted.
    const Case cases[] { { 0, Palette::info, Palette::muted }, { 1, Palette::muted, Palette::accent },
                         { 2, Palette::muted, Palette::muted } };
    for (const auto& c : cases)
    {
        view.activeTrack = c.active;
        const auto shot = snapshot (view);
        // A at +0.5: from 58 - 24 down to the centre line
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 35), juce::Colour (c.a), 1)) << c.active;
        // Track A's half height is 48, so +0.5 reaches 58 - 24 = 34. Rows 35 to 58 are filled,
        // while 32 above and 62 below the centre stay background because the minimum is 0.
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 58), juce::Colour (c.a), 1)) << c.active;
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 32), juce::Colour (Palette::background), 0)) << c.active;
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 62), juce::Colour (Palette::background), 0)) << c.active;
        // B at -1..1: the whole track
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 111), juce::Colour (c.b), 1)) << c.active;
        // For -1..1, B spans y 110 to 206; rows 111 and 204 sit just inside it.
        EXPECT_TRUE (colourNear (shot.getPixelAt (200, 204), juce::Colour (c.b), 1)) << c.active;
    }

    // The label is anti-aliased text, so the test takes the pixel in its box nearest to textDim
    // and matches it loosely.
    const auto labelA = nearestPixelIn (snapshot (view), { 12, 14, 80, 12 }, juce::Colour (Palette::textDim));
    EXPECT_TRUE (colourNear (labelA, juce::Colour (Palette::textDim), 40)) << hex (labelA);
}

TEST_F (WaveformPaint, EmptyTracksDrawAFlatLineInTheTrackColour)
{
    WaveformView empty;
    empty.setSize (416, 216);
    const auto shot = snapshot (empty);
    // without samples every column is a 1 px dot on the centre line
    EXPECT_TRUE (colourNear (shot.getPixelAt (200, 58), juce::Colour (Palette::muted), 1));
    EXPECT_TRUE (colourNear (shot.getPixelAt (200, 57), juce::Colour (Palette::background), 0));
    // x 407 is the last track column, here on B's centre line at 158.
    EXPECT_TRUE (colourNear (shot.getPixelAt (407, 158), juce::Colour (Palette::accent), 1));
}

TEST_F (WaveformPaint, SelectionAndCursorLieAtTheirPositions)
{
    view.selectionStart = 0.25;
    view.selectionEnd = 0.5;
    view.playPosition = 0.75;
    const auto shot = snapshot (view);

    // the selection spans x 108 .. 208 from y 8; above track A only the background is under it
    const auto selected = over (Palette::background, Palette::accent, 0x26);
    // 0.25 and 0.5 map to x 108 and 208; row 9 lies between the selection's top at 8 and track A's
    // top at 10.
    EXPECT_TRUE (colourNear (shot.getPixelAt (110, 9), selected, 2));
    EXPECT_TRUE (colourNear (shot.getPixelAt (206, 9), selected, 2));
    // Pixels two columns outside each edge carry no tint.
    EXPECT_TRUE (colourNear (shot.getPixelAt (106, 9), juce::Colour (Palette::background), 0));
    EXPECT_TRUE (colourNear (shot.getPixelAt (210, 9), juce::Colour (Palette::background), 0));

    // the cursor: x 308, from y 6 to H - 6
    EXPECT_TRUE (colourNear (shot.getPixelAt (308, 7), juce::Colours::white, 0));
    // 0.75 maps to x 308. With H = 216 the line ends at 210, so row 209 is on it and row 211 is
    // not.
    EXPECT_TRUE (colourNear (shot.getPixelAt (308, 209), juce::Colours::white, 0));
    EXPECT_FALSE (colourNear (shot.getPixelAt (308, 211), juce::Colours::white, 30));
    // The cursor is one pixel wide.
    EXPECT_FALSE (colourNear (shot.getPixelAt (307, 7), juce::Colours::white, 30));
    EXPECT_FALSE (colourNear (shot.getPixelAt (309, 7), juce::Colours::white, 30));
}

} // namespace
} // namespace tvp::ui
