/*
 * Runs the microphone and devices page. The constructor wires each combo, toggle and button either
 * to an AppState setter or, through the bindings, to a ChainParams field, then fills the device
 * lists and syncs every bound control. showMonitorSettings reads the monitoring state back from
 * the user settings and the engine, and the constructor, refresh and audioSetupChanged all use it.
 * tick polls the engine's meters and status for the level meter and the two info labels, and it
 * moves the test take along. startAbTest arms a capture, and tick later ends it through
 * finishAbTest, which renders the processed version offline and starts A/B playback, or through
 * abandonAbTest on timeout.
 */
#include "ui/pages/DevicesPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
    // Converts a linear level to dB with a floor of -120 dB, so zero, negative and very small
    // values all give -120. For example, 0.5 gives about -6.02 dB, while 1e-7 would give -140 and
    // is held at -120.
    float toDb (float x)
    {
        return x > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (x)) : -120.0f;
    }

    // Gives every info label on this page the same look: small font, top-left text, and a minimum
    // horizontal scale of 1 so long text wraps instead of being squeezed sideways.
    void styleInfoLabel (juce::Label& label, juce::uint32 colour)
    {
        label.setFont (makeFont (13.0f, false));
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setJustificationType (juce::Justification::topLeft);
        label.setMinimumHorizontalScale (1.0f);
    }

    // Each name at its position counted from 1; empty names keep their id but get no item.
    void fillDeviceCombo (juce::ComboBox& box, const juce::StringArray& names)
    {
        // Clearing without notification keeps onChange, and with it the device setters, from
        // firing while the list is rebuilt.
        box.clear (juce::dontSendNotification);
        // The id is the position plus one because JUCE reserves item id 0 for "nothing selected".
        // Skipping a name therefore leaves a gap in the ids instead of shifting the later ones.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                box.addItem (names[i], i + 1);
    }
}

// Finds the gain for the unprocessed take from the processed RMS level minus the original RMS
// level in dB, held to ±24 dB and turned back into a linear factor. An original at -30 dB and a
// processed take at -20 dB give d = 10 and a gain of about 3.16. A 30 dB difference is held at 24
// and gives about 15.85.
float abOriginalGain (const std::vector<float>& original, const std::vector<float>& processed)
{
    const float d = juce::jlimit (-24.0f, 24.0f, rmsDb (processed) - rmsDb (original));
    return std::pow (10.0f, d / 20.0f);
}

