/*
 * Runs the microphone calibration as a sequence of phases: 0 intro, 1 silence, 2 reading, 3 loud
 * speech, 4 analysis and 5 result. setPhase sets the texts and visibility and starts each capture.
 * tick polls the engine and stores each finished take before moving to the next phase, and the
 * analysis turns the three takes into suggested settings. In the result phase the voice take is
 * rendered offline with the tuned settings and loaded with the raw take for a loudness-matched A/B
 * comparison. Tweaks edit tunedParams and re-render; apply, save and fine-tune hand the tuned
 * settings to the app state.
 */
#include "ui/pages/CalibrationPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/Macros.h"
#include "ui/ControlBindings.h"
#include "ui/StudioLookAndFeel.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
    namespace texts
    {
        // The texts contain non-ASCII characters, so each literal is converted from UTF-8.
        const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

        const auto introTitle = juce::String ("Automatische Mikrofonkalibrierung");
        const auto intro = u8 ("In rund 30 Sekunden misst Tamsovox Pro dein Mikrofon und deinen Raum und erstellt daraus "
                               "eine individuelle Einstellung: Eingangspegel, Hochpass, Brummfilter, Rauschunterdrückung, "
                               "Gate, EQ, De-Esser, Kompressor, Limiter und Ausgangslautstärke.\n\n"
                               "Ablauf:  1) 5 Sekunden still sein  ·  2) einen kurzen Text normal vorlesen  ·  3) 5 "
                               "Sekunden lauter sprechen.\n"
                               "Sprich so, wie du es auch in Discord oder im Stream tust, im gewohnten Abstand zum "
                               "Mikrofon.\n\n"
                               "Aktives Mikrofon: ");
        const auto step1Title = juce::String ("Schritt 1 von 3: Bitte still sein");
        const auto step1 = u8 ("Bleib 5 Sekunden ruhig und lass den Raum so, wie er normalerweise ist (PC, Lüfter, "
                               "Fenster). Gemessen werden Grundrauschen, Lüftergeräusche, Brummen und Störfrequenzen.");
        const auto step2Title = juce::String ("Schritt 2 von 3: Normal vorlesen");
        const auto step2 = u8 ("Lies diesen Text in normaler Lautstärke vor (ca. 18 Sekunden). Wenn du fertig bist, bevor "
                               "die Zeit um ist, lies einfach von vorne weiter.");
        const auto reading = u8 ("\"Der kleine Hund lief schnell über die sonnige Wiese. Sechs Schwäne schwammen ruhig auf "
                                 "dem See, während im Hintergrund leise Musik spielte. Ich teste heute mein Mikrofon, "
                                 "damit meine Stimme in Discord, OBS und jedem Stream klar, warm und professionell klingt. "
                                 "Zischlaute wie Sauerstoff, Schatz und Strategie helfen dabei, die perfekte Einstellung "
                                 "zu finden.\"");
        const auto step3Title = juce::String ("Schritt 3 von 3: Lauter sprechen");
        const auto step3 = u8 ("Sprich jetzt 5 Sekunden so laut, wie du es in aufgeregten Momenten tust (Lachen, Rufen im "
                               "Spiel). So wird geprüft, ob der Eingang übersteuert.");
        const auto shout = u8 ("\"Jaaa, wir haben gewonnen! Das war richtig stark – noch eine Runde!\"");
        const auto analysingTitle = juce::String ("Analysiere ...");
        const auto analysing = u8 ("Frequenzspektrum, Dynamik, Resonanzen und Zischlaute werden ausgewertet.");
        const auto failedTitle = u8 ("Kalibrierung nicht möglich");
        const auto failed = u8 ("Bitte prüfe das Mikrofon und versuche es erneut.");
        const auto resultTitle = juce::String ("Ergebnis: Vorher / Nachher");
        const auto resultText = u8 ("Vergleiche deine Aufnahme unbearbeitet (A) und optimiert (B). Beide basieren auf "
                                    "derselben Aufnahme und sind lautheitsangeglichen. Mit den Buttons darunter kannst du "
                                    "den Klang anpassen.");
        const auto applied = u8 ("Übernommen – die optimierten Einstellungen sind jetzt aktiv.");

        const auto calibrationBox = juce::String ("Kalibrierung");
        const auto chooseMicFirst = u8 ("Bitte zuerst unter \"Mikrofon & Geräte\" ein Mikrofon auswählen.");
        const auto savedTitle = juce::String ("Profil gespeichert");
        const auto saved = u8 ("Das Profil wurde als Preset gespeichert und ist für dieses Mikrofon aktiv.");

        // Button i sends i to applyQuickTweak, so this order decides which adjustment each label
        // triggers.
        const char* const tweaks[] { "Natürlich lassen", "Wärmer machen", "Kräftiger machen",
                                     "Klarer machen",    "Mehr Bass",     "Weniger Hintergrundgeräusche" };
        // Indexed by the suggestion's noise level, 0 to 3.
        const char* const noiseLevels[] { "Aus", "Leicht", "Ausgeglichen", "Stark" };
    }

    // Fixed at one decimal: 2.5 gives "2.5" and -18 gives "-18.0".
    juce::String oneDecimal (float value)
    {
        return juce::String (static_cast<double> (value), 1);
    }

    // Converts amplitude to decibels with a floor of -120. For example, 0.5 gives about -6.0 dB,
    // and 1e-7 would give -140 and is clamped. Zero or negative input returns -120 without calling
    // log10.
    float levelDb (float x)
    {
        return x > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (x)) : -120.0f;
    }

    // The suggestion in one line, after the advice.
    juce::String summaryOf (const ChainParams& p)
    {
        const auto dot = juce::String::fromUTF8 ("  ·  ");
        // A level outside 0..3 leaves the noise reduction name empty and does not index the table.
        const int level = p.noise.level;
        return "Eingestellt:  Eingangspegel " + oneDecimal (p.input.gainDb) + " dB" + dot + "Hochpass "
               + formatFrequency (p.highPass.freq) + dot + juce::String::fromUTF8 ("Rauschunterdrückung ")
               + (level >= 0 && level <= 3 ? juce::String::fromUTF8 (texts::noiseLevels[level]) : juce::String()) + dot
               + "Gate " + oneDecimal (p.gate.thresholdDb) + " dB" + dot + "De-Esser " + formatFrequency (p.deEsser.freq)
               + dot + "Kompressor " + oneDecimal (p.comp.ratio) + ":1 ab " + oneDecimal (p.comp.thresholdDb) + " dB" + dot
               + "Ausgang " + oneDecimal (p.output.gainDb) + " dB" + dot + "Limiter " + oneDecimal (p.limiter.ceilingDb)
               + " dBFS";
    }
}

