/*
 * Drives DashboardPage through a test fixture that creates the app state and engine, either with
 * no devices or with a fake microphone and cable, feeds voice blocks and runs the device watchdog.
 * A page is made at the window's default size, and most checks call tick or updateTiles and then
 * read the tiles' texts and colours, the hold counters, the diagnostics box and the controls.
 * Other tests push values through knobs, the activation meter, toggles and combo boxes and check
 * what reaches the stored and effective parameters and the engine. The last tests record repaint
 * areas, check the layout geometry at several widths, and write screenshots of the full main
 * component.
 */
#include "ui/pages/DashboardPage.h"

#include "LayoutCheck.h"
#include "PageTestFixture.h"
#include "PixelProbes.h"
#include "SyntheticMouse.h"
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <limits>

namespace tvp::ui
{
namespace
{

using test::colourNear;

// Builds strings from UTF-8, so the umlauts, dashes and middle dots in the expected texts compare
// correctly with juce::String.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

class Dashboard : public test::PageFixture
{
protected:
    std::unique_ptr<DashboardPage> makePage()
    {
        auto page = std::make_unique<DashboardPage> (*state);
        page->setSize (1083, 803);   // as in the window at its default size
        return page;
    }

    // One tick after the microphone spoke for `blocks` blocks.
    void speakAndTick (DashboardPage& page, int blocks)
    {
        // The watchdog runs before the tick, so the page reads the device state after the
        // watchdog's pass over it.
        speak (blocks);
        watchdog();
        page.tick();
    }
};

TEST_F (Dashboard, TilesShowTheVoicePathInEachState)
{
    // A pointer to member lets one check lambda read whichever tile a row names.
    struct Expect { const char* tileName; StatusTile DashboardPage::* tile; juce::String text; juce::uint32 colour; };
    auto check = [] (DashboardPage& page, const char* when, std::initializer_list<Expect> expected)
    {
        for (const auto& e : expected)
        {
            EXPECT_EQ ((page.*e.tile).value, e.text) << when << ": " << e.tileName;
            EXPECT_TRUE (colourNear ((page.*e.tile).colour, juce::Colour (e.colour))) << when << ": " << e.tileName;
        }
    };

    // nothing there at all
    makeState();
    {
        auto page = makePage();
        // The tiles are filled only by a tick, so one tick is needed before checking them.
        page->tick();
        check (*page, "no devices", {
            { "mic", &DashboardPage::micTile, "Kein Mikrofon aktiv", Palette::error },
            { "cable", &DashboardPage::cableTile, "VB-CABLE nicht installiert", Palette::error },
            { "latency", &DashboardPage::latencyTile, utf8 ("–"), Palette::muted },
        });
    }

    // Both objects are reset before startWithDevices builds them again, this time with a
    // microphone and a cable.
    state.reset();
    engine.reset();
    startWithDevices();
    auto page = makePage();
    speakAndTick (*page, 40);
    check (*page, "active", {
        { "mic", &DashboardPage::micTile, utf8 ("Studio Mic\n48.0 kHz · 2 Kanäle"), Palette::good },
        { "cable", &DashboardPage::cableTile, "Aktiv: \"CABLE Output\"", Palette::good },
        { "preset", &DashboardPage::presetTile, "Natural Studio", Palette::accent },
    });
    // The latency figure depends on the device, so only the fixed suffix is compared.
    EXPECT_TRUE (page->latencyTile.value.endsWith (utf8 (" ms (Mikrofon → virtuelles Mikrofon)")));
    EXPECT_TRUE (page->loadTile.value.endsWith (" % des Zeitbudgets"));

    // routing to the cable paused
    state->setCableRouting (false);
    // No tick comes between the routing change and the check, so the cable tile follows the
    // routing change on its own.
    check (*page, "cable paused", { { "cable", &DashboardPage::cableTile, "Nicht verbunden", Palette::warning } });
    state->setCableRouting (true);

    // muted: the button says so and is on; the preset counts as edited
    state->setMuted (true);
    // The preset tile's "(geändert)" mark appears after the tick. The mute button is checked again
    // after unmuting without a tick, so the button tracks the mute state directly.
    page->tick();
    EXPECT_EQ (page->muteButton.getButtonText(), "Stumm geschaltet");
    EXPECT_TRUE (page->muteButton.getToggleState());
    EXPECT_EQ (page->presetTile.value, utf8 ("Natural Studio (geändert)"));
    state->setMuted (false);
    EXPECT_EQ (page->muteButton.getButtonText(), "Mikrofon stumm");
    EXPECT_FALSE (page->muteButton.getToggleState());

    // the microphone unplugged
    mic().disappear();
    // The unplugged microphone is noticed by the watchdog, and the tick then shows it as lost.
    watchdog();
    page->tick();
    check (*page, "lost", {
        { "mic", &DashboardPage::micTile, utf8 ("Verbindung verloren – warte auf Gerät"), Palette::error },
        { "latency", &DashboardPage::latencyTile, utf8 ("–"), Palette::muted },
    });
}

// With the voice routed but no microphone to open, the tile says why (the device type and
// what it lists); with the routing off it says only that none plays.
TEST_F (Dashboard, MicrophoneTileSaysWhyNoneWasOpened)
{
    makeState();
    // The test device type lists no inputs, so restoring the audio setup opens no microphone and
    // leaves a reason behind.
    state->restoreAudioSetup();
    auto page = makePage();
    page->tick();
    EXPECT_EQ (state->noMicrophoneReason(), utf8 ("Test listet keine Eingänge."));
    // The tile shows the headline and the reason on two lines, while the tooltip carries the
    // reason alone.
    EXPECT_EQ (page->micTile.value, "Kein Mikrofon aktiv\n" + state->noMicrophoneReason());
    EXPECT_EQ (page->micTile.getTooltip(), state->noMicrophoneReason());
    // With routing off, the reason is dropped from both the text and the tooltip.
    state->setCableRouting (false);
    page->tick();
    EXPECT_EQ (page->micTile.value, "Kein Mikrofon aktiv");
    EXPECT_EQ (page->micTile.getTooltip(), juce::String());
}

TEST_F (Dashboard, TileFiguresAndTheirColourLimits)
{
    startWithDevices();
    auto page = makePage();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { bool open; float latency, load, noise; int channels; const char* name;
                  const char* latencyText; juce::uint32 latencyColour; const char* loadText; juce::uint32 loadColour;
                  const char* noiseText; juce::uint32 noiseColour; const char* micText; };
    // Each figure sits just below, on and above its limits: latency 29.9/30/60 ms, load
    // 0.499/0.5/0.8 (shown ×100), noise -55.1/-55/-45 dBFS. Reaching a limit already moves to the
    // next colour, and NaN counts as error. The microphone line is the name cut before "(" and
    // trimmed, then the rate in kHz and a channel count whose noun follows the number.
    const Case cases[] {
        { true, 29.9f, 0.499f, -55.1f, 1, "Mikrofon (USB Audio)", "29.9", Palette::good, "49.9", Palette::good,
          "-55.1 dBFS", Palette::good, "Mikrofon\n44.1 kHz · 1 Kanal" },
        { true, 30.0f, 0.5f, -55.0f, 2, "Mikrofon (USB Audio)", "30.0", Palette::warning, "50.0", Palette::warning,
          "-55.0 dBFS", Palette::warning, "Mikrofon\n44.1 kHz · 2 Kanäle" },
        { true, 60.0f, 0.8f, -45.0f, 2, "(Headset) Mic", "60.0", Palette::error, "80.0", Palette::error,
          "-45.0 dBFS", Palette::error, "\n44.1 kHz · 2 Kanäle" },
        { true, nan, nan, nan, 2, "  Mic  ", "nan", Palette::error, "nan", Palette::error, "nan dBFS", Palette::error,
          "Mic\n44.1 kHz · 2 Kanäle" },
        // a closed input has no latency to judge: a stale high figure must not paint it red
        { false, 75.0f, 0.1f, -70.0f, 2, "", "–", Palette::muted, "10.0", Palette::good, "-70.0 dBFS", Palette::good,
          "Kein Mikrofon aktiv" },
    };
    for (const auto& c : cases)
    {
        EngineStatus s;
        s.inputOpen = c.open;
        s.inputName = c.name;
        s.sampleRate = 44100.0;
        s.inputChannels = c.channels;
        s.latencyMs = c.latency;
        s.load = c.load;
        // The noise floor is read from the engine's meters, not from the status, so it is set
        // there.
        engine->meters().noiseFloorDb = c.noise;
        page->updateTiles (s);

        const auto context = juce::String (c.name) + " latency " + juce::String (c.latency);
        // An open input's latency text carries a unit suffix, so only its start is compared; a
        // closed input shows exactly the dash.
        if (c.open)
        {
            EXPECT_TRUE (page->latencyTile.value.startsWith (utf8 (c.latencyText))) << context;
        }
        else
        {
            EXPECT_EQ (page->latencyTile.value, utf8 (c.latencyText)) << context;
        }
        EXPECT_TRUE (colourNear (page->latencyTile.colour, juce::Colour (c.latencyColour))) << context;
        // For NaN inputs only the colour is checked; the text is not compared.
        if (! std::isnan (c.load))
        {
            EXPECT_EQ (page->loadTile.value, juce::String (c.loadText) + " % des Zeitbudgets") << context;
        }
        EXPECT_TRUE (colourNear (page->loadTile.colour, juce::Colour (c.loadColour))) << context;
        if (! std::isnan (c.noise))
        {
            EXPECT_EQ (page->noiseTile.value, c.noiseText) << context;
        }
        EXPECT_TRUE (colourNear (page->noiseTile.colour, juce::Colour (c.noiseColour))) << context;
        EXPECT_EQ (page->micTile.value, utf8 (c.micText)) << context;
    }
}

// The tile said "1 Pufferunterläufe".
TEST_F (Dashboard, CountsNameTheirNounInTheRightNumber)
{
    startWithDevices();
    auto page = makePage();
    struct Case { int count; const char* dropouts; const char* channels; };
    const Case cases[] { { 0, "0 Pufferunterläufe", "0 Kanäle" }, { 1, "1 Pufferunterlauf", "1 Kanal" },
                         { 2, "2 Pufferunterläufe", "2 Kanäle" } };
    for (const auto& c : cases)
    {
        // Starting from the engine's real status keeps the other fields consistent, and one count
        // is written into both nouns.
        auto s = engine->getStatus();
        s.underruns = c.count;
        s.inputChannels = c.count;
        page->updateTiles (s);
        EXPECT_EQ (page->dropoutTile.value, utf8 (c.dropouts));
        EXPECT_TRUE (page->micTile.value.endsWith (utf8 (c.channels))) << page->micTile.value;
    }
}

TEST_F (Dashboard, ClipsAndUnderrunsAreHeldForTheirTicks)
{
    startWithDevices();
    auto page = makePage();
    EngineStatus s;
    s.underruns = 3;
    // Three underruns, against none before, count as new: the tile turns to warning and the hold
    // starts at 150 ticks.
    page->updateTiles (s);
    EXPECT_EQ (page->dropoutTile.value, utf8 ("3 Pufferunterläufe"));
    EXPECT_TRUE (colourNear (page->dropoutTile.colour, juce::Colour (Palette::warning)));
    EXPECT_EQ (page->underrunHold, 150);

    // An unchanged count does not restart the hold, and updateTiles itself leaves the counter as
    // it is.
    page->underrunHold = 1;
    page->updateTiles (s);   // same count: not new
    EXPECT_EQ (page->underrunHold, 1);
    // Once the hold has run out, the colour returns to good even though the count is still 3.
    page->underrunHold = 0;
    page->updateTiles (s);
    EXPECT_TRUE (colourNear (page->dropoutTile.colour, juce::Colour (Palette::good)));

    // Clips come from the meters. A higher count than lastClipCount starts a 90-tick hold, and the
    // count is then remembered.
    engine->meters().clipCount = 2;
    page->updateTiles (s);
    EXPECT_EQ (page->clipHold, 90);
    EXPECT_EQ (page->lastClipCount, 2);
}

TEST_F (Dashboard, DiagnosticsListFollowsTheSetupAndIsNotRewrittenNeedlessly)
{
    EXPECT_EQ (diagnosticsText ({}), utf8 ("Alles in Ordnung – keine Probleme erkannt."));
    // Severity 2 is printed as FEHLER, 1 as WARNUNG, and 0 as well as the out-of-range 7 as
    // HINWEIS. Items keep their given order, with the title after two spaces and the text on its
    // own line indented four spaces.
    EXPECT_EQ (diagnosticsText ({ { 2, "a", "Titel A", "Text A" }, { 1, "b", "B", "b" }, { 0, "c", "C", "c" },
                                  { 7, "d", "D", "d" } }),
               "FEHLER  Titel A\n    Text A\nWARNUNG  B\n    b\nHINWEIS  C\n    c\nHINWEIS  D\n    d\n");

    makeState();   // no microphone, no cable
    auto page = makePage();
    page->tick();
    DiagnosticsInput nothing;
    // Without devices, the page's findings match those for a default DiagnosticsInput, which
    // include at least one error.
    const auto expected = diagnosticsText (diagnose (nothing));
    ASSERT_TRUE (expected.startsWith ("FEHLER  "));
    EXPECT_EQ (page->diagnosticsBox.getText(), expected);

    // the user scrolled or selected in the box: an unchanged text is not set again
    page->diagnosticsBox.setText ("vom Benutzer markiert", false);
    page->tick();
    EXPECT_EQ (page->diagnosticsBox.getText(), "vom Benutzer markiert");

    // a microphone and a cable arrive: the findings change with them
    state.reset();
    engine.reset();
    startWithDevices();
    auto live = makePage();
    speakAndTick (*live, 100);
    EXPECT_NE (live->diagnosticsBox.getText(), expected);
    EXPECT_FALSE (live->diagnosticsBox.getText().contains ("Kein Mikrofon"));
    // lastDiagnostics records the text last written to the box.
    EXPECT_EQ (live->diagnosticsBox.getText(), live->lastDiagnostics);
}

TEST_F (Dashboard, MacroKnobsWriteTheMacrosAndReturnToNeutral)
{
    startWithDevices();
    auto page = makePage();
    ASSERT_EQ (page->macroKnobs.size(), 8u);
    const char* captions[] { "Wärme", "Bass", "Klarheit", "Präsenz", "Kompression", "Rauschunterdr.", "Natürlichkeit",
                             "Ausgang" };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (page->macroKnobs[i]->caption.getText(), utf8 (captions[i]));

    state->modified = false;
    state->dirty = false;
    // A synchronous notification runs the slider's handler before the assertions below.
    page->macroKnobs[1]->slider.setValue (80.0, juce::sendNotificationSync);
    const auto& m = state->params.macros;
    EXPECT_EQ (m.bass, 80.0f);
    for (float v : { m.warmth, m.clarity, m.presence, m.compression, m.noise, m.naturalness, m.output })
        EXPECT_EQ (v, 50.0f);
    // A macro change marks the state dirty without counting the preset as modified. publishedLive
    // shows the value also reached the engine.
    EXPECT_FALSE (state->modified);
    EXPECT_TRUE (state->dirty);
    EXPECT_EQ (publishedLive().macros.bass, 80.0f);

    // double-click (or alt-click) goes back to the neutral middle, not to 0
    auto& bass = page->macroKnobs[1]->slider;
    EXPECT_TRUE (bass.isDoubleClickReturnEnabled());
    EXPECT_EQ (bass.getDoubleClickReturnValue(), 50.0);

    // set from elsewhere: the knob follows
    auto macros = state->params.macros;
    macros.output = 20.0f;
    // Macros set through the state are pushed back to the knobs; index 7 is "Ausgang".
    state->setMacros (macros);
    EXPECT_EQ (page->macroKnobs[7]->slider.getValue(), 20.0);
}

TEST_F (Dashboard, ThresholdShowsWhatTheEngineRunsAndADragEditsTheStoredOne)
{
    startWithDevices();
    auto page = makePage();
    state->updateParams ([] (ChainParams& p) { p.gate.thresholdDb = -45.0f; });
    auto macros = state->params.macros;
    macros.noise = 100.0f;   // the noise macro lifts the engine's threshold
    state->setMacros (macros);

    page->tick();
    const float effective = state->effectiveParams().gate.thresholdDb;
    // Guards against the case where the macro adds nothing, in which case stored and effective
    // thresholds could not be told apart.
    ASSERT_NE (effective, -45.0f) << "the macro must move the threshold for this test to mean anything";
    // The meter shows the effective threshold the engine runs, not the stored -45 dB.
    EXPECT_FLOAT_EQ (page->activationMeter.thresholdDb, effective);
    publishedLive();
    EXPECT_FLOAT_EQ (engine->liveParams.current().gate.thresholdDb, effective);

    // drag the white handle to -30 dB as shown: the engine then runs -30
    auto& meter = page->activationMeter;
    const float right = (float) meter.getWidth() - 2.0f;
    // The meter maps -80..0 dB linearly onto x from 2 to width - 2, so -30 dB lies 50/80 = 0.625
    // of the way along.
    const float x = 2.0f + (right - 2.0f) * (-30.0f + 80.0f) / 80.0f;
    // Pressing and releasing at the same point sets the threshold at that x.
    test::dragFromTo (meter, { x, 20.0f }, { x, 20.0f });
    EXPECT_FLOAT_EQ (state->effectiveParams().gate.thresholdDb, -30.0f);
    // The stored value is the target minus the macro's offset, effective + 45. For example, if the
    // effective threshold were -40, the offset would be 5 and -35 would be stored.
    EXPECT_FLOAT_EQ (state->params.gate.thresholdDb, -30.0f - (effective + 45.0f));
    page->tick();
    EXPECT_FLOAT_EQ (meter.thresholdDb, -30.0f) << "the handle stays where it was let go";

    // the left end stores the lowest threshold the meter shows
    macros.noise = 50.0f;
    state->setMacros (macros);
    // Dragging past the left end stores the meter's lowest value, -80 dB.
    test::dragFromTo (meter, { 2.0f, 20.0f }, { 0.0f, 20.0f });
    EXPECT_FLOAT_EQ (state->params.gate.thresholdDb, -80.0f);
}

TEST_F (Dashboard, VoiceActivationAndNoiseModeEditTheGateAndTheSuppressor)
{
    startWithDevices();
    auto page = makePage();

    state->updateParams ([] (ChainParams& p) { p.gate.enabled = true; p.gate.mode = 1; p.gate.rangeDb = 90.0f; });
    EXPECT_TRUE (page->voiceActivationToggle.getToggleState());
    // Turning voice activation off sets mode 0 and caps the range at 18 dB: 90 becomes 18, while
    // 12 stays 12. Turning it on again sets mode 1 with 90 dB.
    test::click (page->voiceActivationToggle);
    EXPECT_EQ (state->params.gate.mode, 0);
    EXPECT_EQ (state->params.gate.rangeDb, 18.0f);
    EXPECT_TRUE (state->params.gate.enabled);
    state->updateParams ([] (ChainParams& p) { p.gate.rangeDb = 12.0f; p.gate.mode = 1; });
    test::click (page->voiceActivationToggle);
    EXPECT_EQ (state->params.gate.rangeDb, 12.0f);
    test::click (page->voiceActivationToggle);
    EXPECT_EQ (state->params.gate.mode, 1);
    EXPECT_EQ (state->params.gate.rangeDb, 90.0f);
    state->updateParams ([] (ChainParams& p) { p.gate.enabled = false; });
    EXPECT_FALSE (page->voiceActivationToggle.getToggleState()) << "a switched-off gate mutes nothing";

    struct Case { int id; int engineBefore; int level; int engineAfter; };
    // Each row gives {combo id, engine before, expected level, expected engine}. Ids 2–4 select
    // engine 1 with level id − 1, id 6 selects engine 0 at level 2, and id 1 sets level 0 and
    // keeps whichever engine was set.
    const Case cases[] { { 4, 0, 3, 1 }, { 1, 1, 0, 1 }, { 1, 0, 0, 0 }, { 6, 1, 2, 0 }, { 2, 0, 1, 1 } };
    for (const auto& c : cases)
    {
        state->updateParams ([&c] (ChainParams& p) { p.noise.engine = c.engineBefore; p.noise.level = 2; });
        page->noiseModeCombo.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (state->params.noise.level, c.level) << c.id;
        EXPECT_EQ (state->params.noise.engine, c.engineAfter) << c.id;
        // The combo keeps the chosen id after the parameter change comes back to the page.
        EXPECT_EQ (page->noiseModeCombo.getSelectedId(), c.id) << c.id;
    }
    state->updateParams ([] (ChainParams& p) { p.noise.engine = 0; p.noise.level = 2; });
    // Engine 0 at level 2 is shown with its text even when it is set from outside the combo.
    EXPECT_EQ (page->noiseModeCombo.getText(), utf8 ("Klassisch · Ausgeglichen"));
}

TEST_F (Dashboard, PresetBoxIsReadOnlyWhenThePresetsChange)
{
    startWithDevices();
    auto page = makePage();
    // `reads` counts how often the page loaded the preset files, so the test can assert that
    // parameter changes cause no extra reads.
    const int readsAtStart = page->presets.reads;
    EXPECT_EQ (page->presetCombo.getText(), "Natural Studio");
    const int factoryCount = page->presetCombo.getNumItems();

    // a knob drag is many parameter steps: none of them reads the preset files
    for (int v = 51; v <= 90; ++v)
        page->macroKnobs[0]->slider.setValue (v, juce::sendNotificationSync);
    for (int i = 0; i < 10; ++i)
        state->updateParams ([i] (ChainParams& p) { p.input.gainDb = (float) i; });
    EXPECT_EQ (page->presets.reads, readsAtStart);

    // a new preset is there at once, and selected
    ASSERT_EQ (state->saveUserPreset ("Abendshow", "leise"), juce::String());
    // Saving adds exactly one entry and selects it by name.
    EXPECT_EQ (page->presetCombo.getNumItems(), factoryCount + 1);
    EXPECT_EQ (page->presetCombo.getText(), "Abendshow");

    // a preset file that goes away behind the page's back (presets page, cloud)
    const auto list = loadPresets();
    ASSERT_TRUE (deleteUserPreset (list.getLast()));
    // After the file is deleted, a change notification makes the page reload the list. Id 0 means
    // no item is selected, yet the combo still shows the old name.
    state->notifyParamsChanged();
    EXPECT_EQ (page->presetCombo.getNumItems(), factoryCount);
    EXPECT_EQ (page->presetCombo.getSelectedId(), 0);
    EXPECT_EQ (page->presetCombo.getText(), "Abendshow") << "a name not in the list is still shown";

    // choosing applies the preset at that position, input and macros kept
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 7.0f; });
    // Combo ids start at 1, so id 2 is list[1]. The input gain of 7 dB set beforehand survives the
    // preset change.
    page->presetCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (state->presetName, list[1].name);
    EXPECT_FALSE (state->modified);
    EXPECT_EQ (state->params.input.gainDb, 7.0f);
    EXPECT_EQ (page->presetCombo.getSelectedId(), 2);
}

