#pragma once

#include "ui/Knob.h"
#include "ui/LabeledControl.h"
#include "ui/LevelMeter.h"
#include "ui/Page.h"
#include "ui/Section.h"
#include "ui/SpectrumView.h"

#include <functional>

namespace tvp::ui
{

// The noise-and-tone page: strength and engine of the noise suppression with a text on
// what actually runs, the hum filter, the studio enhancer, the suppressor's reduction
// and the spectrum before and after processing.
class EnhancePage : public Page
{
public:
    using Mutator = std::function<void (ChainParams&)>;

    explicit EnhancePage (AppState& appState);

    void tick() override;
    void refresh() override;
    int layoutContent (int width) override;

    void noiseLevelClicked (int level);
    void noiseEngineChosen();
    void humHarmonicsChanged();

    static Mutator setNoiseLevel (int level);
    // Item id 1 is RNNoise, any other id the classic filter.
    static Mutator setNoiseEngine (int id);
    static Mutator setHumHarmonics (double value);

    // What the noise text says for the effective level and engine, with the input's
    // sample rate (0 while no input is open), and in which colour.
    struct NoiseStatus
    {
        juce::String text;
        juce::uint32 colour;
    };
    static NoiseStatus noiseStatus (int level, bool rnnoiseChosen, double inputSampleRate);
    static juce::String statusLines();

    Section noiseCard;
    Section humCard;
    Section enhancerCard;
    Section statusCard;
    juce::OwnedArray<juce::TextButton> levelButtons;
    juce::ComboBox engineCombo;
    juce::Label noiseText;
    juce::Label statusText;
    LevelMeter reductionMeter;
    juce::ComboBox mainsCombo;
    juce::ComboBox saturationCombo;
    LabeledControl mainsControl;
    LabeledControl saturationControl;
    Knob harmonicsKnob;
    Knob presenceKnob;
    Knob warmthKnob;
    Knob bassKnob;
    Knob airKnob;
    Knob exciterKnob;
    Knob saturationKnob;
    SpectrumView spectrumView;

private:
    JUCE_DECLARE_NON_COPYABLE (EnhancePage)
};

} // namespace tvp::ui