//==============================================================================
CalibrationPage::CalibrationPage (AppState& state)
    : Page (state),
      startButton ("Kalibrierung starten"),
      cancelButton ("Abbrechen"),
      aButton ("A: Unbearbeitet"),
      bButton ("B: Optimiert"),
      stopButton ("Stopp"),
      applyButton (juce::String::fromUTF8 ("Übernehmen")),
      saveButton ("Profil speichern"),
      fineTuneButton (juce::String::fromUTF8 ("Feinabstimmung öffnen")),
      recalibrateButton ("Neu kalibrieren"),
      meter ("Pegel", 0)
{
    titleLabel.setFont (makeFont (24.0f, true));
    textLabel.setFont (makeFont (15.0f, false));
    textLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    textLabel.setJustificationType (juce::Justification::topLeft);
    readingLabel.setFont (makeFont (19.0f, false));
    readingLabel.setJustificationType (juce::Justification::topLeft);
    readingLabel.setColour (juce::Label::backgroundColourId, juce::Colour (Palette::card));
    readingLabel.setBorderSize ({ 16, 18, 16, 18 });
    resultLabel.setFont (makeFont (14.0f, false));
    resultLabel.setJustificationType (juce::Justification::topLeft);
    resultLabel.setColour (juce::Label::backgroundColourId, juce::Colour (Palette::card));
    resultLabel.setBorderSize ({ 12, 14, 12, 14 });
    startButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));
    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::accent));

    // Every control here is added visible; setPhase at the end of the constructor decides what
    // actually shows.
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &textLabel, &readingLabel, &resultLabel,
                                                              &progressBar, &startButton, &cancelButton, &aButton, &bButton,
                                                              &stopButton, &applyButton, &saveButton, &fineTuneButton,
                                                              &recalibrateButton, &meter })
        content.addAndMakeVisible (c);

    playbackOutputLabel.setFont (makeFont (13.0f, false));
    playbackOutputLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::textDim));
    playbackOutputLabel.setJustificationType (juce::Justification::centredLeft);
    // Added hidden; it appears only once A or B starts playing.
    content.addChildComponent (playbackOutputLabel);

    startButton.onClick = [this] { startClicked(); };
    cancelButton.onClick = [this] { cancelClicked(); };
    recalibrateButton.onClick = [this] { recalibrateClicked(); };
    aButton.onClick = [this] { playClicked (0); };
    bButton.onClick = [this] { playClicked (1); };
    stopButton.onClick = [this] {
        if (auto* e = engine())
            e->stopAbPlayback();
    };
    applyButton.onClick = [this] { applyClicked(); };
    saveButton.onClick = [this] { saveClicked(); };
    fineTuneButton.onClick = [this] { fineTuneClicked(); };

    // The tweak buttons are created in the order of texts::tweaks, and each one captures its index
    // for tweakClicked.
    for (int i = 0; i < numTweaks; ++i)
    {
        auto* button = tweakButtons.add (new juce::TextButton (juce::String::fromUTF8 (texts::tweaks[i])));
        button->onClick = [this, i] { tweakClicked (i); };
        content.addAndMakeVisible (button);
    }

    // Phase 0 sets the intro text and the initial visibility of every control.
    setPhase (0);
}