DevicesPage::DevicesPage (AppState& state)
    : Page (state)
{
    // The three sections are children of the scrolling content, and each control is then added to
    // the section that lays it out.
    content.addAndMakeVisible (micSection);
    content.addAndMakeVisible (monitorSection);
    content.addAndMakeVisible (testSection);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &inputCombo, &rescanButton, &channelCombo, &muteToggle, &gainKnob, &levelMeter, &deviceInfoLabel,
             &hintLabel })
        micSection.addAndMakeVisible (c);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &monitorCombo, &monitoringToggle, &monitorProcessedToggle, &monitorVolumeSlider, &monitorInfoLabel })
        monitorSection.addAndMakeVisible (c);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &testButton, &playOriginalButton, &playProcessedButton, &stopButton, &testStatusLabel })
        testSection.addAndMakeVisible (c);

    // Only non-empty text is passed on, so a box showing no device never asks AppState to switch
    // to an empty name.
    inputCombo.onChange = [this]
    {
        const auto name = inputCombo.getText();
        if (name.isNotEmpty())
            appState->setInputDevice (name);
    };
    // Rescanning rebuilds both lists from the engine's current device names and reselects the
    // saved devices.
    rescanButton.onClick = [this] { refreshDeviceLists(); };

    channelCombo.addItem (juce::String::fromUTF8 ("Beide Kanäle mischen"), 1);
    channelCombo.addItem ("Nur linker Kanal (Eingang 1)", 2);
    channelCombo.addItem ("Nur rechter Kanal (Eingang 2)", 3);
    // The channel box, gain knob and mute toggle edit ChainParams through the bindings instead of
    // calling AppState directly. syncAll at the end of the constructor gives them their starting
    // values.
    bindings.bindCombo (channelCombo, [] (const ChainParams& p) { return p.input.channel; },
                        [] (ChainParams& p, int index) { p.input.channel = index; });
    bindings.bindSlider (gainKnob.slider, [] (ChainParams& p) -> float& { return p.input.gainDb; });
    bindings.bindToggle (muteToggle, [] (ChainParams& p) -> bool& { return p.input.mute; });

    styleInfoLabel (deviceInfoLabel, Palette::textDim);
    styleInfoLabel (hintLabel, Palette::warning);
    // The desktop's mixer reaches many microphones' hardware gain on this system.
    hintLabel.setText (juce::String::fromUTF8 (
                           "Hinweis: Mikrofonvorverstärkung (Hardware-Gain) und Phantomspeisung (48 V) stellst du "
                           "direkt am Mikrofon bzw. Audio-Interface ein – den Hardware-Gain vieler Mikrofone auch im "
                           "Lautstärke-Mixer deines Desktops. Der Regler hier ist ein digitaler Gain."),
                       juce::dontSendNotification);

    // Unlike the input box, the monitor box passes its text on even when that text is empty.
    monitorCombo.onChange = [this] { appState->setMonitorDevice (monitorCombo.getText()); };
    monitoringToggle.onClick = [this] { appState->setMonitoring (monitoringToggle.getToggleState()); };
    monitorProcessedToggle.onClick = [this] { appState->setMonitorProcessed (monitorProcessedToggle.getToggleState()); };

    // The slider shows percent from 0 to 100 in whole steps, while the settings and
    // setMonitorVolume use 0 to 1. So 80 % is stored as 0.8.
    monitorVolumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    monitorVolumeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    monitorVolumeSlider.setRange (0.0, 100.0, 1.0);
    monitorVolumeSlider.setTextValueSuffix (" %");
    // The first value is loaded before onValueChange is assigned, and without notification, so
    // loading it does not write it straight back.
    showMonitorSettings();
    monitorVolumeSlider.onValueChange = [this]
    {
        appState->setMonitorVolume ((float) monitorVolumeSlider.getValue() / 100.0f);
    };

    styleInfoLabel (monitorInfoLabel, Palette::textDim);

    testButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));
    testButton.onClick = [this] { startAbTest(); };
    // Only ever enabled by a finished take, which needs the engine.
    playOriginalButton.onClick = [this] { playAb (0); };
    playProcessedButton.onClick = [this] { playAb (1); };
    stopButton.onClick = [this]
    {
        if (appState->engine != nullptr)
            appState->engine->stopAbPlayback();
    };
    playOriginalButton.setEnabled (false);
    playProcessedButton.setEnabled (false);

    styleInfoLabel (testStatusLabel, Palette::textDim);

    // Fills both device boxes and selects the saved devices. syncAll then shows the current
    // ChainParams on every bound control.
    refreshDeviceLists();
    bindings.syncAll();
}

void DevicesPage::showMonitorSettings()
{
    auto& settings = appState->userSettings();
    // A drag in progress is left alone, so a stored value arriving mid-drag does not pull the
    // slider away from the mouse. The default 0.8 shows as 80 %.
    if (! monitorVolumeSlider.isMouseButtonDown())
        monitorVolumeSlider.setValue ((float) settings.getDoubleValue (settingsKeys::monitorVolume, 0.8) * 100.0f,
                                      juce::dontSendNotification);
    // Processed listening is the default when the setting has never been written.
    monitorProcessedToggle.setToggleState (settings.getBoolValue (settingsKeys::monitorProcessed, true),
                                           juce::dontSendNotification);
    // The monitoring switch shows the engine's live state, not a setting. Without an engine it
    // keeps whatever it showed before.
    if (appState->engine != nullptr)
        monitoringToggle.setToggleState (appState->engine->isMonitoring(), juce::dontSendNotification);
}

