#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tvp::ui
{

// The horizontal voice-activation display: the smoothed level over -80..0 dB against
// the gate threshold, which the user drags in 0.5 dB steps.
class ActivationMeter : public juce::Component
{
public:
    ActivationMeter() = default;

    // Once per tick: rises at once, falls 35 % of the way per call.
    void setState (float levelDb, float thresholdDb, bool open, bool voiceActivation);

    // The threshold under x (-80 dB at the left end, 0 dB at the right), reported
    // through onThresholdChange. Nothing happens on a meter without a scale.
    void setThresholdFromX (float x);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (float)> onThresholdChange;
    std::function<void()> onThresholdCommit;
    float smoothedDb = -120.0f;
    float thresholdDb = -45.0f;
    bool open = false;
    bool voiceActivation = true;

private:
    // what the last repaint from setState showed
    float drawnDb = -120.0f, drawnThresholdDb = -45.0f;
    bool drawnOpen = false, drawnVoiceActivation = true;

    JUCE_DECLARE_NON_COPYABLE (ActivationMeter)
};

} // namespace tvp::ui
