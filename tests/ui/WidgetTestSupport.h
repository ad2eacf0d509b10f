// Driving widgets as a user would and watching what they repaint, without a window.
#pragma once

#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tvp::ui::test
{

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

} // namespace tvp::ui::test
