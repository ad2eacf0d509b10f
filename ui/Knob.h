#pragma once

#include "ui/GuardedSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A rotary control with its caption above and an editable value box below. Pages bind
// and read `slider` directly.
class Knob : public juce::Component
{
public:
    // The knob is skewed so that `mid` sits at its centre position when min < mid < max.
    // A double-click goes to 0 when the range spans it, else to `mid` when that is above
    // 0, else to the minimum. A frequency knob shows and reads "1.50 kHz" style texts.
    Knob (const juce::String& caption, double min, double max, double step, const juce::String& suffix,
          double mid, int decimals, bool frequency);

    void resized() override;

    GuardedSlider slider;
    juce::Label caption;

private:
    JUCE_DECLARE_NON_COPYABLE (Knob)
};

} // namespace tvp::ui
