#pragma once

#include "ui/EqCurveEditor.h"
#include "ui/Knob.h"
#include "ui/LabeledControl.h"
#include "ui/Page.h"
#include "ui/Section.h"

#include <vector>

namespace tvp::ui
{

// The equaliser page: the ten bands on the response curve over the processed
// spectrum, a card with the controls of the selected band, the high-pass, and an
// undo history of the equaliser states this page recorded. A change of the equaliser
// made elsewhere starts a new history, so undo never reaches behind it.
class EqPage : public Page
{
public:
    static constexpr int maxUndoStates = 100;

    explicit EqPage (AppState& appState);

    void tick() override;
    void refresh() override;
    void paramsChanged() override;
    int layoutContent (int width) override;

    // Clamped to 0..9; the band card's controls follow the band.
    void selectBand (int band);
    // Appends the current equaliser state unless it equals the state at the cursor;
    // drops whatever redo could have reached.
    void pushUndoSnapshot();
    void undoClicked();
    void redoClicked();
    // Back to the factory equaliser; the high-pass stays.
    void resetEqClicked();

    // The filter-type combo's accessors: choosing a type switches the band on.
    void setBandType (ChainParams& params, int index) const;
    int bandTypeIndex (const ChainParams& params) const;

    EqCurveEditor editor;
    Section eqCard;
    Section bandCard;
    Section highPassCard;
    juce::ComboBox filterTypeCombo;
    juce::ComboBox slopeCombo;
    juce::ToggleButton bandToggle { "Aktiv" };
    juce::ToggleButton spectrumToggle;
    LabeledControl filterTypeControl;
    LabeledControl bandControl;
    LabeledControl slopeControl;
    Knob bandFreqKnob;
    Knob bandGainKnob;
    Knob bandQKnob;
    Knob highPassFreqKnob;
    juce::TextButton undoButton;
    juce::TextButton redoButton;
    juce::TextButton resetButton;

    std::vector<EqParams> undoHistory;   // oldest first
    int undoCursor = -1;
    int selectedBand = 0;

private:
    EqBand& band (ChainParams& params) const { return params.eq.bands[(size_t) selectedBand]; }
    const EqBand& band (const ChainParams& params) const { return params.eq.bands[(size_t) selectedBand]; }
    void applyHistoryEntry();
    void startNewHistory();

    JUCE_DECLARE_NON_COPYABLE (EqPage)
};

} // namespace tvp::ui
