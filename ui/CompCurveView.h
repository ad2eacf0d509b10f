#pragma once

#include "engine/params/ChainParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// The compressor's static transfer curve with its make-up gain over a square
// -60..0 dB plot, the threshold and the current input level as a dot. Display only:
// the owner writes both members and repaints.
class CompCurveView : public juce::Component
{
public:
    CompCurveView() = default;

    // The square plot; empty when the component is too small for one.
    juce::Rectangle<float> plotArea() const noexcept;

    void paint (juce::Graphics&) override;

    CompParams params;
    float levelDb = -90.0f;   // -60 or below: no dot

private:
    JUCE_DECLARE_NON_COPYABLE (CompCurveView)
};

} // namespace tvp::ui
