/*
 * Shows the live state of the voice chain and lets the user steer it: the constructor puts meters,
 * a spectrum, status tiles, buttons, a voice-activation section, a noise-mode box, macro knobs and
 * a diagnostics box into `content`, and wires their callbacks to push changes into `appState`.
 * `refresh()` copies the stored parameters back into the controls without notifications, so
 * showing a value never fires the callback that would write it again. `tick()` polls the engine's
 * meters and status, drives meters and tiles through `updateTiles()` and rebuilds the diagnosis
 * text. The hold counters `voiceHold`, `clipHold` and `underrunHold` are counted down once per
 * tick, so a short event stays visible for several ticks. `layoutContent()` places everything at
 * fixed pixel positions and returns the height the content needs.
 */
#include "ui/pages/DashboardPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/params/Macros.h"
#include "ui/CountText.h"
#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
    // Converts a linear amplitude to dB with a floor of -120; zero or negative input never reaches
    // log10. Example: 0.5 gives about -6.02, while 1e-7 would give -140 and is clamped to -120.
    float toDb (float x)
    {
        return x > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (x)) : -120.0f;
    }

    // Example: 48000 / 1000.0 gives "48.0".
    juce::String oneDecimal (double v)
    {
        return juce::String (v, 1);
    }

    // good below `warnAt`, warning below `errorAt`, else error; not a number is an error
    juce::Colour byLimits (double v, double warnAt, double errorAt)
    {
        // Example with the latency limits 30 and 60: 25 is good, 45 is a warning, 75 is an error.
        if (v < warnAt)
            return juce::Colour (Palette::good);
        if (v < errorAt)
            return juce::Colour (Palette::warning);
        return juce::Colour (Palette::error);
    }

    // The pointer to member lets one table both write knob values into MacroParams and read them
    // back in refresh(); entry i belongs to the knob at index i of `macroKnobs`.
    struct MacroKnobSpec
    {
        const char* caption;
        float MacroParams::* member;
        const char* tooltip;
    };

    // The order here sets the order of the knobs on screen and their index, which the constructor,
    // macroKnobsChanged() and refresh() all rely on.
    const MacroKnobSpec macroKnobSpecs[] {
        { "Wärme", &MacroParams::warmth, "Mehr Grundton und sanfte Sättigung" },
        { "Bass", &MacroParams::bass, "Tiefen-Shelf und tiefer liegender Hochpass" },
        { "Klarheit", &MacroParams::clarity, "Weniger Mulm, mehr Brillanz und Obertöne" },
        { "Präsenz", &MacroParams::presence, "Präsenzband um 4 kHz, De-Esser greift mit" },
        { "Kompression", &MacroParams::compression, "Threshold, Ratio und Makeup gemeinsam" },
        { "Rauschunterdr.", &MacroParams::noise, "Stufe der Rauschunterdrückung und Gate-Tiefe" },
        { "Natürlichkeit", &MacroParams::naturalness, "Höher = insgesamt zurückhaltendere Bearbeitung" },
        { "Ausgang", &MacroParams::output, "Lautstärke des virtuellen Mikrofons (Limiter schützt weiter)" },
    };

    // Sets the text without sending a change notification and gives the label the 17-point
    // section-title font.
    void setTitleFont (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (makeFont (17.0f, true));
    }
}

// Maps the noise settings to the ids of `noiseModeCombo`: level 0 is 1 (off) whatever the engine,
// engine 1 gives level + 1 and any other engine gives level + 4. Example: engine 0 at level 2
// gives 6. It is the inverse of noiseModeChanged().
int noiseModeId (const ChainParams& p)
{
    if (p.noise.level == 0)
        return 1;
    return p.noise.engine == 1 ? p.noise.level + 1 : p.noise.level + 4;
}

// One entry per issue: severity 2 is labelled as an error, 1 as a warning, anything else as a
// hint, with the title on one line and the text indented on the next.
juce::String diagnosticsText (const std::vector<DiagnosticIssue>& issues)
{
    if (issues.empty())
        return juce::String::fromUTF8 ("Alles in Ordnung – keine Probleme erkannt.");

    juce::String text;
    for (const auto& issue : issues)
    {
        text << (issue.severity == 2 ? "FEHLER  " : issue.severity == 1 ? "WARNUNG  " : "HINWEIS  ")
             << juce::String::fromUTF8 (issue.title.c_str()) << "\n    "
             << juce::String::fromUTF8 (issue.text.c_str()) << "\n";
    }
    return text;
}