// May be null; every caller checks the pointer before using it.
AudioEngine* CalibrationPage::engine() const
{
    return appState->engine;
}

//==============================================================================
void CalibrationPage::setPhase (int p)
{
    // progress restarts at 0 for every phase; during captures tick overwrites it.
    phase = p;
    progress = 0.0;

    // Start and cancel share one place in the layout, and the phases in which they show never
    // overlap.
    startButton.setVisible (p == 0);
    cancelButton.setVisible (p >= 1 && p <= 3);
    progressBar.setVisible (p >= 1 && p <= 4);
    readingLabel.setVisible (p == 2 || p == 3);
    // The level meter stays visible through the intro and the three recordings.
    meter.setVisible (p <= 3);
    for (auto* c : std::initializer_list<juce::Component*> { &resultLabel, &aButton, &bButton, &stopButton, &applyButton,
                                                              &saveButton, &fineTuneButton, &recalibrateButton })
        c->setVisible (p == 5);
    for (auto* b : tweakButtons)
        b->setVisible (p == 5);
    playbackOutputLabel.setVisible (false);   // until A or B plays

    auto show = [this] (const juce::String& title, const juce::String& text)
    {
        titleLabel.setText (title, juce::dontSendNotification);
        textLabel.setText (text, juce::dontSendNotification);
    };
    switch (p)
    {
        // The intro ends with the input device name stored in the user settings, which may be
        // empty.
        case 0: show (texts::introTitle, texts::intro + appState->userSettings().getValue (settingsKeys::inputDevice, {})); break;
        case 1: show (texts::step1Title, texts::step1); break;
        case 2: show (texts::step2Title, texts::step2); readingLabel.setText (texts::reading, juce::dontSendNotification); break;
        case 3: show (texts::step3Title, texts::step3); readingLabel.setText (texts::shout, juce::dontSendNotification); break;
        case 4: show (texts::analysingTitle, texts::analysing); break;
        default: break;
    }

    // Each recording phase starts its own capture here: 18 s for reading and 5 s for silence and
    // loud speech, matching the texts. Without an engine, nothing is captured.
    if (auto* e = engine(); e != nullptr && p >= 1 && p <= 3)
        e->startCapture (p == 2 ? 18.0 : 5.0);

    // The analysis is posted to run after this call returns, so the analysing texts and layout are
    // set first. The SafePointer drops the call if the page is deleted meanwhile.
    if (p == 4)
    {
        progress = -1.0;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CalibrationPage> (this)] {
            if (safe != nullptr)
                safe->runAnalysis();
        });
    }
    resized();
}