void DevicesPage::refreshDeviceLists()
{
    auto& settings = appState->userSettings();
    auto* engine = appState->engine;

    // Without an engine, both boxes end up with no items.
    fillDeviceCombo (inputCombo, engine != nullptr ? engine->getInputDeviceNames() : juce::StringArray());
    // setText with the saved name selects the matching item. If that device is not in the list,
    // the box shows the text with nothing selected.
    inputCombo.setText (settings.getValue (settingsKeys::inputDevice, {}), juce::dontSendNotification);

    // Outputs that isVirtualCableName accepts are left out, so only real playback devices can be
    // chosen for monitoring.
    juce::StringArray outputs;
    if (engine != nullptr)
        for (const auto& name : engine->getOutputDeviceNames())
            if (! isVirtualCableName (name))
                outputs.add (name);
    fillDeviceCombo (monitorCombo, outputs);
    const auto monitor = settings.getValue (settingsKeys::monitorDevice, {});
    monitorCombo.setText (monitor, juce::dontSendNotification);
    // The placeholder only appears while no monitor device is saved.
    if (monitor.isEmpty())
        monitorCombo.setTextWhenNothingSelected (juce::String::fromUTF8 ("Kopfhörer wählen ..."));
}

void DevicesPage::refresh()
{
    // The cloud writes volume and processed choice, then tells about parameters only.
    showMonitorSettings();
}

void DevicesPage::audioSetupChanged()
{
    // Monitoring, volume and processed choice may have been changed elsewhere
    // (tray, a restored backup, the cloud): show them as they are now.
    showMonitorSettings();
    // The input device may also have changed elsewhere, so the box shows the saved name again
    // without triggering setInputDevice.
    inputCombo.setText (appState->userSettings().getValue (settingsKeys::inputDevice, {}), juce::dontSendNotification);
}

void DevicesPage::tick()
{
    // With no engine there is nothing to poll, so the labels keep their last text.
    if (appState->engine == nullptr)
        return;
    auto& engine = *appState->engine;
    auto& m = engine.meters();

    // exchange resets the peak to 0 as it reads it, so each tick shows the highest peak since the
    // previous tick. The RMS value is only read.
    const float peak = toDb (m.inputPeak.exchange (0.0f));
    levelMeter.setLevels (toDb (m.inputRms.load()), peak);

    const auto s = engine.getStatus();

    juce::String info;
    // The first state that applies wins: open device, then lost connection, then an error text,
    // then no device at all.
    if (s.inputOpen)
        info << juce::String::fromUTF8 ("Gerät: ") << s.inputName << "\nFormat: " << juce::roundToInt (s.sampleRate)
             << juce::String::fromUTF8 (" Hz · ") << s.inputChannels
             << (s.inputChannels == 1 ? juce::String (" Kanal (Mono)") : juce::String::fromUTF8 (" Kanäle"))
             << juce::String::fromUTF8 (" · Treiber ") << s.bitDepth
             << juce::String::fromUTF8 (" Bit · intern 32-Bit-Float · Puffer ") << s.bufferSize << " Samples";
    else if (s.inputLost)
        info = juce::String::fromUTF8 ("Verbindung verloren. Sobald das Gerät wieder angeschlossen ist, wird automatisch neu verbunden.");
    else if (s.inputError.isNotEmpty())
        info = "Fehler: " + s.inputError;
    else
        info = juce::String::fromUTF8 ("Kein Gerät geöffnet.");
    deviceInfoLabel.setText (info, juce::dontSendNotification);

    // The monitor text starts from the saved choice: with no output chosen, it asks for one
    // without looking at the engine's open state.
    const auto monitor = appState->userSettings().getValue (settingsKeys::monitorDevice, {});
    juce::String monitorText;
    if (monitor.isEmpty())
        monitorText = juce::String::fromUTF8 ("Wähle zuerst ein Ausgabegerät (Kopfhörer).");
    else if (s.monitorOpen)
        monitorText = juce::String::fromUTF8 ("Latenz Mithören: ca. ") + juce::String (s.monitorLatencyMs, 1)
                    + juce::String::fromUTF8 (" ms (berechnet aus Treiberangaben + gemessener Pufferfüllung)");
    else
        monitorText = juce::String::fromUTF8 ("Ausgabegerät ist nicht geöffnet.");
    // The feedback warning is added only when the saved output looks like a loudspeaker and
    // monitoring is actually running.
    if (isLoudspeakerName (monitor) && engine.isMonitoring())
        monitorText << juce::String::fromUTF8 (
            "\nAchtung: Monitoring über Lautsprecher kann Rückkopplungen erzeugen. Kopfhörer verwenden!");
    monitorInfoLabel.setText (monitorText, juce::dontSendNotification);
    // The colour is chosen from the text itself, because the warning sentence is the only text
    // built here that contains "Achtung".
    monitorInfoLabel.setColour (juce::Label::textColourId,
                                juce::Colour (monitorText.contains ("Achtung") ? Palette::warning : Palette::textDim));

    monitoringToggle.setToggleState (engine.isMonitoring(), juce::dontSendNotification);

    // Steps the test take: a capture that is no longer armed is finished, and one still armed
    // after captureTimeoutMs (8000 ms for a 5 s take) is abandoned. Otherwise progress from 0 to 1
    // is truncated to a whole percent, so 0.426 shows 42 %.
    if (! testRunning)
        return;
    if (! engine.isCaptureArmed())
        finishAbTest();
    else if (clock() - testStartMs > captureTimeoutMs)
        abandonAbTest();
    else
        testStatusLabel.setText (juce::String::fromUTF8 ("Aufnahme läuft ... ")
                                     + juce::String ((int) (engine.getCaptureProgress() * 100.0f)) + " %",
                                 juce::dontSendNotification);
}

