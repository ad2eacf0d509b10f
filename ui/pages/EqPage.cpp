/*
 * Builds and runs the equaliser page. One set of band controls edits whichever band is selected,
 * because their accessors index the bands with selectedBand at call time. The curve editor reports
 * band selection and edits back through callbacks. Knob drag ends, type choices, editor edits and
 * the reset each push an equaliser snapshot onto a capped history. undoCursor marks the current
 * entry. paramsChanged throws the history away when the equaliser was changed from another origin
 * and no longer matches the cursor.
 */
#include "ui/pages/EqPage.h"

#include "engine/params/FactoryPresets.h"

namespace tvp::ui
{

namespace
{
// Types 0 to 2 have a gain. For any other type, refresh disables the gain knob.
bool typeHasGain (int type) noexcept { return type >= 0 && type <= 2; }   // bell and shelves
} // namespace

EqPage::EqPage (AppState& state)
    : Page (state),
      editor (state, &analyser),
      eqCard ("Parametrischer Equalizer",
              juce::String::fromUTF8 ("Punkte ziehen: Frequenz/Gain · Mausrad: Bandbreite (Q) · Doppelklick: Band an/aus · "
                                      "Rechtsklick: Filtertyp"),
              true),
      bandCard ("Band 1", {}, false),
      highPassCard ("Hochpass", juce::String::fromUTF8 ("Entfernt Trittschall, Rumpeln und Pop-Bässe unterhalb der Stimme."), true),
      spectrumToggle ("Spektrum zeigen"),
      filterTypeControl ("Filtertyp", &filterTypeCombo),
      bandControl ("Band", &bandToggle),
      slopeControl ("Flankensteilheit", &slopeCombo),
      bandFreqKnob ("Frequenz", 20.0, 20000.0, 1.0, {}, 1000.0, 0, true),
      bandGainKnob ("Gain", -18.0, 18.0, 0.1, " dB", 0.0, 1, false),
      bandQKnob ("Q", 0.1, 18.0, 0.01, {}, 1.0, 2, false),
      highPassFreqKnob ("Frequenz", 20.0, 400.0, 1.0, {}, 100.0, 0, true),
      undoButton (juce::String::fromUTF8 ("Rückgängig")),
      redoButton ("Wiederherstellen"),
      resetButton (juce::String::fromUTF8 ("EQ zurücksetzen"))
{
    editor.showSpectrum = true;
    editor.selectedBand = 0;
    editor.editOrigin = this;

    for (auto* card : { &eqCard, &bandCard, &highPassCard })
        content.addAndMakeVisible (card);

    for (auto* c : std::initializer_list<juce::Component*> { &editor, &spectrumToggle, &undoButton, &redoButton, &resetButton })
        eqCard.addAndMakeVisible (c);

    bandCard.addItem (&bandControl, 90);
    bandCard.addItem (&filterTypeControl, 190);
    bandCard.addItem (&bandFreqKnob, 96);
    bandCard.addItem (&bandGainKnob, 96);
    bandCard.addItem (&bandQKnob, 96);
    highPassCard.addItem (&highPassFreqKnob, 96);
    highPassCard.addItem (&slopeControl, 170);

    bindings.bindToggle (eqCard.enableToggle, [] (ChainParams& p) -> bool& { return p.eq.enabled; });
    // These lambdas read selectedBand when called, so after selectBand and syncAll the same
    // controls edit the new band.
    bindings.bindToggle (bandToggle, [this] (ChainParams& p) -> bool& { return band (p).enabled; });
    filterTypeCombo.addItemList (eqFilterTypeNames(), 1);
    bindings.bindCombo (filterTypeCombo,
                        [this] (const ChainParams& p) { return bandTypeIndex (p); },
                        [this] (ChainParams& p, int index) { setBandType (p, index); });
    bindings.bindSlider (bandFreqKnob.slider, [this] (ChainParams& p) -> float& { return band (p).freq; });
    bindings.bindSlider (bandGainKnob.slider, [this] (ChainParams& p) -> float& { return band (p).gainDb; });
    bindings.bindSlider (bandQKnob.slider, [this] (ChainParams& p) -> float& { return band (p).q; });
    bindings.bindToggle (highPassCard.enableToggle, [] (ChainParams& p) -> bool& { return p.highPass.enabled; });
    bindings.bindSlider (highPassFreqKnob.slider, [] (ChainParams& p) -> float& { return p.highPass.freq; });
    slopeCombo.addItem ("12 dB/Oktave", 1);
    slopeCombo.addItem ("24 dB/Oktave", 2);
    // The stored slope is 1 or 2, and the combo index is one less: 0 or 1.
    bindings.bindCombo (slopeCombo,
                        [] (const ChainParams& p) { return p.highPass.slope - 1; },
                        [] (ChainParams& p, int index) { p.highPass.slope = index + 1; });

    // A knob gesture is one history step, recorded when it ends (a double-click
    // reset counts as a gesture too).
    for (auto* knob : { &bandFreqKnob, &bandGainKnob, &bandQKnob })
        knob->slider.onDragEnd = [this] { pushUndoSnapshot(); };

    // the binding stores the type first, then the result is recorded
    filterTypeCombo.onChange = [this, store = filterTypeCombo.onChange]
    {
        // store holds the handler that bindCombo installed just above. This wrapper has to come
        // after that binding, or store would be empty and calling it would throw.
        store();
        pushUndoSnapshot();
    };

    editor.onBandSelected = [this] (int b) { selectBand (b); };
    editor.onChange = [this] { pushUndoSnapshot(); };

    spectrumToggle.setClickingTogglesState (true);
    spectrumToggle.setToggleState (true, juce::dontSendNotification);
    spectrumToggle.onClick = [this]
    {
        editor.showSpectrum = spectrumToggle.getToggleState();
        editor.repaint();
    };
    undoButton.onClick = [this] { undoClicked(); };
    redoButton.onClick = [this] { redoClicked(); };
    resetButton.onClick = [this] { resetEqClicked(); };

    // The history starts with the current equaliser at cursor 0, so undo stays disabled until a
    // first edit.
    pushUndoSnapshot();

    selectedBand = 0;
    editor.selectedBand = 0;
    bindings.syncAll();
    refresh();
}

void EqPage::setBandType (ChainParams& params, int index) const
{
    band (params).type = index;
    band (params).enabled = true;
}

int EqPage::bandTypeIndex (const ChainParams& params) const
{
    return band (params).type;
}

void EqPage::selectBand (int newBand)
{
    // An out-of-range index such as 12 selects band 9, and -1 selects band 0.
    selectedBand = juce::jlimit (0, EqParams::numBands - 1, newBand);
    editor.selectedBand = selectedBand;
    // syncAll reloads the band controls from the newly selected band.
    bindings.syncAll();
    refresh();
}

void EqPage::pushUndoSnapshot()
{
    const auto& current = appState->params.eq;
    // An unchanged state, such as a drag that ended where it started, adds no step.
    if (undoCursor >= 0 && current == undoHistory[(size_t) undoCursor])
        return;

    // Anything past the cursor is dropped: with 5 entries and the cursor at 2, the history shrinks
    // to 3 and then gets the new fourth entry.
    undoHistory.resize ((size_t) (undoCursor + 1));
    undoHistory.push_back (current);
    // Past 100 entries the oldest one is removed, and the cursor below ends on the newest entry.
    if (undoHistory.size() > (size_t) maxUndoStates)
        undoHistory.erase (undoHistory.begin());

    undoCursor = (int) undoHistory.size() - 1;
    refresh();
}

void EqPage::applyHistoryEntry()
{
    const auto entry = undoHistory[(size_t) undoCursor];
    // Passing this as the origin makes paramsChanged keep the history for this change.
    appState->updateParams ([entry] (ChainParams& p) { p.eq = entry; }, this);
}

void EqPage::startNewHistory()
{
    undoHistory.clear();
    undoCursor = -1;
    pushUndoSnapshot();
}

void EqPage::paramsChanged()
{
    // Undo is for this page's own edits: after a preset, the calibration, a restore, an
    // app rule, a microphone's profile or another page changed the equaliser, returning
    // to a state from before would silently throw that change away.
    if (appState->editOrigin != this && undoCursor >= 0 && ! (appState->params.eq == undoHistory[(size_t) undoCursor]))
        startNewHistory();
    Page::paramsChanged();
}

void EqPage::undoClicked()
{
    // Cursor 0 is the oldest entry, so there is nothing earlier to go back to.
    if (undoCursor <= 0)
        return;
    --undoCursor;
    applyHistoryEntry();
    refresh();
}

void EqPage::redoClicked()
{
    if (undoCursor + 1 >= (int) undoHistory.size())
        return;
    ++undoCursor;
    applyHistoryEntry();
    refresh();
}

void EqPage::resetEqClicked()
{
    // Only the eq part of the default params is copied, so the high-pass and the rest of the chain
    // stay as they are.
    const auto factory = defaultParamsWithEq().eq;
    appState->updateParams ([factory] (ChainParams& p) { p.eq = factory; }, this);
    // Recording after the reset makes the reset itself undoable.
    pushUndoSnapshot();
}

void EqPage::refresh()
{
    bandGainKnob.setEnabled (typeHasGain (band (appState->params).type));
    undoButton.setEnabled (undoCursor > 0);
    redoButton.setEnabled (undoCursor + 1 < (int) undoHistory.size());

    // the card names the band its controls edit
    const auto title = "Band " + juce::String (selectedBand + 1);
    // The title and a repaint are updated only when the selected band actually changed.
    if (bandCard.title != title)
    {
        bandCard.title = title;
        bandCard.repaint();
    }
    editor.repaint();
}

void EqPage::tick()
{
    // While the spectrum is hidden, the analyser is not fed at all.
    if (! editor.showSpectrum || appState->engine == nullptr)
        return;
    analyser.update (*appState->engine);
    editor.repaint();
}

int EqPage::layoutContent (int width)
{
    constexpr int cardHeight = 508;
    eqCard.setBounds (20, 20, width - 40, cardHeight);

    // Inside the card's content area the editor gets up to 380 px, then up to 12 px of gap and up
    // to 32 px for the button row. Each part takes only what is left, so a short area never
    // overlaps.
    const auto box = eqCard.contentArea();
    int y = box.getY();
    int rest = box.getHeight();
    const int editorHeight = std::min (rest, 380);
    editor.setBounds (box.getX(), y, box.getWidth(), editorHeight);
    y += editorHeight;
    rest -= editorHeight;

    const int gap = std::min (rest, 12);
    y += gap;
    rest -= gap;
    const int rowHeight = std::min (rest, 32);

    int x = box.getX();
    int widthLeft = box.getWidth();
    auto place = [&] (juce::Component& c, int wanted, int gapAfter)
    {
        // Each control takes its wanted width or whatever is left. With 600 px the reset button
        // gets 600 - 190 - 138 - 158 = 114 instead of 160.
        const int w = std::min (widthLeft, wanted);
        c.setBounds (x, y, w, rowHeight);
        x += w;
        widthLeft -= w;
        const int g = std::min (widthLeft, gapAfter);
        x += g;
        widthLeft -= g;
    };
    place (spectrumToggle, 190, 0);
    place (undoButton, 130, 8);
    place (redoButton, 150, 8);
    place (resetButton, 160, 0);

    // The band and high-pass cards start in a grid 16 px under the equaliser card, at y = 20 + 508
    // + 16 = 544.
    return layoutSectionGrid ({ &bandCard, &highPassCard }, width, 20 + cardHeight + 16);
}

} // namespace tvp::ui