void CalibrationPage::tick()
{
    auto* e = engine();
    if (e == nullptr)
        return;

    auto& meters = e->meters();
    // The peak is read and reset to 0 in one step, so each call shows the highest peak since the
    // previous one.
    meter.setLevels (levelDb (meters.inputRms.load()), levelDb (meters.inputPeak.exchange (0.0f)));

    if (phase >= 1 && phase <= 3)
    {
        progress = e->getCaptureProgress();
        // A finished capture is taken from the engine and stored as the take of the current phase,
        // and then the next phase begins; after phase 3 that is the analysis.
        if (! e->isCapturing())
        {
            auto take = e->takeCapture();
            (phase == 1 ? noiseTake : phase == 2 ? voiceTake : loudTake) = std::move (take);
            setPhase (phase + 1);
        }
    }
    else if (phase == 5)
    {
        // The A and B toggles mirror what actually plays, so both go off once playback has stopped
        // for any reason.
        const bool playing = e->isAbPlaying();
        aButton.setToggleState (playing && e->getAbMode() == 0, juce::dontSendNotification);
        bButton.setToggleState (playing && e->getAbMode() == 1, juce::dontSendNotification);
    }
}

//==============================================================================
void CalibrationPage::runAnalysis()
{
    const double rate = engine() != nullptr ? engine()->getInputSampleRate() : 0.0;
    // The takes were captured at 48 kHz when no input had started yet.
    result = analyseCalibration (noiseTake, voiceTake, loudTake, rate > 0.0 ? rate : 48000.0, appState->params);
    showResult();
}

void CalibrationPage::showResult()
{
    // setPhase(5) comes first: it shows all result controls, and the failure branch then hides
    // most of them again.
    setPhase (5);

    juce::String report;
    // Each advice line becomes a bullet line in the report, shown in both outcomes.
    for (const auto& advice : result.advice)
        report << juce::String::fromUTF8 ("•  ") << juce::String::fromUTF8 (advice.c_str()) << "\n";

    // Without a usable result, only the reasons and the recalibrate button remain.
    if (! result.ok)
    {
        titleLabel.setText (texts::failedTitle, juce::dontSendNotification);
        textLabel.setText (texts::failed, juce::dontSendNotification);
        for (auto* c : std::initializer_list<juce::Component*> { &aButton, &bButton, &stopButton, &applyButton, &saveButton,
                                                                  &fineTuneButton })
            c->setVisible (false);
        for (auto* b : tweakButtons)
            b->setVisible (false);
        resultLabel.setText (report, juce::dontSendNotification);
        resized();
        return;
    }

    // A successful result adds the one-line summary of the suggested settings.
    report << "\n" << summaryOf (result.suggested);
    titleLabel.setText (texts::resultTitle, juce::dontSendNotification);
    textLabel.setText (texts::resultText, juce::dontSendNotification);
    resultLabel.setText (report, juce::dontSendNotification);

    // The tweaks start from the suggestion, and result.suggested itself stays unchanged.
    tunedParams = result.suggested;
    renderPreview();
    // Starts with B, so the user first hears the optimised take; playClicked also sets both
    // toggles.
    bButton.triggerClick();
}

// Renders the voice take with the current tuned settings and loads the raw and processed takes
// into the engine's A/B player.
void CalibrationPage::renderPreview()
{
    auto* e = engine();
    if (e == nullptr)
        return;
    const double inputRate = e->getInputSampleRate();
    const double rate = inputRate > 0.0 ? inputRate : 48000.0;

    // The take as the analysis measured it: a faulty sample from the device would make
    // the loudness match meaningless and reach the headphones as a blast.
    auto reading = cleanTake (voiceTake).samples;
    // The current macro values from the app's parameters are combined with the tuned settings
    // before rendering.
    const auto preview = applyMacros (tunedParams, appState->params.macros);
    // An empty noise profile from the analysis is passed as null.
    const auto* profile = result.noiseProfile.empty() ? nullptr : &result.noiseProfile;
    auto processed = renderOffline (preview, reading, rate, profile);

    // d is how much louder the processed take is, clamped to ±30 dB, and the first gain becomes
    // 10^(d/20). If the processed take is 6 dB louder, d = 6 gives a gain of about 2.0 while the
    // second gain stays 1.
    const float d = juce::jlimit (-30.0f, 30.0f, rmsDb (processed) - rmsDb (reading));
    e->setAbGains (std::pow (10.0f, d / 20.0f), 1.0f);

    // The playing state and position are read before the new takes load and restored afterwards,
    // so playback resumes at the same place after a tweak.
    const bool wasPlaying = e->isAbPlaying();
    const double position = e->getAbPlaybackPosition();
    e->loadAbTest (std::move (reading), std::move (processed), rate);
    if (wasPlaying)
    {
        e->setAbPlaybackPosition (position);
        e->startAbPlayback (true);
    }
}

