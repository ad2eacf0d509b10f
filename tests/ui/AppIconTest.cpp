/*
 * Checks the image that makeAppIcon returns: a 64 × 64 ARGB picture with alpha, sampled pixels
 * that must match a frame gradient running from the palette's accent colour to its info colour, a
 * dark face, and nine bars whose heights rise to the middle and fall again symmetrically. The
 * expected colours come from the same palette the icon is drawn with, so a palette change moves
 * both sides together.
 */
#include "ui/AppIcon.h"
#include "ui/StudioLookAndFeel.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{
using test::colourNear;

TEST (AppIcon, IsA64PixelSquareWithTransparency)
{
    const auto icon = makeAppIcon();
    EXPECT_EQ (icon.getWidth(), 64);
    EXPECT_EQ (icon.getHeight(), 64);
    EXPECT_EQ (icon.getFormat(), juce::Image::ARGB);
    EXPECT_TRUE (icon.hasAlphaChannel());
}

TEST (AppIcon, DrawsGradientFrameDarkFaceAndNineBars)
{
    const auto icon = makeAppIcon();
    const auto accent = juce::Colour (Palette::accent), info = juce::Colour (Palette::info);
    // the frame's gradient runs from (0, 0) to (64, 64)
    auto gradientAt = [&] (int x, int y) { return accent.interpolatedWith (info, ((float) x + (float) y + 1.0f) / 128.0f); };

    // Each case names a pixel, the colour expected there and the tolerance handed to colourNear: 0
    // where the pixel must be exact, 1 on flat bar colours, 3 on the gradient frame where blending
    // varies.
    struct Case { const char* what; int x, y; juce::Colour expected; int tolerance; };
    const Case cases[] {
        { "corner outside the rounded frame", 0, 0, juce::Colours::transparentBlack, 0 },
        { "inside the corner's curve", 4, 4, juce::Colours::transparentBlack, 0 },
        { "outer margin", 1, 32, juce::Colours::transparentBlack, 0 },
        { "frame, left", 4, 32, gradientAt (4, 32), 3 },
        { "frame, top", 32, 4, gradientAt (32, 4), 3 },
        { "frame, bottom right", 59, 40, gradientAt (59, 40), 3 },
        { "dark face above the bars", 32, 10, juce::Colour (Palette::background), 0 },
        { "dark face below the short bars", 12, 40, juce::Colour (Palette::background), 0 },
        { "first bar", 12, 31, accent, 1 },
        { "middle bar", 31, 20, accent.interpolatedWith (info, 0.5f), 1 },
        { "middle bar, low", 31, 44, accent.interpolatedWith (info, 0.5f), 1 },
        { "last bar", 50, 31, info, 1 },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (colourNear (icon.getPixelAt (c.x, c.y), c.expected, c.tolerance)) << c.what;
}

TEST (AppIcon, BarsRiseToTheMiddleSymmetrically)
{
    const auto icon = makeAppIcon();
    // column of each bar's centre; height = number of opaque pixels in it
    auto barHeight = [&] (int i)
    {
        // The float column is truncated, so bar 0 is probed at x = 12 (12.544) and bar 8 at x = 51
        // (11.04 + 38.912 + 1.504 = 51.456).
        const int x = (int) (11.04f + (float) i * 4.864f + 1.504f);
        int n = 0;
        // Any pixel that differs from the background's exact ARGB counts, so anti-aliased bar ends
        // add to the height as well.
        for (int y = 12; y < 52; ++y)   // clear of the face's rounded corners
            n += icon.getPixelAt (x, y).getARGB() != Palette::background ? 1 : 0;
        return n;
    };
    const float relative[] { 0.18f, 0.32f, 0.52f, 0.74f, 0.92f, 0.74f, 0.52f, 0.32f, 0.18f };
    // The expected height is 2 × relative × 64 × 0.27 = relative × 34.56: the middle bar gives
    // 31.8 px and the outer bars 6.2 px, and the ±2 px margin absorbs the soft ends counted above.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (barHeight (i), 2.0f * relative[i] * 64.0f * 0.27f, 2.0f) << i;
}

} // namespace
} // namespace tvp::ui
