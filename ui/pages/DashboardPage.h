#pragma once

#include "ui/ActivationMeter.h"
#include "ui/Knob.h"
#include "ui/LevelMeter.h"
#include "ui/Page.h"
#include "ui/PresetListCache.h"
#include "ui/SpectrumView.h"
#include "ui/StatusTile.h"

#include "engine/dsp/Diagnostics.h"

#include <memory>
#include <vector>

namespace tvp
{
struct EngineStatus;
}

namespace tvp::ui
{

// The first page: the live voice path at a glance (meters, spectrum, status tiles,
// diagnostics) and the few controls most users need (calibration, preset, mute,
// monitoring, voice activation, noise suppression, the eight macro knobs).
class DashboardPage : public Page
{
public:
    explicit DashboardPage (AppState& appState);

    void tick() override;
    void refresh() override;
    int layoutContent (int width) override;
    void audioSetupChanged() override;

    // The tile texts and colours for a status snapshot (the dynamic tiles only).
    void updateTiles (const EngineStatus& status);

    // Where the activation meter draws the threshold: the one the engine runs, with
    // the macros applied.
    float shownThresholdDb() const;
    // Stores the threshold that makes the engine run `shownDb`.
    void thresholdDragged (float shownDb);

    LevelMeter inputMeter { "Eingang", 0 };
    LevelMeter outputMeter { "Ausgang", 0 };
    LevelMeter gateMeter { "Gate", 1 };
    LevelMeter deEssMeter { "De-Ess", 1 };
    LevelMeter compMeter { "Komp.", 1 };
    LevelMeter limitMeter { "Limit", 1 };
    SpectrumView spectrumView;
    StatusTile micTile { "Mikrofon" };
    StatusTile cableTile { "Virtuelles Mikrofon" };
    StatusTile latencyTile { "Latenz (gemessen/berechnet)" };
    StatusTile loadTile { "Audio-Auslastung" };
    StatusTile noiseTile { "Rauschboden" };
    StatusTile presetTile { "Aktives Preset" };
    StatusTile voiceTile { juce::String::fromUTF8 ("Sprachaktivität") };
    StatusTile dropoutTile { "Aussetzer" };
    juce::TextButton calibrateButton { "Auto-Kalibrierung starten" };
    juce::TextButton muteButton { "Mikrofon stumm" };
    juce::TextButton monitorButton { juce::String::fromUTF8 ("Mithören") };
    juce::ComboBox presetCombo;
    juce::Label knobsTitle;
    juce::Label diagnosticsTitle;
    juce::Label activationTitle;
    juce::Label activationHint;
    juce::ToggleButton voiceActivationToggle { "Sprachaktivierung (unter der Schwelle komplett stumm)" };
    ActivationMeter activationMeter;
    juce::ComboBox noiseModeCombo;
    std::vector<std::unique_ptr<Knob>> macroKnobs;
    juce::TextEditor diagnosticsBox;
    juce::String lastDiagnostics;
    int lastClipCount = 0;
    int lastUnderrunCount = 0;
    int clipHold = 0;
    int underrunHold = 0;
    int voiceHold = 0;
    float voiceLevelDb = -90.0f;

    PresetListCache presets;
    std::vector<float> shownProcessed, shownRaw;   // the spectra last drawn
    int shownPresetReads = -1;      // the list and name the preset box was built from
    juce::String shownPresetName;

    // Below this content width the top row and the activation row each take two rows.
    static constexpr int compactWidth = 860;

private:
    void presetChosen();
    void noiseModeChanged();
    void macroKnobsChanged();
    void refreshPresetBox();

    JUCE_DECLARE_NON_COPYABLE (DashboardPage)
};

// The noise-mode box's item id for the parameters: 1 off, 2..4 neural, 5..7 spectral.
int noiseModeId (const ChainParams& p);

// The diagnostics box's text for these findings.
juce::String diagnosticsText (const std::vector<DiagnosticIssue>& issues);

} // namespace tvp::ui