//==============================================================================
void CalibrationPage::startClicked()
{
    auto* e = engine();
    // Calibration needs an engine with an open input; otherwise a message asks the user to choose
    // a microphone first.
    if (e == nullptr || ! e->getStatus().inputOpen)
    {
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::calibrationBox, texts::chooseMicFirst);
        return;
    }
    // Any A/B playback is stopped before recording.
    e->stopAbPlayback();
    setPhase (1);
}

void CalibrationPage::playClicked (int mode)
{
    if (auto* e = engine())
    {
        // The mode is chosen before playback starts.
        e->setAbMode (mode);
        // the output the other pages use too, never one that feeds the microphone
        appState->ensureMonitorDevice();
        e->startAbPlayback (true);
        // The name of the output is shown so the user knows where A/B is heard; an empty name
        // gives a fallback text.
        const auto output = appState->playbackOutput();
        playbackOutputLabel.setText (juce::String::fromUTF8 ("Wiedergabe über: ")
                                         + (output.isNotEmpty() ? output : juce::String::fromUTF8 ("kein Ausgabegerät gefunden")),
                                     juce::dontSendNotification);
        playbackOutputLabel.setVisible (true);
    }
    // The toggles follow the choice even without an engine; tick later sets them from the real
    // playback state.
    aButton.setToggleState (mode == 0, juce::dontSendNotification);
    bButton.setToggleState (mode == 1, juce::dontSendNotification);
}

void CalibrationPage::cancelClicked()
{
    if (auto* e = engine())
    {
        // The captured take is fetched and discarded before returning to the intro.
        e->takeCapture();
        e->stopAbPlayback();
    }
    setPhase (0);
}

// Recalibrating skips the intro and the input check that startClicked makes, and starts recording
// silence at once.
void CalibrationPage::recalibrateClicked()
{
    if (auto* e = engine())
        e->stopAbPlayback();
    setPhase (1);
}

// Tweaks change tunedParams in place, so several clicks build on each other; the preview is
// rendered again after each one.
void CalibrationPage::tweakClicked (int kind)
{
    applyQuickTweak (tunedParams, kind);
    renderPreview();
}

// Applies a copy of the analysis result whose suggestion is replaced by the tuned settings, so the
// rest of the result, such as the noise profile, goes along unchanged.
void CalibrationPage::apply()
{
    auto tuned = result;
    tuned.suggested = tunedParams;
    appState->applyCalibration (tuned);
}

void CalibrationPage::applyClicked()
{
    apply();
    resultLabel.setText (resultLabel.getText() + "\n\n" + texts::applied, juce::dontSendNotification);
}

// Names the preset after the device without its bracketed suffix: "Studio Mic (USB Audio)" gives
// "Kalibriert - Studio Mic". An empty name, or one that starts with "(", gives "Kalibriert -
// Mikrofon".
juce::String CalibrationPage::presetNameFor (const juce::String& inputDevice)
{
    auto mic = inputDevice;
    if (const int bracket = mic.indexOfChar ('('); bracket >= 0)
        mic = mic.substring (0, bracket);
    mic = mic.trim();
    return "Kalibriert - " + (mic.isEmpty() ? juce::String ("Mikrofon") : mic);
}

void CalibrationPage::saveClicked()
{
    // The settings are applied before saving, so the app state holds the tuned values when the
    // preset is saved.
    apply();
    const auto name = presetNameFor (appState->userSettings().getValue (settingsKeys::inputDevice, {}));
    const auto description = "Automatisch kalibriert am " + juce::Time::getCurrentTime().toString (true, true, false, false);
    // A non-empty error text from saving is shown as a warning; an empty one means the save
    // succeeded.
    if (const auto error = appState->saveUserPreset (name, description); error.isNotEmpty())
        desktop->showMessage (juce::MessageBoxIconType::WarningIcon, texts::calibrationBox, error);
    else
        desktop->showMessage (juce::MessageBoxIconType::InfoIcon, texts::savedTitle, texts::saved);
}

