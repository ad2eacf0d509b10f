/*
 * Draws the program's logo into a fresh 64 x 64 image: a rounded plate with a diagonal gradient
 * from accent to info, an inset plate of the background colour, and nine rounded bars centred on
 * the row y = 32.
 */
#include "ui/AppIcon.h"

#include "ui/StudioLookAndFeel.h"

namespace tvp::ui
{

juce::Image makeAppIcon()
{
    constexpr float size = 64.0f;
    juce::Image image (juce::Image::ARGB, 64, 64, true, juce::NativeImageType());
    juce::Graphics g (image);

    const auto accent = juce::Colour (Palette::accent);
    const auto info = juce::Colour (Palette::info);

    g.setGradientFill (juce::ColourGradient (accent, 0.0f, 0.0f, info, size, size, false));
    g.fillRoundedRectangle (2.56f, 2.56f, 58.88f, 58.88f, 14.08f);

    g.setColour (juce::Colour (Palette::background));
    g.fillRoundedRectangle (7.04f, 7.04f, 49.92f, 49.92f, 10.88f);

    // A level meter's silhouette: nine bars rising to the middle.
    constexpr float heights[] { 0.18f, 0.32f, 0.52f, 0.74f, 0.92f, 0.74f, 0.52f, 0.32f, 0.18f };
    for (int i = 0; i < 9; ++i)
    {
        // The tallest bar, 0.92, gets a half height of 0.92 * 64 * 0.27 ≈ 15.9, so it spans about
        // y 16.1 to 47.9.
        const float halfHeight = heights[i] * size * 0.27f;
        // i * 0.125 runs from 0 to 1 over the nine bars, so the first bar is pure accent and the
        // last is pure info.
        g.setColour (accent.interpolatedWith (info, (float) i * 0.125f));
        g.fillRoundedRectangle (11.04f + (float) i * 4.864f, 32.0f - halfHeight, 3.008f, 2.0f * halfHeight, 1.504f);
    }

    return image;
}

} // namespace tvp::ui