DashboardPage::DashboardPage (AppState& state)
    : Page (state)
{
    // The view draws from this page's analyser, which tick() updates.
    spectrumView.analyser = &analyser;
    spectrumView.showRaw = true;

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &inputMeter, &outputMeter, &gateMeter, &deEssMeter, &compMeter, &limitMeter, &spectrumView,
             &micTile, &cableTile, &latencyTile, &loadTile, &noiseTile, &presetTile, &voiceTile, &dropoutTile,
             &calibrateButton, &muteButton, &monitorButton, &presetCombo, &knobsTitle, &diagnosticsTitle,
             &diagnosticsBox })
        content.addAndMakeVisible (c);

    calibrateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));
    // Leaves navigation to the owner through `onNavigate`; when it is unset the click does
    // nothing.
    calibrateButton.onClick = [this]
    {
        if (onNavigate)
            onNavigate (2);
    };

    // With clicking toggling the state, JUCE flips the toggle before onClick runs, so the callback
    // reads the new state.
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::error));
    muteButton.onClick = [this] { appState->setMuted (muteButton.getToggleState()); };

    monitorButton.setClickingTogglesState (true);
    monitorButton.onClick = [this] { appState->setMonitoring (monitorButton.getToggleState()); };
    monitorButton.setTooltip (juce::String::fromUTF8 (
        "Eigene Stimme über das Monitoring-Gerät mithören (Kopfhörer verwenden!)"));

    presetCombo.setTextWhenNothingSelected (juce::String::fromUTF8 ("Preset wählen ..."));
    presetCombo.onChange = [this] { presetChosen(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &activationTitle, &activationHint, &voiceActivationToggle, &activationMeter, &noiseModeCombo })
        content.addAndMakeVisible (c);

    setTitleFont (activationTitle, juce::String::fromUTF8 ("Mikrofon-Aktivierung & Rauschunterdrückung"));
    activationHint.setText (juce::String::fromUTF8 (
                                "Ziehe den weißen Regler knapp über den Pegel, den Tastatur und Hintergrund erreichen, "
                                "aber unter deine normale Sprechlautstärke. Kurze Klicks öffnen das Mikro nicht."),
                            juce::dontSendNotification);
    activationHint.setFont (makeFont (13.0f, false));
    activationHint.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    activationHint.setJustificationType (juce::Justification::topLeft);
    activationHint.setMinimumHorizontalScale (1.0f);

    // Both states leave the gate enabled: on selects mode 1 with a 90 dB range, off selects mode 0
    // and caps the range at 18 dB (90 becomes 18, 12 stays 12).
    voiceActivationToggle.onClick = [this]
    {
        const bool on = voiceActivationToggle.getToggleState();
        appState->updateParams ([on] (ChainParams& p)
        {
            p.gate.enabled = true;
            p.gate.mode = on ? 1 : 0;
            p.gate.rangeDb = on ? 90.0f : std::min (p.gate.rangeDb, 18.0f);
        });
    };

    // A drag reports the threshold as displayed, which includes the macros' shift;
    // thresholdDragged() converts it to the stored value.
    activationMeter.onThresholdChange = [this] (float db) { thresholdDragged (db); };

    // The ids 1 to 7 must match what noiseModeId() returns and what noiseModeChanged() decodes.
    noiseModeCombo.addItem (juce::String::fromUTF8 ("Rauschunterdrückung: Aus"), 1);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("KI · Leicht"), 2);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("KI · Ausgeglichen"), 3);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("KI · Stark (maximal)"), 4);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("Klassisch · Leicht"), 5);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("Klassisch · Ausgeglichen"), 6);
    noiseModeCombo.addItem (juce::String::fromUTF8 ("Klassisch · Stark"), 7);
    noiseModeCombo.onChange = [this] { noiseModeChanged(); };

    setTitleFont (knobsTitle, "Smarte Klangregler");
    setTitleFont (diagnosticsTitle, "Diagnose");

    diagnosticsBox.setMultiLine (true, true);
    diagnosticsBox.setReadOnly (true);
    diagnosticsBox.setCaretVisible (false);
    diagnosticsBox.setFont (makeFont (14.0f, false));

    // Each knob runs from 0 to 100 in steps of 1, and an alt double-click resets it to 50; any
    // change rebuilds the whole macro set.
    for (const auto& spec : macroKnobSpecs)
    {
        auto knob = std::make_unique<Knob> (juce::String::fromUTF8 (spec.caption), 0.0, 100.0, 1.0, juce::String(),
                                            0.0, 0, false);
        knob->slider.setDoubleClickReturnValue (true, 50.0, juce::ModifierKeys::altModifier);
        knob->slider.onValueChange = [this] { macroKnobsChanged(); };
        content.addAndMakeVisible (*knob);
        macroKnobs.push_back (std::move (knob));
    }
    for (size_t i = 0; i < macroKnobs.size(); ++i)
        macroKnobs[i]->slider.setTooltip (juce::String::fromUTF8 (macroKnobSpecs[i].tooltip));

    // Runs after all callbacks are wired so the controls start with the current parameters;
    // refresh() sets them without notifications, so no callback fires here.
    refresh();
}

