#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A caption above a control the page owns; the control is never more than 30 px high.
class LabeledControl : public juce::Component
{
public:
    // `control` must outlive this component.
    LabeledControl (const juce::String& caption, juce::Component* control);

    void resized() override;

    juce::Label caption;
    juce::Component* control;

private:
    JUCE_DECLARE_NON_COPYABLE (LabeledControl)
};

} // namespace tvp::ui
