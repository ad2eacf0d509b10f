/*
 * Tests the virtual-microphone page against a fake sound server and virtual audio devices: its
 * status tiles, the cable list, the routing switch, the default-microphone buttons, the
 * sound-settings button, the hint texts, the layout and a screenshot. The VirtualMic fixture seeds
 * the fake server with a test microphone source and a cable source. start adds input and output
 * devices and builds an AppState on that server. makePage replaces the page's message box, cable
 * creation, mixer lookup and program launch with lambdas that record into messages, cablesCreated
 * and started. The tests then click, tick and read the page's tiles and labels. VirtualMicPulse
 * repeats the cable and default-microphone flow on a real sound server and is skipped unless two
 * environment variables are set.
 */
#include "ui/pages/VirtualMicPage.h"

#include "PageTestFixture.h"
#include "PixelProbes.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "UiTestSupport.h"
#include "app/FakePlatform.h"
#include "app/platform/DesktopLaunch.h"
#include "app/platform/PulseCable.h"
#include "app/platform/PulseDefaultSource.h"
#include "engine/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tvp::ui
{
namespace
{

using test::utf8;

// One message the page would have shown, recorded instead of opening a box.
struct Message
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};

class VirtualMic : public test::PageFixture
{
protected:
    void SetUp() override
    {
        test::PageFixture::SetUp();
        // Source ids with their display names; test_mic stays the default until a test changes
        // defaultId.
        soundServer->sources = { { "test_mic", "Test Mic" }, { "cable_output", "CABLE Output" } };
        soundServer->defaultId = "test_mic";
    }

    // The state on a stand-in sound server for the default microphone.
    void start (bool withCable)
    {
        auto& m = addInput (micName);
        m.setInputGenerator ([] (int, std::int64_t frame) { return test::voiceSample (frame); });
        // Without a cable only the headphones output exists, which is the case where the tiles
        // report that no cable is set up.
        if (withCable)
            addOutput (cableName);
        addOutput (phonesName);
        makeStateOnServer();
        state->restoreAudioSetup();
        watchdog();
    }

    void makeStateOnServer (std::unique_ptr<DefaultSource> source = nullptr)
    {
        // The old state is released before a new one is built; the engine is created only the
        // first time and kept across rebuilds.
        state.reset();
        if (engine == nullptr)
            makeEngine();
        // Without a given source, the fake default-source on the shared fake server is used, so
        // tests can read and change its defaultId.
        if (source == nullptr)
            source = std::make_unique<tvp::test::FakeDefaultSource> (soundServer);
        state = std::make_unique<AppState> (engine.get(), nullptr, std::move (source));
    }

    std::unique_ptr<VirtualMicPage> makePage()
    {
        auto page = std::make_unique<VirtualMicPage> (*state);
        page->setBounds (test::defaultPageArea);
        page->showMessage = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        { messages.push_back ({ icon, title, text }); };
        // The CABLE Input device is added only if it is not there yet, while cablesCreated counts
        // every call; an empty return means success, and an error text is returned otherwise, as
        // the failing lambda in a later test does.
        page->createCable = [this]
        {
            ++cablesCreated;
            if (world->findDevice ("CABLE Input") == nullptr)
                addOutput ("CABLE Input");
            return std::string();
        };
        // No mixer is found by default; a test replaces this to return a command line.
        page->findSoundSettings = [] { return std::vector<std::string>(); };
        // Each command line is recorded instead of launched, and the empty return reports no
        // error.
        page->startProgram = [this] (const std::vector<std::string>& argv) { started.push_back (argv); return std::string(); };
        return page;
    }

    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    // Compares a tile's value text and its colour, naming the tile and its value in failures.
    static void expectTile (const StatusTile& tile, const juce::String& text, juce::uint32 colour)
    {
        EXPECT_EQ (tile.value, text) << tile.title;
        EXPECT_EQ (tile.colour, juce::Colour (colour)) << tile.title << ": " << tile.value;
    }

    // Shared with the FakeDefaultSource built in makeStateOnServer, so what tests set here is what
    // the state reads.
    std::shared_ptr<tvp::test::FakeSoundServer> soundServer = std::make_shared<tvp::test::FakeSoundServer>();
    std::vector<Message> messages;
    std::vector<std::vector<std::string>> started;
    int cablesCreated = 0;
};

TEST_F (VirtualMic, WithoutACableTheTilesSaySoAndConnectingExplains)
{
    start (false);
    auto page = makePage();
    page->tick();
    // With no cable, the installed tile shows the error colour, the output tile the warning
    // colour, and format and latency a muted dash.
    expectTile (page->installedTile, utf8 ("Nein – bitte einrichten"), Palette::error);
    expectTile (page->outputTile, "Nicht verbunden", Palette::warning);
    expectTile (page->formatTile, utf8 ("–"), Palette::muted);
    expectTile (page->latencyTile, utf8 ("–"), Palette::muted);
    EXPECT_EQ (page->cableCombo.getNumItems(), 0);
    EXPECT_EQ (page->cableCombo.getTextWhenNothingSelected(), "Kein virtuelles Kabel gefunden");

    // Connecting with no cable only shows a warning box whose text starts with the placeholder
    // sentence.
    test::click (page->connectButton);
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Virtuelles Mikrofon");
    EXPECT_EQ (messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (messages[0].text.startsWith ("Kein virtuelles Kabel gefunden.")) << messages[0].text;
}

TEST_F (VirtualMic, SettingTheCableUpMakesItAppearAndConnectSendsToIt)
{
    start (false);
    auto page = makePage();
    test::click (page->createCableButton);
    EXPECT_EQ (cablesCreated, 1);
    EXPECT_TRUE (messages.empty());
    // The list is refilled right after the click, before any tick, so the new device appears at
    // once.
    EXPECT_EQ (itemsOf (page->cableCombo), juce::StringArray ({ "CABLE Input" })) << "the list is fresh at once";

    watchdog();   // the engine's next look
    page->tick();
    expectTile (page->installedTile, "Ja", Palette::good);
    expectTile (page->outputTile, "Nicht verbunden", Palette::warning);

    test::click (page->connectButton);
    EXPECT_TRUE (messages.empty());
    // Connecting stores the chosen device in the settings and selects it in the combo box.
    EXPECT_EQ (settings().getValue ("cableDevice"), "CABLE Input");
    EXPECT_EQ (page->cableCombo.getText(), "CABLE Input");
    watchdog();
    speak (8);
    page->tick();
    EXPECT_EQ (engine->getStatus().cableError, "");
    expectTile (page->outputTile, "Aktiv", Palette::good);
    expectTile (page->formatTile, utf8 ("48000 Hz · Stereo (Mono-Stimme)"), Palette::good);
    const auto status = engine->getStatus();
    // The latency tile's colour follows the engine's own figure, shown to one decimal: 12.3 ms
    // shows the good colour, and 31.0 shows the warning colour.
    expectTile (page->latencyTile, juce::String (status.latencyMs, 1) + " ms",
                status.latencyMs < 30.0f ? Palette::good : Palette::warning);

    // a failing set-up is explained
    page->createCable = [] { return std::string ("Kein Soundserver erreichbar."); };
    test::click (page->createCableButton);
    ASSERT_EQ (messages.size(), 1u);
    // Only the error text from createCable is shown as the message.
    EXPECT_EQ (messages[0].text, utf8 ("Kein Soundserver erreichbar."));
}

TEST_F (VirtualMic, RoutingSwitchAndCableChoiceGoThroughTheState)
{
    // Two cable outputs and a loudspeaker output: the list leaves the loudspeaker out, and the
    // first cable found is selected.
    addOutput ("CABLE-A Input (VB-Audio Cable A)");
    addOutput ("Lautsprecher (Realtek)");
    start (true);
    auto page = makePage();
    EXPECT_EQ (itemsOf (page->cableCombo), juce::StringArray ({ "CABLE-A Input (VB-Audio Cable A)", cableName }))
        << "only cable devices";
    EXPECT_EQ (page->cableCombo.getText(), "CABLE-A Input (VB-Audio Cable A)") << "the first cable found";
    EXPECT_TRUE (page->routingToggle.getToggleState());
    page->tick();
    expectTile (page->outputTile, "Aktiv", Palette::good);

    // Turning routing off is stored in the settings and in the engine; the output tile then reads
    // paused, and latency shows a dash.
    test::click (page->routingToggle);
    EXPECT_FALSE (settings().getBoolValue ("cableRouting", true));
    EXPECT_FALSE (engine->isCableRouting());
    page->tick();
    expectTile (page->outputTile, "Pausiert", Palette::warning);
    expectTile (page->latencyTile, utf8 ("–"), Palette::muted);

    // Item id 2 is the second entry, cableName; the choice reaches the settings and the engine.
    test::choose (page->cableCombo, 2);
    EXPECT_EQ (settings().getValue ("cableDevice"), cableName);
    EXPECT_EQ (engine->getCableDeviceName(), cableName);

    // a new page (the next start) shows what was stored
    page = makePage();
    // A fresh page reads the routing switch and the cable from the stored settings.
    EXPECT_FALSE (page->routingToggle.getToggleState());
    EXPECT_EQ (page->cableCombo.getText(), cableName);

    // switched on from elsewhere (the dashboard): the page follows
    state->setCableRouting (true);
    // The toggle follows the state without any tick or message-loop flush.
    EXPECT_TRUE (page->routingToggle.getToggleState());
}

TEST_F (VirtualMic, DefaultMicrophoneSwitchesToTheCableAndBack)
{
    start (true);
    auto page = makePage();
    page->tick();
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: Test Mic");
    // Restore stays disabled while the system default is not the cable.
    EXPECT_FALSE (page->restoreDefaultButton.isEnabled());

    test::click (page->makeDefaultButton);
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (soundServer->defaultId, "cable_output");
    // The label changes on the click itself, without waiting for the periodic read.
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: CABLE Output") << "shown at once";
    EXPECT_TRUE (page->restoreDefaultButton.isEnabled());

    test::click (page->restoreDefaultButton);
    EXPECT_EQ (soundServer->defaultId, "test_mic");
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: Test Mic");
    EXPECT_FALSE (page->restoreDefaultButton.isEnabled());

    // the server gone: the state's error in a warning box, the label empty
    soundServer->reachable = false;
    test::click (page->makeDefaultButton);
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Standardmikrofon");
    // The state's devicesUnreadable text, copied into a std::string to get a terminated C string
    // for fromUTF8.
    EXPECT_EQ (messages[0].text, utf8 (std::string (DefaultSource::devicesUnreadable).c_str()));
    EXPECT_EQ (page->defaultMicLabel.getText(), "");
}

TEST_F (VirtualMic, TheDefaultMicrophoneIsReadEveryFifteenTicks)
{
    start (true);
    auto page = makePage();
    page->tick();
    soundServer->defaultId = "cable_output";   // changed in the desktop's mixer
    // The first tick read the old default; ticks 2 to 15 must still show it, and tick 16 picks up
    // the change, so the default is read on every fifteenth tick.
    for (int i = 2; i <= 15; ++i)
    {
        page->tick();
        EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: Test Mic") << "tick " << i;
    }
    page->tick();
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: CABLE Output");
}

TEST_F (VirtualMic, SoundSettingsOpenTheInstalledMixerOrSayThereIsNone)
{
    start (true);
    auto page = makePage();
    test::click (page->soundSettingsButton);
    // With no mixer found, nothing is started and one message shows noSoundSettingsHint, built
    // from its data pointer and size.
    EXPECT_TRUE (started.empty());
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Soundeinstellungen");
    EXPECT_EQ (messages[0].text, juce::String::fromUTF8 (noSoundSettingsHint.data(), (int) noSoundSettingsHint.size()));

    page->findSoundSettings = [] { return std::vector<std::string> { "pavucontrol", "--tab=4" }; };
    test::click (page->soundSettingsButton);
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0], (std::vector<std::string> { "pavucontrol", "--tab=4" }));
    // Once a command is found it is started exactly as given, and no further message appears.
    EXPECT_EQ (messages.size(), 1u);
}