void DashboardPage::presetChosen()
{
    // Id 0 (nothing chosen, or only the name shown as text) gives -1, which the range check
    // rejects, as it does an index beyond a list that has shrunk.
    const int index = presetCombo.getSelectedId() - 1;
    // Read anew: the choice picks a preset by its position in the list as it is now.
    const auto& list = presets.reload();
    if (index >= 0 && index < list.size())
        appState->applyPreset (list.getReference (index));
}

void DashboardPage::noiseModeChanged()
{
    const int id = noiseModeCombo.getSelectedId();
    // Id 0 occurs when nothing is selected; no parameters are changed then.
    if (id <= 0)
        return;
    appState->updateParams ([id] (ChainParams& p)
    {
        // "Off" only sets the level to 0 and keeps the chosen engine. Example for the others: id 3
        // gives engine 1 at level 2, and id 6 gives engine 0 at level 2.
        if (id == 1)
        {
            p.noise.level = 0;
        }
        else if (id <= 4)
        {
            p.noise.engine = 1;
            p.noise.level = id - 1;
        }
        else
        {
            p.noise.engine = 0;
            p.noise.level = id - 4;
        }
    });
}

void DashboardPage::macroKnobsChanged()
{
    // Fills each field named in the table from the knob at the same index and hands all macros
    // over in one call.
    MacroParams macros;
    for (size_t i = 0; i < macroKnobs.size(); ++i)
        macros.*(macroKnobSpecs[i].member) = (float) macroKnobs[i]->slider.getValue();
    appState->setMacros (macros);
}

float DashboardPage::shownThresholdDb() const
{
    // The effective value, with macros applied, is what the activation meter shows and what the
    // user drags.
    return appState->effectiveParams().gate.thresholdDb;
}

void DashboardPage::thresholdDragged (float shownDb)
{
    // The noise macro moves the threshold the engine runs by a fixed amount; measured
    // at a threshold far from both ends of the range so that no clamp hides it.
    auto probe = appState->params;
    probe.gate.thresholdDb = -45.0f;
    // Example: if the macros lower the threshold by 6 dB, the probe comes out at -51 and the shift
    // is -6; dragging to -40 stores -34, which the macros turn back into the -40 shown. The copy
    // in `probe` leaves the real parameters untouched.
    const float shift = applyMacros (probe, probe.macros).gate.thresholdDb + 45.0f;
    const float stored = shownDb - shift;
    appState->updateParams ([stored] (ChainParams& p) { p.gate.thresholdDb = stored; });
}

void DashboardPage::refresh()
{
    // Reads the stored parameters, not the effective ones, since the controls edit the stored
    // values.
    const auto& p = appState->params;

    for (size_t i = 0; i < macroKnobs.size(); ++i)
    {
        auto& slider = macroKnobs[i]->slider;
        // A knob the user is dragging is skipped so the refresh does not fight the mouse.
        if (! slider.isMouseButtonDown())
            slider.setValue (p.macros.*(macroKnobSpecs[i].member), juce::dontSendNotification);
    }

    voiceActivationToggle.setToggleState (p.gate.enabled && p.gate.mode == 1, juce::dontSendNotification);
    noiseModeCombo.setSelectedId (noiseModeId (p), juce::dontSendNotification);

    refreshPresetBox();

    const bool muted = p.input.mute;
    muteButton.setToggleState (muted, juce::dontSendNotification);
    // The text is set only when it differs, so an unchanged button is not touched on every
    // refresh.
    const auto muteText = muted ? juce::String ("Stumm geschaltet") : juce::String ("Mikrofon stumm");
    if (muteButton.getButtonText() != muteText)
        muteButton.setButtonText (muteText);
}

