#pragma once

#include "ui/CompCurveView.h"
#include "ui/Knob.h"
#include "ui/LabeledControl.h"
#include "ui/LevelMeter.h"
#include "ui/Page.h"
#include "ui/Section.h"

namespace tvp::ui
{

// The dynamics page: one card each for the gate, de-esser, compressor, leveler and
// limiter, their gain-reduction meters, and the compressor's transfer curve with the
// current input level as the engine runs it.
class DynamicsPage : public Page
{
public:
    explicit DynamicsPage (AppState& appState);

    void tick() override;
    int layoutContent (int width) override;

    // The gate-mode combo's accessors: the hard mode silences completely (90 dB), the
    // soft expander lowers pauses by 18 dB at the most.
    static int gateModeIndex (const ChainParams& params);
    static void setGateMode (ChainParams& params, int index);

    // The level the curve marks: the raw input's RMS after the input gain, as the
    // compressor's detector sees it, or -90 while the output is silent.
    static float curveLevelDb (float inputRms, float outputRms, const ChainParams& effective);

    Section gateCard;
    Section deEsserCard;
    Section compCard;
    Section levelerCard;
    Section limiterCard;

    Knob gateThreshold;
    Knob gateRatio;
    Knob gateRange;
    Knob gateAttack;
    Knob gateHold;
    Knob gateRelease;
    Knob gateHysteresis;
    Knob gateMinOpen;
    Knob gateLookahead;
    juce::ComboBox gateModeCombo;
    LabeledControl gateModeControl;

    Knob deEsserFreq;
    Knob deEsserThreshold;
    Knob deEsserIntensity;
    juce::ComboBox deEsserModeCombo;
    juce::ComboBox compStyleCombo;

    Knob compThreshold;
    Knob compRatio;
    Knob compAttack;
    Knob compRelease;
    Knob compKnee;
    Knob compMakeup;
    juce::ToggleButton autoMakeupToggle;
    LabeledControl deEsserModeControl;
    LabeledControl compStyleControl;
    LabeledControl autoMakeupControl;

    Knob levelerTarget;
    Knob levelerMaxGain;

    Knob limiterCeiling;
    Knob limiterRelease;
    Knob limiterLookahead;

    LevelMeter gateMeter;
    LevelMeter deEsserMeter;
    LevelMeter compMeter;
    LevelMeter limiterMeter;

    CompCurveView curveView;

private:
    JUCE_DECLARE_NON_COPYABLE (DynamicsPage)
};

} // namespace tvp::ui