TEST_F (Dashboard, ButtonsNavigateMuteAndMonitor)
{
    startWithDevices();
    auto page = makePage();

    // With onNavigate unset, the click must do nothing, and the fixture would fail if it threw.
    test::click (page->calibrateButton);   // without a callback: nothing
    int navigatedTo = -1;
    page->onNavigate = [&navigatedTo] (int index) { navigatedTo = index; };
    test::click (page->calibrateButton);
    // Calibrate asks for page index 2.
    EXPECT_EQ (navigatedTo, 2);

    test::click (page->muteButton);
    EXPECT_TRUE (state->params.input.mute);
    EXPECT_EQ (page->muteButton.getButtonText(), "Stumm geschaltet");
    test::click (page->muteButton);
    EXPECT_FALSE (state->params.input.mute);

    state->setMonitorDevice (phonesName);
    test::click (page->monitorButton);
    EXPECT_TRUE (engine->isMonitoring());
    EXPECT_TRUE (page->monitorButton.getToggleState());

    // refused: headphones set to the cable's own device
    test::click (page->monitorButton);
    state->setMonitorDevice (cableName);
    test::click (page->monitorButton);
    EXPECT_FALSE (engine->isMonitoring());
    EXPECT_FALSE (page->monitorButton.getToggleState()) << "the button goes back off at once";
}