void DashboardPage::refreshPresetBox()
{
    // Rebuilt only when the list or the name changed: a knob drag leaves the box alone.
    const auto& list = presets.get();
    if (presets.reads == shownPresetReads && appState->presetName == shownPresetName)
        return;
    shownPresetReads = presets.reads;
    shownPresetName = appState->presetName;

    presetCombo.clear (juce::dontSendNotification);
    for (int i = 0; i < list.size(); ++i)
    {
        presetCombo.addItem (list.getReference (i).name, i + 1);
        if (list.getReference (i).name == appState->presetName)
            presetCombo.setSelectedId (i + 1, juce::dontSendNotification);
    }
    // When no entry matches the current name, the name is shown as text with id 0, which
    // presetChosen() ignores.
    if (presetCombo.getSelectedId() == 0)
        presetCombo.setText (appState->presetName, juce::dontSendNotification);
}

void DashboardPage::audioSetupChanged()
{
    // Updates meters, tiles and diagnosis at once after a device change.
    tick();
}

void DashboardPage::updateTiles (const EngineStatus& s)
{
    // Dereferences the engine without a check; tick(), the only caller shown, returns first when
    // the engine is null.
    auto& engine = *appState->engine;
    auto& m = engine.meters();

    if (s.inputOpen)
    {
        // Only the part before the first '(' is shown: "Mikrofon (USB Audio)" becomes "Mikrofon",
        // and 48000 Hz becomes "48.0 kHz".
        auto name = s.inputName;
        if (const int bracket = name.indexOfChar ('('); bracket >= 0)
            name = name.substring (0, bracket);
        micTile.setValue (name.trim() + "\n" + oneDecimal (s.sampleRate / 1000.0) + juce::String::fromUTF8 (" kHz · ")
                              + countText (s.inputChannels, "Kanal", "Kanäle"),
                          juce::Colour (Palette::good));
    }
    else if (s.inputLost)
    {
        micTile.setValue (juce::String::fromUTF8 ("Verbindung verloren – warte auf Gerät"), juce::Colour (Palette::error));
    }
    else
    {
        // with the voice routed, say why: what the device type lists and why none was taken
        const auto why = engine.isCableRouting() ? appState->noMicrophoneReason() : juce::String();
        micTile.setValue (why.isEmpty() ? juce::String ("Kein Mikrofon aktiv") : "Kein Mikrofon aktiv\n" + why,
                          juce::Colour (Palette::error));
    }
    // The tooltip carries the reason only in the case where the text above also shows it: input
    // neither open nor lost, with the voice routed to the cable.
    micTile.setTooltip (s.inputOpen || s.inputLost || ! engine.isCableRouting() ? juce::String()
                                                                                 : appState->noMicrophoneReason());

    if (! s.cableInstalled)
        cableTile.setValue ("VB-CABLE nicht installiert", juce::Colour (Palette::error));
    else if (engine.isCableRouting() && s.cableOpen)
        cableTile.setValue ("Aktiv: \"CABLE Output\"", juce::Colour (Palette::good));
    else
        cableTile.setValue ("Nicht verbunden", juce::Colour (Palette::warning));

    // A closed input has no latency: its last figure would colour the tile wrongly.
    if (s.inputOpen)
        latencyTile.setValue (oneDecimal (s.latencyMs) + juce::String::fromUTF8 (" ms (Mikrofon → virtuelles Mikrofon)"),
                              byLimits (s.latencyMs, 30.0, 60.0));
    else
        latencyTile.setValue (juce::String::fromUTF8 ("–"), juce::Colour (Palette::muted));

    // The load is a fraction of the time budget: 0.42 shows "42.0 %" as good, 0.6 as a warning and
    // 0.85 as an error.
    loadTile.setValue (oneDecimal (s.load * 100.0) + " % des Zeitbudgets", byLimits (s.load, 0.5, 0.8));

    presetTile.setValue (appState->presetName + (appState->modified ? juce::String::fromUTF8 (" (geändert)") : juce::String()),
                         juce::Colour (Palette::accent));

    const float noiseFloor = m.noiseFloorDb.load();
    // Example: -60 dBFS is good, -50 is a warning, -40 is an error.
    noiseTile.setValue (oneDecimal (noiseFloor) + " dBFS", byLimits (noiseFloor, -55.0, -45.0));

    if (m.voiceActive.load())
    {
        voiceTile.setValue ("Sprache erkannt", juce::Colour (Palette::good));
        // Voice keeps `voiceMeasured` true in the diagnosis for 10 ticks after it was last
        // detected.
        voiceHold = 10;
    }
    else
    {
        voiceTile.setValue ("Stille", juce::Colour (Palette::muted));
        voiceHold = std::max (voiceHold - 1, 0);
    }

    const int clips = m.clipCount.load();
    // Any change in the clip count, in either direction, restarts the hold of 90 ticks; underruns
    // hold for 150.
    if (clips != lastClipCount)
    {
        clipHold = 90;
        lastClipCount = clips;
    }
    if (s.underruns != lastUnderrunCount)
    {
        underrunHold = 150;
        lastUnderrunCount = s.underruns;
    }
    // Shows the total underrun count, coloured as a warning only while the hold runs.
    dropoutTile.setValue (countText (s.underruns, "Pufferunterlauf", "Pufferunterläufe"),
                          juce::Colour (underrunHold > 0 ? Palette::warning : Palette::good));
}