void CalibrationPage::fineTuneClicked()
{
    // Applies first, so the page reached through onNavigate(3) starts from the tuned values.
    apply();
    if (onNavigate)
        onNavigate (3);
}

//==============================================================================
int CalibrationPage::layoutContent (int w)
{
    // Positions are fixed from the top. The text, reading card and progress bar end at w - 108, 30
    // px to the left of the meter at w - 78.
    titleLabel.setBounds (28, 24, w - 56, 34);
    textLabel.setBounds (28, 68, w - 136, phase == 0 ? 170 : 60);
    meter.setBounds (w - 78, 68, 50, 160);

    // Content starts lower in phase 0 because the intro text is 170 px tall instead of 60.
    int y = phase == 0 ? 248 : 138;
    if (readingLabel.isVisible())
    {
        readingLabel.setBounds (28, y, w - 136, 150);
        y += 166;
    }
    if (progressBar.isVisible())
    {
        progressBar.setBounds (28, y, w - 136, 26);
        y += 42;
    }
    startButton.setBounds (28, y, 240, 42);
    cancelButton.setBounds (28, y, 160, 36);
    // Before the result phase, only start or cancel follow, and the returned value is the content
    // height.
    if (phase != 5)
        return y + 40;

    if (! result.ok)
    {
        // Nothing to compare or apply: the reasons as tall as they need, and the one way
        // on right under them.
        juce::AttributedString reasons;
        reasons.append (resultLabel.getText(), resultLabel.getFont());
        juce::TextLayout layout;
        const auto border = resultLabel.getBorderSize();
        // The text is measured at the label's width minus its border, with a minimum of 1 px.
        layout.createLayout (reasons, (float) std::max (1, w - 56 - border.getLeftAndRight()));
        // The wrapped text height plus the border, with 4 px to spare; the result is then clamped
        // to 48..230.
        const int height = (int) std::ceil (layout.getHeight()) + border.getTopAndBottom() + 4;
        resultLabel.setBounds (28, y, w - 56, juce::jlimit (48, 230, height));
        y = resultLabel.getBottom() + 16;
        recalibrateButton.setBounds (28, y, 180, 40);
        return y + 60;
    }

    // A successful result gets a fixed 230 px report, and the player buttons follow 14 px below
    // it.
    resultLabel.setBounds (28, y, w - 56, 230);
    y += 244;
    aButton.setBounds (28, y, 170, 40);
    bButton.setBounds (208, y, 170, 40);
    stopButton.setBounds (388, y, 100, 40);
    // The output label takes the rest of the row to the right of Stop and shrinks to 0 in a narrow
    // window.
    playbackOutputLabel.setBounds (504, y, std::max (0, w - 532), 40);

    int x = 28, row = y + 56;
    for (auto* button : tweakButtons)
    {
        // Each tweak button is as wide as its text plus 24 px.
        const int width = getLookAndFeel().getTextButtonWidthToFitText (*button, 36) + 24;
        // A button that would cross the right margin starts a new row, except when it is already
        // first in its row. So a button wider than the window still gets placed instead of leaving
        // an empty row.
        if (x > 28 && x + width > w - 28)
        {
            x = 28;
            row += 46;
        }
        button->setBounds (x, row, width, 36);
        x += width + 10;
    }
    // The actions in one row; in a narrow window the ones that would be cut off move
    // to a row of their own below.
    x = 28;
    row += 56;
    // With w = 600 the right limit is 572. Apply ends at 188 and Save at 378, but Fine-tune would
    // end at 608, so it starts the next row with Recalibrate beside it.
    for (auto [button, width] : { std::pair { &applyButton, 160 }, std::pair { &saveButton, 180 },
                                  std::pair { &fineTuneButton, 220 }, std::pair { &recalibrateButton, 180 } })
    {
        if (x > 28 && x + width > w - 28)
        {
            x = 28;
            row += 50;
        }
        button->setBounds (x, row, width, 40);
        x += width + 10;
    }
    return row + 100;
}

} // namespace tvp::ui