TEST_F (Dashboard, TicksRepaintOnlyWhatChanged)
{
    startWithDevices();
    test::RecordingWindow window (1083, 803);
    auto page = makePage();
    window.addAndMakeVisible (*page);
    // The recorder reports window coordinates, so a child's bounds are shifted by the content's
    // position inside the page.
    const auto where = [&page] (juce::Component& c) { return c.getBounds() + page->content.getPosition(); };

    // the microphone falls silent: once meters and spectrum have come to rest, a tick
    // redraws nothing at all
    mic().setInputGenerator ([] (int, std::int64_t) { return 0.0f; });
    // 400 rounds of silent blocks let the meters and spectrum decay fully to rest.
    for (int i = 0; i < 400; ++i)
    {
        speak (6);
        page->tick();
    }
    // Taking the area clears what was recorded, so the next measurement covers only the following
    // tick.
    window.recorder->takeArea();
    speak (6);
    page->tick();
    const auto atRest = window.recorder->takeArea();
    EXPECT_TRUE (atRest.isEmpty() || where (page->loadTile).contains (atRest))
        << atRest.toString() << ": only the load figure may still move";

    // the voice comes back: the spectrum and the input meter move
    mic().setInputGenerator ([] (int, std::int64_t frame) { return test::voiceSample (frame); });
    speak (6);
    page->tick();
    // The individual areas are copied before takeArea, which clears them.
    const auto areas = window.recorder->areas;
    const auto speaking = window.recorder->takeArea();
    // The spectrum may reach below the window, so only its visible part is required to be
    // repainted.
    EXPECT_TRUE (speaking.contains (where (page->spectrumView).getIntersection (window.getLocalBounds())));
    EXPECT_TRUE (speaking.contains (where (page->inputMeter)));
    for (const auto& area : areas)
        EXPECT_FALSE (area.intersects (where (page->presetTile))) << area.toString() << ": an unchanged tile is left alone";
}