void DashboardPage::tick()
{
    if (appState->engine == nullptr)
        return;

    auto& engine = *appState->engine;
    auto& m = engine.meters();

    // The repaint below runs only when the processed or raw spectrum changed since the last one
    // shown.
    analyser.update (engine);
    // a spectrum at rest (no input, digital silence) is not redrawn
    if (analyser.processed != shownProcessed || analyser.raw != shownRaw)
    {
        shownProcessed = analyser.processed;
        shownRaw = analyser.raw;
        spectrumView.repaint();
    }

    // exchange(0) reads and resets the peak, so each tick sees the peak since the last one. The
    // voice level falls by 0.3 dB per tick unless a higher peak arrives: -20 followed by silence
    // gives -20.3, -20.6 and so on.
    const float peak = toDb (m.inputPeak.exchange (0.0f));
    voiceLevelDb = std::max (voiceLevelDb - 0.3f, peak);
    inputMeter.setLevels (toDb (m.inputRms.load()), peak);
    outputMeter.setLevels (toDb (m.outputRms.load()), toDb (m.outputPeak.exchange (0.0f)));
    gateMeter.setReduction (m.gateGainDb.load());

    // The meter shows the effective threshold and whether voice activation (gate enabled in mode
    // 1) is in use.
    const auto& gate = appState->params.gate;
    activationMeter.setState (m.gateLevelDb.load(), shownThresholdDb(), m.gateOpen.load(),
                              gate.enabled && gate.mode == 1);

    deEssMeter.setReduction (m.deEsserReductionDb.load());
    compMeter.setReduction (-m.compReductionDb.load());
    limitMeter.setReduction (m.limiterGainDb.load());

    const auto s = engine.getStatus();
    updateTiles (s);

    // The hold counters reach the diagnosis only as 0 or 1, so it sees whether a clip or an
    // underrun happened lately, not how many.
    const auto monitorDevice = appState->userSettings().getValue (settingsKeys::monitorDevice, {});
    DiagnosticsInput in;
    in.inputOpen = s.inputOpen;
    in.inputLost = s.inputLost;
    in.cableInstalled = s.cableInstalled;
    in.cableActive = engine.isCableRouting() && s.cableOpen;
    in.monitoringOn = engine.isMonitoring();
    in.monitorIsLoudspeaker = isLoudspeakerName (monitorDevice);
    in.monitorSameAsCable = monitorDevice.isNotEmpty() && monitorDevice == appState->cableDeviceName();
    in.voiceLevelDb = voiceLevelDb;
    in.noiseFloorDb = m.noiseFloorDb.load();
    in.calibratedNoiseFloorDb = appState->noiseFloor;
    in.voiceMeasured = voiceHold > 0;
    in.clipCount = clipHold > 0 ? 1u : 0u;
    in.underrunCount = underrunHold > 0 ? 1u : 0u;
    in.load = s.load;
    // A format error is assumed only when the input is closed and reports an error text.
    in.formatError = ! s.inputOpen && s.inputError.isNotEmpty();
    in.digitalSilence = s.silentInput;

    // Counted down after the diagnosis read them, so a hold started this tick in updateTiles()
    // lasts its full length.
    clipHold = std::max (clipHold - 1, 0);
    underrunHold = std::max (underrunHold - 1, 0);

    const auto text = diagnosticsText (diagnose (in));
    // The box is rewritten only when the diagnosis changed, not on every tick.
    if (text != lastDiagnostics)
    {
        lastDiagnostics = text;
        diagnosticsBox.setText (text, false);
    }

    // Keeps the button in step with the engine when monitoring is switched elsewhere.
    monitorButton.setToggleState (engine.isMonitoring(), juce::dontSendNotification);
}

