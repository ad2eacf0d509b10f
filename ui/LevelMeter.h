#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A vertical bar fed by its page on every tick: kind 0 shows a level over -60..0 dBFS
// with a held maximum and a clip mark, any other kind a gain reduction over 0..-24 dB.
class LevelMeter : public juce::Component
{
public:
    LevelMeter (const juce::String& caption, int kind);

    // Rises at once, falls 30 % of the way per call; the maximum is held 1500 ms; a
    // maximum of -0.1 dBFS or more marks clipping until the meter is clicked.
    void setLevels (float levelDb, float maxDb);
    // More reduction shows at once, less moves 35 % of the way per call.
    void setReduction (float db);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::String caption;
    int kind;
    float levelDb = -90.0f;
    float heldDb = -90.0f;
    float reductionDb = 0.0f;
    double holdTimeMs = 0.0;
    bool clipped = false;

private:
    void repaintIfMoved();

    // what the last repaint showed
    float drawnLevelDb = -90.0f, drawnHeldDb = -90.0f, drawnReductionDb = 0.0f;
    bool drawnClipped = false;

    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};

} // namespace tvp::ui