TEST_F (Dashboard, LayoutFollowsTheWidthAndNothingOverlaps)
{
    makeState();
    auto page = makePage();

    struct Geometry { int width, height, tileWidth, tileRows, y1; };
    // At 1100 px the tiles are 524 wide in four rows; at 1101 px they are 256 wide in two rows,
    // which also shortens the content. The dropout tile's y follows the row count: 608 for four
    // rows and 444 for two.
    for (const auto& g : { Geometry { 1100, 1216, 524, 4, 728 }, Geometry { 1101, 1052, 256, 2, 564 } })
    {
        EXPECT_EQ (page->layoutContent (g.width), g.height) << g.width;
        EXPECT_EQ (page->micTile.getWidth(), g.tileWidth) << g.width;
        EXPECT_EQ (page->dropoutTile.getY(), 362 + 82 * (g.tileRows - 1)) << g.width;
        EXPECT_EQ (page->activationHint.getY(), g.y1) << g.width;
        // The mute button stays pinned 20 px from the right edge and 150 px wide at both widths.
        EXPECT_EQ (page->muteButton.getBounds(), juce::Rectangle<int> (g.width - 170, 20, 150, 38));
    }
    page->layoutContent (1000);
    // At 1000 px, the second knob's position is tied to the activation meter: 98 px below its top.
    EXPECT_EQ (page->macroKnobs[1]->getBounds(), juce::Rectangle<int> (140, page->activationMeter.getY() + 98, 114, 104));

    // the window at its minimum and default sizes, and the narrowest content (narrower
    // than the window can be: its texts are not asked to fit)
    for (const int pageWidth : { 783, 1083, 610 })
    {
        page->setSize (pageWidth, 803);
        // Height is checked only at the two window sizes, not at the 610 px width.
        const auto faults = test::layoutFaults (page->content, pageWidth != 610);
        EXPECT_TRUE (faults.empty()) << "page width " << pageWidth << ": " << faults.size() << " faults, first: "
                                     << (faults.empty() ? "" : faults.front());
    }
}