void DevicesPage::startAbTest()
{
    // A take needs an engine with an open input. Otherwise nothing is armed and testRunning stays
    // false.
    if (appState->engine == nullptr || ! appState->engine->getStatus().inputOpen)
    {
        testStatusLabel.setText ("Kein Mikrofon aktiv.", juce::dontSendNotification);
        return;
    }
    auto& engine = *appState->engine;
    // Playback of an earlier take is stopped before the new capture is armed.
    engine.stopAbPlayback();
    engine.startCapture (5.0);
    testRunning = true;
    testStartMs = clock();
    // The start button stays disabled until finishAbTest or abandonAbTest enables it again, so a
    // second take cannot be started during a running one.
    testButton.setEnabled (false);
}

void DevicesPage::finishAbTest()
{
    auto& engine = *appState->engine;
    testRunning = false;
    testButton.setEnabled (true);

    // The raw take is rendered offline with appState's effective parameters at the capture's
    // sample rate. An empty noise profile is passed as null.
    auto raw = engine.takeCapture();
    const double rate = engine.getStatus().sampleRate;
    const auto& profile = appState->noiseProfile;
    auto processed = renderOffline (appState->effectiveParams(), raw, rate, profile.empty() ? nullptr : &profile);

    // Both gains are set while the buffers are still here, before they are moved into the engine.
    // A gets the loudness match and B plays at unity. A processed take 6 dB louder than the raw
    // one gives A a gain of about 2.0.
    engine.setAbGains (abOriginalGain (raw, processed), 1.0f);
    engine.loadAbTest (std::move (raw), std::move (processed), rate);
    // B is played first, and then both A/B buttons are unlocked.
    playAb (1);

    playOriginalButton.setEnabled (true);
    playProcessedButton.setEnabled (true);
    testStatusLabel.setText (juce::String::fromUTF8 (
                                 "Fertig – B (bearbeitet) wird abgespielt. Beide Versionen sind lautheitsangeglichen."),
                             juce::dontSendNotification);
}

void DevicesPage::playAb (int mode)
{
    auto& engine = *appState->engine;
    // The mode is set before playback starts, so the chosen version is the one that is heard.
    engine.setAbMode (mode);
    // The output is the one the recording page would take, and the output box names it.
    if (appState->ensureMonitorDevice())
        monitorCombo.setText (appState->userSettings().getValue (settingsKeys::monitorDevice, {}), juce::dontSendNotification);
    engine.startAbPlayback (false);
}