TEST_F (VirtualMic, HintTextsAndLayout)
{
    start (true);
    auto page = makePage();
    // The set-up hint has four steps, each starting with its number, a dot and two spaces; the
    // programs hint has five lines, each holding a colon followed by two spaces.
    const auto steps = juce::StringArray::fromLines (page->setupHint->getText());
    ASSERT_EQ (steps.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (steps[i].startsWith (juce::String (i + 1) + ".  ")) << steps[i];
    const auto programs = juce::StringArray::fromLines (page->programsHint->getText());
    ASSERT_EQ (programs.size(), 5);
    for (const auto& line : programs)
        EXPECT_TRUE (line.contains (":  ")) << line;
    // Neither hint mentions Windows.
    EXPECT_FALSE (page->setupHint->getText().contains ("Windows"));
    EXPECT_FALSE (page->programsHint->getText().contains ("Windows"));

    // At width 1000 the content needs 950 pixels, and each of the four tiles is (928 - 36) / 4 =
    // 223 wide at x 16, y 40. At 773 the tiles go two by two, adding 84 pixels: one more row of 72
    // plus 12 of spacing.
    EXPECT_EQ (page->layoutContent (1000), 950);
    EXPECT_EQ (page->installedTile.getBounds(), juce::Rectangle<int> (16, 40, (928 - 36) / 4, 72));
    EXPECT_EQ (page->layoutContent (773), 950 + 84) << "the tiles two by two";
    test::expectCleanLayout (*page, page->content);
    page->setBounds (test::smallestPageArea);
    // The tick at the smallest page area comes before the label is measured, which must then be at
    // least 260 wide.
    page->tick();
    EXPECT_FALSE (page->defaultMicLabel.getBounds().isEmpty());
    EXPECT_GE (page->defaultMicLabel.getWidth(), 260) << "the label has room for a device name";
    test::expectCleanLayout (*page, page->content);
    for (const auto& area : { test::smallestPageArea, test::defaultPageArea })
    {
        page->setBounds (area);
        // At both page sizes, each tile's width minus 36 must hold its title measured in makeFont
        // at 12, regular.
        for (auto* tile : { &page->installedTile, &page->outputTile, &page->formatTile, &page->latencyTile })
            EXPECT_GE (tile->getWidth() - 36,
                       juce::GlyphArrangement::getStringWidthInt (makeFont (12.0f, false), tile->title))
                << tile->title << " is cut at page width " << area.getWidth();
    }
}

TEST_F (VirtualMic, Screenshot)
{
    start (true);
    speak (8);
    test::StudioWindow window (*state);
    // Page 8 of the main window must be a VirtualMicPage; otherwise the cast gives null and the
    // assert stops the test.
    auto* page = window.page<VirtualMicPage> (8);
    ASSERT_NE (page, nullptr);
    // The callback runs after the studio mode and the page switch, so its tick puts the current
    // status on the tiles before the shots are taken.
    const auto shot = test::screenshotOfPage (window.main, 8, "virtual-mic-page.png", [&]
    {
        page->findSoundSettings = [] { return std::vector<std::string>(); };
        page->tick();
    });
    EXPECT_EQ (page->installedTile.value, "Ja");
    // Moves the tile's bounds into window coordinates: the content's offset in the window plus the
    // status section's position; test::nearestPixelIn must find a colour within 30 per channel of
    // the good colour there.
    const auto origin = page->content.getScreenPosition() - window.main.getScreenPosition();
    const auto tile = page->installedTile.getBounds() + page->statusSection.getPosition() + origin;
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, tile, juce::Colour (Palette::good)),
                                   juce::Colour (Palette::good), 30)) << "the installed tile shows green";
}