TEST_F (Dashboard, ScreenshotWithALiveVoice)
{
    startWithDevices();
    state->setMonitorDevice (phonesName);
    // The null arguments leave the main component without those collaborators; showPage(0) brings
    // up the dashboard.
    MainComponent main (*state, nullptr, nullptr, nullptr);
    main.setSize (1320, 860);
    main.showPage (0);
    auto& page = dynamic_cast<DashboardPage&> (*main.pages[0]);
    for (int i = 0; i < 30; ++i)
        speakAndTick (page, 6);   // each tick about 33 ms of voice

    EXPECT_EQ (page.micTile.value, utf8 ("Studio Mic\n48.0 kHz · 2 Kanäle"));
    EXPECT_GT (page.inputMeter.levelDb, -40.0f) << "the meters move with the voice";
    ASSERT_FALSE (page.analyser.processed.empty());

    const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    writePng (shot, "dashboard.png");

    // landmarks: the accent calibration button and a green tile dot where the layout puts them
    const auto origin = page.content.getScreenPosition() - main.getScreenPosition();
    const auto button = page.calibrateButton.getBounds() + origin;
    // The button bounds are shrunk by 8 px so the search stays inside the button's fill.
    EXPECT_TRUE (colourNear (test::nearestPixelIn (shot, button.reduced (8), juce::Colour (Palette::accent)),
                             juce::Colour (Palette::accent), 8));
    const auto tile = page.micTile.getBounds() + origin;
    EXPECT_TRUE (colourNear (test::nearestPixelIn (shot, tile, juce::Colour (Palette::good)),
                             juce::Colour (Palette::good), 8));

    // the lower half: activation, knobs and diagnostics
    page.viewport.setViewPosition (0, page.content.getHeight());
    writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "dashboard-lower.png");

    // the window at its minimum size: the narrow layout
    main.setSize (1020, 680);
    page.viewport.setViewPosition (0, 0);
    writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "dashboard-narrow.png");
}

} // namespace
} // namespace tvp::ui
