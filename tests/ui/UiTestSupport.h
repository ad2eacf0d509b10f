/*
 * Pixel and colour helpers for the UI tests. render draws into a fresh ARGB image; strongestPixel,
 * isBlank and sameImage inspect the result, either over an area or as a whole image. colourNear
 * compares colours channel by channel and prints both in hex on failure. brighterBy and darkerBy
 * rebuild the program's colour arithmetic, so a test can compute an expected colour from a Palette
 * value instead of a literal. The area loops run from a rectangle's top-left corner up to, but not
 * including, its right and bottom edges.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace tvp::ui::test
{

// The cast to int and the left padding keep leading zeros, so every colour prints as eight hex
// digits, e.g. 0x00000000 for transparent black.
inline juce::String hex (juce::Colour c) { return "0x" + juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8); }

// Every channel, alpha included, within tolerance.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    // The tolerance applies to each channel separately: 0xff808080 against 0xff848080 passes with
    // tolerance 4 but not with 3.
    const int d[] { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                    actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (int v : d)
        if (std::abs (v) > tolerance)
            return ::testing::AssertionFailure() << hex (actual) << " differs from " << hex (expected)
                                                 << " by more than " << tolerance;
    return ::testing::AssertionSuccess();
}

// The colour operations as the program's colours are defined: channels moved towards
// white (brighter) or black (darker), truncated, alpha kept.
inline juce::Colour brighterBy (juce::uint32 argb, double amount)
{
    const auto c = juce::Colour (argb);
    // Each channel keeps its distance to 255 divided by 1 + amount, and the cast truncates. With
    // amount 1, a channel of 55 becomes 255 - 200 / 2 = 155.
    auto ch = [amount] (int v) { return (juce::uint8) (255.0 - (255.0 - v) / (1.0 + amount)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

inline juce::Colour darkerBy (juce::uint32 argb, double amount)
{
    const auto c = juce::Colour (argb);
    // With amount 1, a channel of 155 becomes 77.5, truncated to 77.
    auto ch = [amount] (int v) { return (juce::uint8) (v / (1.0 + amount)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

inline juce::Colour withAlphaByte (juce::uint32 argb, int alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) alpha);
}

// Draws into a fresh ARGB image, cleared to `background` (transparent by default).
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                           juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Filling with the default transparent black leaves the cleared image as it is; a different
    // background gives the drawing an opaque ground.
    g.fillAll (background);
    draw (g);
    return image;
}

// The most opaque pixel of an area of an image drawn on transparency.
inline juce::Colour strongestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Only a strictly more opaque pixel replaces the current best, so ties keep the first pixel
    // met in row order, and a fully transparent area returns transparent black.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

inline bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes are never the same; otherwise every pixel must match exactly.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace tvp::ui::test
