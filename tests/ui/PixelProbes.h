// Finding a colour in an opaque rendering, where the most opaque pixel says nothing.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace tvp::ui::test
{

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha());
}

// The pixel of an area that comes closest to `colour`.
inline juce::Colour nearestPixelIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    juce::Colour best;
    int bestDistance = 1 << 30;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const int d = colourDistance (image.getPixelAt (x, y), colour); d < bestDistance)
            {
                best = image.getPixelAt (x, y);
                bestDistance = d;
            }
    return best;
}

// The row of column x, within fromY .. toY - 1, whose pixel comes closest to `colour`.
inline int rowNearestTo (const juce::Image& image, int x, juce::Colour colour, int fromY, int toY)
{
    int best = -1, bestDistance = 1 << 30;
    for (int y = fromY; y < toY; ++y)
        if (const int d = colourDistance (image.getPixelAt (x, y), colour); d < bestDistance)
        {
            best = y;
            bestDistance = d;
        }
    return best;
}

} // namespace tvp::ui::test
