#pragma once

#include "engine/dsp/CalibrationAnalysis.h"
#include "ui/DesktopAccess.h"
#include "ui/LevelMeter.h"
#include "ui/Page.h"

#include <memory>
#include <vector>

namespace tvp::ui
{

// The guided calibration: three raw takes of the microphone (silence, reading aloud,
// loud speech), their analysis, and the result as an A/B comparison of the reading take
// before and after, with quick tweaks, applying and saving.
class CalibrationPage : public Page
{
public:
    static constexpr int numTweaks = 6;

    explicit CalibrationPage (AppState& appState);

    // 0 introduction, 1 to 3 the takes, 4 analysis posted, 5 result.
    void setPhase (int phase);
    void tick() override;
    int layoutContent (int width) override;

    void runAnalysis();
    void showResult();
    // Renders the reading take with the tweaked suggestion and loads both into the A/B
    // player, A brought to B's loudness; keeps playing where it was.
    void renderPreview();

    void startClicked();
    void cancelClicked();
    // A (0, unprocessed) or B (1, processed) in a loop.
    void playClicked (int mode);
    void applyClicked();
    void saveClicked();
    void fineTuneClicked();
    void recalibrateClicked();
    void tweakClicked (int kind);

    // The name a saved calibration gets for this input device.
    static juce::String presetNameFor (const juce::String& inputDevice);

    std::unique_ptr<DesktopAccess> desktop = std::make_unique<DesktopAccess>();

    int phase = 0;
    std::vector<float> noiseTake, voiceTake, loudTake;
    CalibrationResult result;
    ChainParams tunedParams;

    juce::Label titleLabel, textLabel, readingLabel, resultLabel;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    juce::TextButton startButton, cancelButton, aButton, bButton, stopButton, applyButton, saveButton, fineTuneButton,
        recalibrateButton;
    juce::OwnedArray<juce::TextButton> tweakButtons;
    LevelMeter meter;
    // "Wiedergabe über: …" beside the A/B buttons once they played
    juce::Label playbackOutputLabel;

private:
    AudioEngine* engine() const;
    // Hands the result, with the tweaked suggestion, to the model.
    void apply();

    JUCE_DECLARE_NON_COPYABLE (CalibrationPage)
};

} // namespace tvp::ui
