#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A slider that leaves the wheel to the page it is on until the page's wheel guard lets
// it have it, so that scrolling past it does not move it.
class GuardedSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};

} // namespace tvp::ui
