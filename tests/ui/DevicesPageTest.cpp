/*
 * Drives DevicesPage through PageFixture's simulated audio world: devices are added and started,
 * the page is built with a clock the test controls, and clicks, combo choices and slider values
 * are checked against both the state's settings and the audio engine. Several tests run the
 * test-take flow, feeding microphone blocks with speak() and calling tick() so the page reads the
 * engine's progress, then play the A/B take into the simulated headphones. Others check status
 * texts after device changes that watchdog() lets the engine notice, behaviour with no engine,
 * layout at several widths, and a screenshot of the page inside MainComponent.
 */
#include "ui/pages/DevicesPage.h"

#include "LayoutCheck.h"
#include "PageTestFixture.h"
#include "PixelProbes.h"
#include "UiTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "ui/MainComponent.h"
#include "ui/pages/DashboardPage.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

using test::colourNear;

// Literals with umlauts must be read as UTF-8 to compare equal to the page's texts.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Collects the item texts in list order, because the expectations compare ordered arrays.
juce::StringArray itemsOf (juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

class Devices : public test::PageFixture
{
protected:
    std::unique_ptr<DevicesPage> makePage()
    {
        // 1083 × 803 is the size that LayoutHoldsAtEveryWindowWidth also checks.
        auto page = std::make_unique<DevicesPage> (*state);
        page->setSize (1083, 803);
        // The clock returns nowMs, so a test moves the page's time forward by changing that field
        // instead of waiting.
        page->clock = [this] { return nowMs; };
        return page;
    }

    // Blocks of the microphone until the armed capture is full (or `limit` blocks).
    void speakUntilCaptured (int limit = 2000)
    {
        // Stops as soon as the engine disarms capture; limit only bounds the loop if that never
        // happens.
        for (int i = 0; i < limit && engine->isCaptureArmed(); ++i)
            speak (1);
    }

    // What the headphones play of the loaded A/B take, from its start, in this mode.
    std::vector<float> playThrough (DevicesPage& page, juce::Button& button)
    {
        auto& phones = *world->findDevice (phonesName);
        // Stopping, rewinding and draining the phones' captured output first means the returned
        // samples hold only this playback.
        engine->stopAbPlayback();
        engine->setAbPlaybackPosition (0.0);
        phones.takeCapturedOutput();
        test::click (button);
        // The phones are stepped until the engine reports that A/B playback has ended, at most
        // 2000 steps; only channel 0 is returned.
        for (int i = 0; i < 2000 && engine->isAbPlaying(); ++i)
            phones.step (1);
        juce::ignoreUnused (page);
        const auto out = phones.takeCapturedOutput();
        return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
    }

    // Starts at 1000 ms; tests add to it to cross the capture time-out.
    double nowMs = 1000.0;
};

TEST_F (Devices, ListsTheEnginesDevicesAndLeavesTheCableOutOfTheHeadphones)
{
    addInput ("CABLE Output (VB-Audio Virtual Cable)");
    addOutput ("cable-a input (VB-Audio Cable A)");
    addOutput ("Lautsprecher (Realtek)");
    startWithDevices();
    auto page = makePage();

    EXPECT_EQ (itemsOf (page->inputCombo), juce::StringArray ({ "CABLE Output (VB-Audio Virtual Cable)", micName }))
        << "the input list is not filtered";
    // The cable output is missing from the headphone list, and with no monitor device chosen the
    // box selects nothing (id 0) and shows its prompt.
    EXPECT_EQ (itemsOf (page->monitorCombo), juce::StringArray ({ "Lautsprecher (Realtek)", phonesName }));
    EXPECT_EQ (page->inputCombo.getText(), micName);
    EXPECT_EQ (page->monitorCombo.getSelectedId(), 0);
    EXPECT_EQ (page->monitorCombo.getTextWhenNothingSelected(), utf8 ("Kopfhörer wählen ..."));

    // a device plugged in later shows after a rescan
    addInput ("Zweites Mikro");
    // The rescan button rebuilds the list, so the device added after the page was built now shows
    // up.
    test::click (page->rescanButton);
    EXPECT_TRUE (itemsOf (page->inputCombo).contains ("Zweites Mikro"));
}

TEST_F (Devices, ChoicesGoThroughTheApplicationState)
{
    addInput ("Zweites Mikro");
    startWithDevices();
    auto page = makePage();

    page->inputCombo.setText ("Zweites Mikro", juce::dontSendNotification);
    // setText alone sends nothing; indexOfItemId (1) is 0 when id 1 heads the list, so this
    // selects id 1 with a synchronous notification, and the checks compare against whatever text
    // the box then shows.
    page->inputCombo.setSelectedId (page->inputCombo.indexOfItemId (1) + 1, juce::sendNotificationSync);
    EXPECT_EQ (settings().getValue ("inputDevice"), page->inputCombo.getText());
    EXPECT_EQ (engine->getInputDeviceName(), page->inputCombo.getText());

    page->monitorCombo.setText (phonesName, juce::sendNotificationSync);
    EXPECT_EQ (settings().getValue ("monitorDevice"), phonesName);

    test::click (page->monitoringToggle);
    EXPECT_TRUE (engine->isMonitoring());
    test::click (page->monitorProcessedToggle);
    EXPECT_FALSE (settings().getBoolValue ("monitorProcessed", true));
    EXPECT_FALSE (engine->isMonitorProcessed());
    // The slider works in percent: 35 becomes 0.35 in both the settings and the engine.
    page->monitorVolumeSlider.setValue (35.0, juce::sendNotificationSync);
    EXPECT_NEAR (settings().getDoubleValue ("monitorVolume"), 0.35, 1.0e-6);
    EXPECT_NEAR (engine->getMonitorVolume(), 0.35f, 1.0e-6f);

    page->gainKnob.slider.setValue (6.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state->params.input.gainDb, 6.5f);
    // Channel ids are the channel index plus one: id 3 stores channel 2, and channel 1 shows as id
    // 2 further down.
    page->channelCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (state->params.input.channel, 2);
    test::click (page->muteToggle);
    EXPECT_TRUE (state->params.input.mute);

    // and back from the model: mute from the header, a channel from a profile
    state->setMuted (false);
    EXPECT_FALSE (page->muteToggle.getToggleState());
    state->updateParams ([] (ChainParams& p) { p.input.channel = 1; p.input.gainDb = -3.0f; });
    EXPECT_EQ (page->channelCombo.getSelectedId(), 2);
    EXPECT_EQ (page->gainKnob.slider.getValue(), -3.0);
}

TEST_F (Devices, MonitorControlsFollowChangesMadeElsewhere)
{
    startWithDevices();
    state->setMonitorDevice (phonesName);
    auto page = makePage();
    // With no volume set, the slider opens at 80 and the processed toggle is on.
    EXPECT_EQ (page->monitorVolumeSlider.getValue(), 80.0);
    EXPECT_TRUE (page->monitorProcessedToggle.getToggleState());

    // the cloud writes the settings, then tells about parameters
    state->setMonitorVolume (0.3f);
    // The settings are written before the notification, so the refresh it triggers reads 0.3 and
    // false.
    state->setMonitorProcessed (false);
    state->notifyParamsChanged();
    EXPECT_EQ (page->monitorVolumeSlider.getValue(), 30.0);
    EXPECT_FALSE (page->monitorProcessedToggle.getToggleState());

    // monitoring switched on from the dashboard, a restored setting with it
    state->userSettings().setValue ("monitorVolume", 0.6);
    // Switching monitoring on reads the stored volume again: 0.6 shows as 60.
    state->setMonitoring (true);
    EXPECT_TRUE (page->monitoringToggle.getToggleState());
    EXPECT_EQ (page->monitorVolumeSlider.getValue(), 60.0);
}

TEST_F (Devices, DeviceAndMonitorTexts)
{
    startWithDevices();
    auto page = makePage();
    // tick() fills the info labels; the device line spells out the simulated microphone's format.
    page->tick();
    EXPECT_EQ (page->deviceInfoLabel.getText(),
               utf8 ("Gerät: Studio Mic (USB Audio)\nFormat: 48000 Hz · 2 Kanäle · Treiber 24 Bit · intern "
                     "32-Bit-Float · Puffer 256 Samples"));
    EXPECT_EQ (page->monitorInfoLabel.getText(), utf8 ("Wähle zuerst ein Ausgabegerät (Kopfhörer)."));

    // With a loudspeaker as monitor output and monitoring on, tick() gives a latency line and a
    // feedback warning in the warning colour; switching monitoring off removes the warning and
    // returns the label to textDim.
    addOutput ("Lautsprecher (Realtek)");
    state->setMonitorDevice ("Lautsprecher (Realtek)");
    state->setMonitoring (true);
    watchdog();
    page->tick();
    const auto text = page->monitorInfoLabel.getText();
    EXPECT_TRUE (text.startsWith (utf8 ("Latenz Mithören: ca. "))) << text;
    EXPECT_TRUE (text.endsWith (utf8 ("\nAchtung: Monitoring über Lautsprecher kann Rückkopplungen erzeugen. "
                                      "Kopfhörer verwenden!")));
    EXPECT_TRUE (colourNear (page->monitorInfoLabel.findColour (juce::Label::textColourId), juce::Colour (Palette::warning)));
    state->setMonitoring (false);
    page->tick();
    EXPECT_FALSE (page->monitorInfoLabel.getText().contains ("Achtung"));
    EXPECT_TRUE (colourNear (page->monitorInfoLabel.findColour (juce::Label::textColourId), juce::Colour (Palette::textDim)));

    // Removing the microphone, then watchdog() and tick(), replaces the device text with the
    // reconnect notice.
    mic().disappear();
    watchdog();
    page->tick();
    EXPECT_EQ (page->deviceInfoLabel.getText(),
               utf8 ("Verbindung verloren. Sobald das Gerät wieder angeschlossen ist, wird automatisch neu verbunden."));
}

TEST_F (Devices, TestTakeWithoutMicrophoneSaysSo)
{
    // Only makeState() runs here, with no devices started, so the test button finds no microphone,
    // stays enabled and arms no capture.
    makeState();
    auto page = makePage();
    test::click (page->testButton);
    EXPECT_EQ (page->testStatusLabel.getText(), "Kein Mikrofon aktiv.");
    EXPECT_TRUE (page->testButton.isEnabled());
    EXPECT_FALSE (page->testRunning);
    EXPECT_FALSE (engine->isCaptureArmed());
}

// With no output chosen, the finished test take used to play wherever the engine's
// default output was, and the output box still asked for headphones.
TEST_F (Devices, TestTakePlaysOnTheOutputTheBoxNames)
{
    // The only extra output is a default device that feeds the microphone, so the take must not go
    // to the default output; it has to go to phonesName, and the box must name it.
    world->addDevice ({ .name = "Mic Feed", .numOutputChannels = 1, .isDefault = true, .feedsInput = micName });
    startWithDevices();
    auto page = makePage();
    ASSERT_EQ (page->monitorCombo.getText(), "");

    test::click (page->testButton);
    speakUntilCaptured();
    page->tick();
    ASSERT_TRUE (engine->isAbPlaying());
    EXPECT_EQ (engine->getMonitorDeviceName(), phonesName);
    EXPECT_EQ (page->monitorCombo.getText(), phonesName);
    EXPECT_FALSE (world->findDevice ("Mic Feed")->isPlaying()) << "the feed of the microphone is never chosen";
}

TEST_F (Devices, TestTakePlaysBackAsALoudnessMatchedComparison)
{
    startWithDevices();
    state->setMonitorDevice (phonesName);
    state->setMonitorVolume (1.0f);
    // a louder processed voice, so that the match has something to do
    state->updateParams ([] (ChainParams& p) { p.output.gainDb = 9.0f; });
    auto page = makePage();
    // No take exists yet, so the A button starts disabled.
    EXPECT_FALSE (page->playOriginalButton.isEnabled());

    test::click (page->testButton);
    EXPECT_TRUE (page->testRunning);
    EXPECT_FALSE (page->testButton.isEnabled());

    speak (767);   // 767 × 256 of 240,000 samples: 81.8 %
    page->tick();
    EXPECT_EQ (page->testStatusLabel.getText(), utf8 ("Aufnahme läuft ... 81 %")) << "truncated, not rounded";

    speakUntilCaptured();
    page->tick();
    // Once capture disarms, the next tick ends the test, enables the start button and both A/B
    // buttons, and starts B (mode 1) at once.
    EXPECT_FALSE (page->testRunning);
    EXPECT_TRUE (page->testButton.isEnabled());
    EXPECT_TRUE (page->playOriginalButton.isEnabled());
    EXPECT_TRUE (page->playProcessedButton.isEnabled());
    EXPECT_EQ (page->testStatusLabel.getText(),
               utf8 ("Fertig – B (bearbeitet) wird abgespielt. Beide Versionen sind lautheitsangeglichen."));
    EXPECT_TRUE (engine->isAbPlaying());
    EXPECT_EQ (engine->getAbMode(), 1);

    // playThrough switches mode by clicking: the original button gives mode 0, the processed one
    // mode 1.
    const auto a = playThrough (*page, page->playOriginalButton);
    EXPECT_EQ (engine->getAbMode(), 0);
    const auto b = playThrough (*page, page->playProcessedButton);
    EXPECT_EQ (engine->getAbMode(), 1);
    // Both runs must hold nearly the whole 240,000-sample take before their loudness is compared.
    ASSERT_GT (a.size(), 230000u);
    ASSERT_GT (b.size(), 230000u);
    const float rawDb = rmsDb (a), processedDb = rmsDb (b);
    EXPECT_GT (processedDb, -40.0f) << "the take holds the voice";
    EXPECT_NEAR (rawDb, processedDb, 0.5f) << "A and B play at the same loudness";

    test::click (page->stopButton);
    EXPECT_FALSE (engine->isAbPlaying());

    // the loudness match itself, limited to 24 dB either way
    const std::vector<float> quiet (1000, 0.001f), loud (1000, 0.0316227766f * 10.0f);
    EXPECT_NEAR (abOriginalGain (quiet, loud), std::pow (10.0f, 24.0f / 20.0f), 1.0e-3f);
    EXPECT_NEAR (abOriginalGain (loud, quiet), std::pow (10.0f, -24.0f / 20.0f), 1.0e-5f);
}

TEST_F (Devices, TestTakeWhoseInputVanishesEndsAfterATimeOut)
{
    startWithDevices();
    auto page = makePage();
    test::click (page->testButton);
    speak (100);
    page->tick();
    ASSERT_TRUE (page->testRunning);

    mic().disappear();   // the microphone goes away mid-take
    watchdog();
    // 100 ms before the time-out the take is still running; 200 ms later it is 100 ms past the
    // time-out and ends.
    nowMs += DevicesPage::captureTimeoutMs - 100.0;
    page->tick();
    EXPECT_TRUE (page->testRunning) << "still waiting within the time-out";
    EXPECT_FALSE (page->testButton.isEnabled());

    nowMs += 200.0;
    page->tick();
    EXPECT_FALSE (page->testRunning);
    EXPECT_TRUE (page->testButton.isEnabled()) << "a new take can be started";
    EXPECT_FALSE (engine->isCaptureArmed());
    EXPECT_TRUE (page->testStatusLabel.getText().startsWith ("Testaufnahme abgebrochen")) << page->testStatusLabel.getText();
    EXPECT_FALSE (page->playProcessedButton.isEnabled()) << "no take to compare";
}

TEST_F (Devices, WithoutAudioBothPagesStillWork)
{
    // With nullptr for the engine, both pages must tick and take clicks: the test button reports
    // no microphone, a rescan finds no inputs and mute still reaches the parameters.
    state = std::make_unique<AppState> (nullptr);   // the program without an audio engine
    DevicesPage devices (*state);
    DashboardPage dashboard (*state);
    devices.setSize (1083, 803);
    dashboard.setSize (1083, 803);
    devices.tick();
    dashboard.tick();
    test::click (devices.testButton);
    EXPECT_EQ (devices.testStatusLabel.getText(), "Kein Mikrofon aktiv.");
    test::click (devices.rescanButton);
    EXPECT_EQ (devices.inputCombo.getNumItems(), 0);
    test::click (dashboard.muteButton);
    EXPECT_TRUE (state->params.input.mute);
}

TEST_F (Devices, LayoutHoldsAtEveryWindowWidth)
{
    makeState();
    auto page = makePage();
    // layoutContent returns the content height for a given width: 600 gives 810, with the mic
    // section 40 px narrower than the width.
    EXPECT_EQ (page->layoutContent (600), 810);
    EXPECT_EQ (page->micSection.getWidth(), 560);
    EXPECT_EQ (page->inputCombo.getWidth(), 178);
    EXPECT_EQ (page->rescanButton.getWidth(), 160);

    // the narrowest content is narrower than the window can be: its texts are not asked to fit
    for (const int pageWidth : { 783, 1083, 610 })
    {
        page->setSize (pageWidth, 803);
        // The second argument is false only at 610, the width whose texts are not asked to fit.
        const auto faults = test::layoutFaults (page->content, pageWidth != 610);
        EXPECT_TRUE (faults.empty()) << "page width " << pageWidth << ": " << faults.size() << " faults, first: "
                                     << (faults.empty() ? "" : faults.front());
    }
}

TEST_F (Devices, ScreenshotWithALiveMicrophone)
{
    startWithDevices();
    state->setMonitorDevice (phonesName);
    // Built with nullptr for the three other services, which the page under test does not need
    // here.
    MainComponent main (*state, nullptr, nullptr, nullptr);
    main.setSize (1320, 860);
    main.showPage (1);
    // Page 1 is the devices page; dynamic_cast on a reference throws if it is not one.
    auto& page = dynamic_cast<DevicesPage&> (*main.pages[1]);
    page.clock = [this] { return nowMs; };
    test::click (page.testButton);
    // 25 rounds of six blocks, 150 in all, stay well below the 767 blocks that reached 81 % above,
    // so the shot shows a take still recording with a live level.
    for (int i = 0; i < 25; ++i)
    {
        speak (6);
        watchdog();
        page.tick();
    }
    EXPECT_TRUE (page.testStatusLabel.getText().startsWith (utf8 ("Aufnahme läuft ... ")));
    EXPECT_GT (page.levelMeter.levelDb, -40.0f);

    const auto shot = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    writePng (shot, "devices.png");
    {
        // The narrow copy is taken after the main shot, and the window is set back to its size so
        // that the geometry read below matches that shot.
        main.setSize (1020, 680);   // the window at its minimum size
        writePng (main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f), "devices-narrow.png");
        main.setSize (1320, 860);
    }
    const auto origin = page.content.getScreenPosition() - main.getScreenPosition();
    // The hint lies inside micSection, which lies inside content; adding both offsets and
    // content's offset within main gives its rectangle in the shot's coordinates.
    const auto hint = page.hintLabel.getBounds() + page.micSection.getPosition() + origin;
    EXPECT_TRUE (colourNear (test::nearestPixelIn (shot, hint, juce::Colour (Palette::warning)),
                             juce::Colour (Palette::warning), 24)) << "the hint is drawn in the warning colour";
}

} // namespace
} // namespace tvp::ui