// Against the private server of with-pulse.sh started without a cable: the button sets
// the cable up on the server, and the default microphone switches to it and back.
class VirtualMicPulse : public VirtualMic
{
protected:
    void SetUp() override
    {
        // Skipped unless both variables are set; the fixture's own SetUp runs only after this
        // check.
        if (std::getenv ("TVP_TEST_PULSE") == nullptr || std::getenv ("TVP_PULSE_NO_CABLE") == nullptr)
            GTEST_SKIP() << "needs the private server of with-pulse.sh without a cable";
        VirtualMic::SetUp();
    }
};

TEST_F (VirtualMicPulse, SetsTheCableUpAndMakesItTheDefaultMicrophone)
{
    addInput (micName);
    // Builds the state on the real default-source instead of the fake, so the fixture's
    // soundServer entries play no part here.
    makeStateOnServer (std::make_unique<PulseDefaultSource>());
    state->restoreAudioSetup();
    auto page = makePage();
    page->createCable = [] { return createVirtualCable(); };   // the real one, on the private server
    page->tick();
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: Test Mic");

    // Before any cable exists, making it the default returns the virtualMicNotFound text; the
    // recorded messages are then cleared.
    EXPECT_EQ (state->makeVirtualMicDefault(), juce::String::fromUTF8 (DefaultSource::virtualMicNotFound.data()))
        << "no cable yet";
    messages.clear();

    test::click (page->createCableButton);
    EXPECT_TRUE (messages.empty()) << (messages.empty() ? "" : messages[0].text);

    test::click (page->makeDefaultButton);
    EXPECT_TRUE (messages.empty()) << (messages.empty() ? "" : messages[0].text);
    // A new PulseDefaultSource reads the server's actual default capture device, independent of
    // what the page shows.
    EXPECT_EQ (PulseDefaultSource().defaultCaptureDeviceId(), "tamsovox_cable_output");
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: CABLE Output");

    test::click (page->restoreDefaultButton);
    EXPECT_EQ (PulseDefaultSource().defaultCaptureDeviceId(), "test_mic");
    EXPECT_EQ (page->defaultMicLabel.getText(), "System-Standard: Test Mic");
}

} // namespace
} // namespace tvp::ui
