// Driving widgets as a user would and watching what they repaint, without a window.
#pragma once

#include "UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tvp::ui::test
{

// A mouse event on `c` at `position` (component coordinates), as the framework
// delivers it: left button down unless other modifiers are given.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                      int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             position, now, clicks, dragged);
}

// The value box a slider shows its value in.
inline juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Stands in for the window's backing store: every repaint that reaches the top-level
// component is recorded instead of drawn.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& topLevel) : owner (topLevel) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    // The union of everything repainted since the last call.
    juce::Rectangle<int> takeArea()
    {
        juce::Rectangle<int> all;
        for (const auto& a : areas)
            all = all.isEmpty() ? a : all.getUnion (a);
        areas.clear();
        return all;
    }

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas;
};

// A visible top-level component that records what its children repaint.
struct RecordingWindow : juce::Component
{
    RepaintRecorder* recorder;

    explicit RecordingWindow (int width = 800, int height = 600)
    {
        setSize (width, height);
        setVisible (true);
        auto owned = std::make_unique<RepaintRecorder> (*this);
        recorder = owned.get();
        setCachedComponentImage (owned.release());
    }
    ~RecordingWindow() override { setCachedComponentImage (nullptr); }
};

// Paints `c` at its current size into an image with `margin` px of transparency on
// every side, so anything drawn outside the component can be seen.
inline juce::Image paintWithMargin (juce::Component& c, int margin)
{
    juce::Image image (juce::Image::ARGB, c.getWidth() + 2 * margin, c.getHeight() + 2 * margin, true);
    juce::Graphics g (image);
    g.setOrigin (margin, margin);
    c.paint (g);
    return image;
}

// Whether anything was drawn outside the component's own area.
inline bool drawsOutside (const juce::Image& withMargin, int margin)
{
    const int w = withMargin.getWidth(), h = withMargin.getHeight();
    return ! (isBlank (withMargin, { 0, 0, w, margin }) && isBlank (withMargin, { 0, h - margin, w, margin })
              && isBlank (withMargin, { 0, 0, margin, h }) && isBlank (withMargin, { w - margin, 0, margin, h }));
}

// The pixel of `area` nearest in colour to `target`: text of that colour drawn there
// leaves at least one pixel very close to it.
inline juce::Colour closestPixel (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 target)
{
    const auto t = juce::Colour (target);
    auto distance = [&t] (juce::Colour c)
    {
        return std::abs (c.getRed() - t.getRed()) + std::abs (c.getGreen() - t.getGreen())
             + std::abs (c.getBlue() - t.getBlue()) + std::abs (c.getAlpha() - t.getAlpha());
    };
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y)) < distance (best))
                best = image.getPixelAt (x, y);
    return best;
}

} // namespace tvp::ui::test