int DashboardPage::layoutContent (int w)
{
    // Narrow contents put the monitor and mute buttons, and the noise mode, on rows
    // of their own; everything below moves down by what that adds.
    const bool compact = w < compactWidth;

    calibrateButton.setBounds (20, 20, 230, 38);
    // In compact mode the combo shrinks to end 20 pixels before the right edge when 260 would not
    // fit.
    presetCombo.setBounds (264, 20, compact ? std::min (260, w - 284) : 260, 38);
    const int buttonsY = compact ? 66 : 20;
    monitorButton.setBounds (w - 320, buttonsY, 140, 38);
    muteButton.setBounds (w - 170, buttonsY, 150, 38);
    const int top = compact ? 46 : 0;

    inputMeter.setBounds (20, top + 74, 50, 270);
    outputMeter.setBounds (76, top + 74, 50, 270);
    int x = 140;
    for (auto* meter : { &gateMeter, &deEssMeter, &compMeter, &limitMeter })
    {
        meter->setBounds (x, top + 74, 42, 270);
        x += 46;
    }
    // The spectrum fills the row from x 332 to 20 pixels before the right edge.
    spectrumView.setBounds (332, top + 74, w - 352, 270);

    // Four tile columns above 1100 pixels, else two. Example at 1200: each tile is (1200 - 48 -
    // 28) / 4 = 281 wide, and the eight tiles take two rows 82 pixels apart.
    const int n = w > 1100 ? 4 : 2;
    const int t = (w - 12 * n - 28) / n;
    StatusTile* tiles[] { &micTile, &cableTile, &latencyTile, &loadTile, &presetTile, &noiseTile, &voiceTile,
                          &dropoutTile };
    for (int i = 0; i < 8; ++i)
        tiles[i]->setBounds (20 + (i % n) * (t + 12), top + 362 + 82 * (i / n), t, 72);
    // Number of tile rows, 2 or 4, which pushes the sections below down by 82 pixels per row.
    const int r = 8 / n;

    activationTitle.setBounds (20, top + 372 + 82 * r, std::min (600, w - 40), 26);
    const int y1 = top + 400 + 82 * r;
    // the hint needs a third line when narrow
    const int extra = compact ? 16 : 0;
    activationHint.setBounds (20, y1, w - 40, 36 + extra);
    voiceActivationToggle.setBounds (20, y1 + 38 + extra, std::min (460, w - 40), 28);
    // In compact mode the noise combo gets its own row below the toggle; otherwise it sits at the
    // toggle's height on the right.
    noiseModeCombo.setBounds (w - 320, y1 + (compact ? 72 : 38) + extra, 300, 30);

    const int y2 = y1 + 74 + (compact ? 36 + extra : 0);
    activationMeter.setBounds (20, y2, w - 40, 56);
    knobsTitle.setBounds (20, y2 + 68, 400, 26);

    // Eight knob slots of at most 120 pixels: at width 800 each slot is 95 wide, with 6 pixels
    // between knobs.
    const int k = std::min (120, (w - 40) / 8);
    for (size_t i = 0; i < macroKnobs.size(); ++i)
        macroKnobs[i]->setBounds (20 + (int) i * k, y2 + 98, k - 6, 104);

    const int y3 = y2 + 214;
    diagnosticsTitle.setBounds (20, y3, 400, 26);
    diagnosticsBox.setBounds (20, y3 + 30, w - 40, 150);
    // The diagnostics box ends at y3 + 180; the extra 20 pixels leave a bottom margin in the
    // returned height.
    return y3 + 200;
}

} // namespace tvp::ui