void DevicesPage::abandonAbTest()
{
    // The input stopped delivering mid-take (unplugged or stalled): give up on it.
    appState->engine->takeCapture();
    // The partial take fetched above is dropped. With testRunning false, tick stops polling the
    // capture.
    testRunning = false;
    testButton.setEnabled (true);
    testStatusLabel.setText (juce::String::fromUTF8 (
                                 "Testaufnahme abgebrochen – vom Mikrofon kommen keine Daten. "
                                 "Bitte Gerät prüfen und erneut versuchen."),
                             juce::dontSendNotification);
}

int DevicesPage::layoutContent (int width)
{
    // Lays out three fixed-height sections with 20 px margins and 16 px gaps: 20 + 330 + 16 = 366,
    // then 366 + 240 + 16 = 622, and the last section ends at 792.
    const int sectionWidth = width - 40;
    micSection.setBounds (20, 20, sectionWidth, 330);
    monitorSection.setBounds (20, 366, sectionWidth, 240);
    testSection.setBounds (20, 622, sectionWidth, 170);

    {
        // Space is taken from the right first: the meter gets up to 60 px, then a knob column up
        // to 110 px holds a knob no taller than it is wide. r is the width left for the rows. Each
        // min keeps a removal within the space still left, so a very narrow card shrinks controls
        // to zero width.
        auto area = micSection.contentArea();
        levelMeter.setBounds (area.removeFromRight (std::min (60, area.getWidth())));
        const auto knobColumn = area.removeFromRight (std::min (110, area.getWidth()));
        gainKnob.setBounds (knobColumn.withHeight (std::min (110, knobColumn.getHeight())));
        const int r = area.getWidth();

        auto row = area.removeFromTop (34);
        // The input box leaves 180 px for the gap and the rescan button and is capped at 440 px.
        // So r = 700 gives 440, r = 400 gives 220, and any r under 180 gives 0.
        inputCombo.setBounds (row.removeFromLeft (std::clamp (r - 180, 0, 440)));
        row.removeFromLeft (std::min (10, row.getWidth()));
        rescanButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 160)));

        area.removeFromTop (std::min (10, area.getHeight()));
        row = area.removeFromTop (30);
        channelCombo.setBounds (row.removeFromLeft (std::min (r, 280)));
        row.removeFromLeft (std::min (16, row.getWidth()));
        muteToggle.setBounds (row.removeFromLeft (std::min (row.getWidth(), 120)));

        area.removeFromTop (std::min (10, area.getHeight()));
        deviceInfoLabel.setBounds (area.removeFromTop (std::min (54, area.getHeight())));
        // what is left: a narrow card needs more lines for the hint
        hintLabel.setBounds (area);
    }
    {
        auto area = monitorSection.contentArea();
        const int cw = area.getWidth();
        monitorCombo.setBounds (area.removeFromTop (34).withWidth (std::min (cw, 440)));
        area.removeFromTop (std::min (10, area.getHeight()));
        auto row = area.removeFromTop (28);
        monitoringToggle.setBounds (row.removeFromLeft (std::min (cw, 200)));
        monitorProcessedToggle.setBounds (row.removeFromLeft (std::min (row.getWidth(), 280)));
        area.removeFromTop (std::min (8, area.getHeight()));
        monitorVolumeSlider.setBounds (area.removeFromTop (30).withWidth (std::min (cw, 400)));
        monitorInfoLabel.setBounds (area);
    }
    {
        auto area = testSection.contentArea();
        const int cw = area.getWidth();
        auto row = area.removeFromTop (36);
        testButton.setBounds (row.removeFromLeft (std::min (cw, 180)));
        row.removeFromLeft (std::min (16, row.getWidth()));
        playOriginalButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 130)));
        row.removeFromLeft (std::min (8, row.getWidth()));
        playProcessedButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 130)));
        row.removeFromLeft (std::min (8, row.getWidth()));
        stopButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 90)));
        testStatusLabel.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)));
    }
    // The returned height is fixed and does not depend on the width: 792 plus an 18 px bottom
    // margin.
    return 810;
}

} // namespace tvp::ui
