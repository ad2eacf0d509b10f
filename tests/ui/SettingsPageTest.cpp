/*
 * Tests the settings page against a fixture state and an engine that sees two virtual driver
 * types. Outside replaces the page's chooser, message and file-manager hooks with recorders, so
 * the tests can answer dialogs themselves and check what the page reported. The tests change
 * controls through the test helpers and then check the stored settings, the engine and the page.
 * Tests that need a restored audio setup call makeState and restoreAudioSetup before makePage,
 * because makePage only creates a state when none exists. A program restart is simulated by
 * dropping the page, building a new state from the stored settings and making a new page.
 */
#include "ui/pages/SettingsPage.h"

#include "PageTestFixture.h"
#include "PixelProbes.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "UiTestSupport.h"
#include "app/platform/Autostart.h"
#include "engine/audio/AudioEngine.h"

#include <gtest/gtest.h>

namespace tvp::ui
{
namespace
{

using test::utf8;

// What the page showed and asked for, instead of dialogs and a file manager.
struct Outside
{
    // One chooser request. Calling answer stands in for the user's pick, and a default File stands
    // for a cancelled dialog.
    struct Dialog
    {
        // Not owned: it points at the chooser the page holds, which lets tests check that the page
        // keeps the dialog it opened.
        juce::FileChooser* chooser = nullptr;
        int flags = 0;
        std::function<void (const juce::File&)> answer;
    };
    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title, text;
    };
    std::vector<Dialog> dialogs;
    std::vector<Message> messages;
    // Paths the page asked to open. The hook always returns an empty string.
    std::vector<std::string> opened;

    // The hooks capture this, so this Outside must outlive the page. As a fixture member it
    // outlives the pages that test bodies make.
    void attach (SettingsPage& page)
    {
        page.launchChooser = [this] (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> done)
        {
            // The completion is stored, not called, so each test decides when and with which file
            // the dialog answers.
            dialogs.push_back ({ &chooser, flags, std::move (done) });
        };
        page.showMessage = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        { messages.push_back ({ icon, title, text }); };
        page.openInFileManager = [this] (const std::string& path) { opened.push_back (path); return std::string(); };
    }
};

class Settings : public test::PageFixture
{
protected:
    // The engine sees two driver types, both over the same virtual devices.
    void SetUp() override
    {
        test::PageFixture::SetUp();
        // Copies world into the callback instead of capturing the fixture. The two type names are
        // registered in this order, which the driver combo lists and numbers from 1.
        engine = std::make_unique<AudioEngine> ([w = world] (juce::AudioDeviceManager& m)
        {
            w->attachTo (m, "Test");
            w->attachTo (m, "Zweittreiber");
        });
    }

    // Reuses a state a test has already made and restored, so the page shows that setup instead of
    // a fresh one.
    std::unique_ptr<SettingsPage> makePage()
    {
        if (state == nullptr)
            makeState();
        auto page = std::make_unique<SettingsPage> (*state);
        page->setBounds (test::defaultPageArea);
        outside.attach (*page);
        return page;
    }

    // Reads the combo's texts in item order, so comparisons check both the labels and their order.
    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    Outside outside;
};

TEST_F (Settings, ItemsAndTheVersionLine)
{
    auto page = makePage();
    EXPECT_EQ (itemsOf (page->modeCombo),
               juce::StringArray (juce::Array<juce::String> { utf8 ("Einfacher Modus – Ein-Klick-Optimierung, wenige Regler"),
                                    utf8 ("Erweiterter Modus – alle Effekte einzeln einstellbar"),
                                    utf8 ("Studio-Modus – zusätzlich Signalweg und Expertenansichten") }));
    EXPECT_EQ (itemsOf (page->sampleRateCombo), juce::StringArray ({ "44100 Hz", "48000 Hz", "96000 Hz" }));
    // The milliseconds are computed at 48 kHz, for example 128 / 48000 s ≈ 2.7 ms and 960 / 48000
    // s = 20.0 ms.
    EXPECT_EQ (itemsOf (page->bufferCombo),
               juce::StringArray ({ "128 Samples (2.7 ms bei 48 kHz)", "256 Samples (5.3 ms bei 48 kHz)",
                                    "480 Samples (10.0 ms bei 48 kHz)", "512 Samples (10.7 ms bei 48 kHz)",
                                    "960 Samples (20.0 ms bei 48 kHz)", "1024 Samples (21.3 ms bei 48 kHz)" }));
    // Buffer and rate item ids are the values themselves, so index 2 has id 480 and the default
    // rate is id 48000.
    EXPECT_EQ (page->bufferCombo.getItemId (2), 480);
    // The driver list comes from the engine's type names, not from a fixed list in the page.
    EXPECT_EQ (itemsOf (page->driverCombo), engine->getDeviceTypeNames());
    EXPECT_EQ (itemsOf (page->driverCombo), juce::StringArray ({ "Test", "Zweittreiber" }));
    EXPECT_EQ (page->versionLabel.getText(),
               utf8 ("Tamsovox Pro 1.0.1  ·  ") + juce::SystemStats::getJUCEVersion()
                   + utf8 ("  ·  Audio wird nur lokal auf diesem PC verarbeitet"));
    EXPECT_EQ (page->autostartToggle.getButtonText(), "Beim Anmelden starten (im Tray)");
    EXPECT_EQ (page->systemSection.title, "System");
}

TEST_F (Settings, EveryControlGoesThroughTheStateAndSurvivesANewPage)
{
    makeState();
    state->restoreAudioSetup();
    auto page = makePage();
    EXPECT_EQ (page->modeCombo.getSelectedId(), 1);
    EXPECT_TRUE (page->closeToTrayToggle.getToggleState());
    EXPECT_FALSE (page->autostartToggle.getToggleState());
    EXPECT_EQ (page->driverCombo.getText(), "Test");
    EXPECT_EQ (page->sampleRateCombo.getSelectedId(), 48000);
    EXPECT_EQ (page->bufferCombo.getSelectedId(), 256);

    std::vector<std::string> notes;
    tvp::test::LoggingListener listener (notes, "l");
    state->addListener (&listener);
    // Mode ids are the stored mode plus one, so id 3 stores uiMode 2. The listener must hear
    // exactly one mode change.
    test::choose (page->modeCombo, 3);
    EXPECT_EQ (settings().getIntValue ("uiMode"), 2);
    EXPECT_EQ (notes, std::vector<std::string> { "l mode" });
    state->removeListener (&listener);

    test::click (page->autostartToggle);
    EXPECT_TRUE (state->isAutostartEnabled());
    // Turning autostart on writes a desktop entry under the config folder's autostart directory.
    EXPECT_TRUE (configFolder().getChildFile ("autostart/tamsovox-pro.desktop").existsAsFile());
    test::click (page->closeToTrayToggle);
    EXPECT_FALSE (settings().getBoolValue ("closeToTray", true));

    test::choose (page->driverCombo, 2);
    EXPECT_EQ (settings().getValue ("deviceType"), "Zweittreiber");
    EXPECT_EQ (engine->getDeviceType(), "Zweittreiber");
    EXPECT_EQ (page->driverCombo.getText(), "Zweittreiber");

    // The rate and the buffer are chosen separately, and both reach the stored settings and the
    // running engine.
    test::choose (page->sampleRateCombo, 44100);
    test::choose (page->bufferCombo, 512);
    EXPECT_EQ (settings().getDoubleValue ("sampleRate"), 44100.0);
    EXPECT_EQ (settings().getIntValue ("bufferSize"), 512);
    EXPECT_EQ (engine->getSampleRate(), 44100.0);
    EXPECT_EQ (engine->getBufferSize(), 512);

    // the program starts again: a new state on the stored settings, a new page
    page.reset();
    makeState();
    state->restoreAudioSetup();
    page = makePage();
    EXPECT_EQ (page->modeCombo.getSelectedId(), 3);
    EXPECT_TRUE (page->autostartToggle.getToggleState());
    EXPECT_FALSE (page->closeToTrayToggle.getToggleState());
    EXPECT_EQ (page->driverCombo.getText(), "Zweittreiber");
    EXPECT_EQ (page->sampleRateCombo.getSelectedId(), 44100);
    EXPECT_EQ (page->bufferCombo.getSelectedId(), 512);

    // The restored toggle state is live, so one click removes the login start again.
    test::click (page->autostartToggle);
    EXPECT_FALSE (state->isAutostartEnabled());
}

// A login start that cannot be written is told, and the toggle shows that there is none.
TEST_F (Settings, AnAutostartEntryThatCannotBeWrittenIsTold)
{
    auto page = makePage();
    // A directory with a child at the entry's path makes writing the entry fail without changing
    // permissions.
    ASSERT_TRUE (configFolder().getChildFile ("autostart/tamsovox-pro.desktop/belegt").createDirectory());
    test::click (page->autostartToggle);
    EXPECT_FALSE (page->autostartToggle.getToggleState());
    ASSERT_EQ (outside.messages.size(), 1u);
    EXPECT_EQ (outside.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (outside.messages[0].title, "Autostart");
    EXPECT_EQ (outside.messages[0].text, "Autostart-Eintrag konnte nicht geschrieben werden.");

    // once it can be written, nothing more is said
    configFolder().getChildFile ("autostart/tamsovox-pro.desktop").deleteRecursively();
    // The second click succeeds, so the message count must stay at one.
    test::click (page->autostartToggle);
    EXPECT_TRUE (page->autostartToggle.getToggleState());
    EXPECT_TRUE (state->isAutostartEnabled());
    EXPECT_EQ (outside.messages.size(), 1u);
}

TEST_F (Settings, NothingChosenChangesNothing)
{
    makeState();
    state->restoreAudioSetup();
    auto page = makePage();
    // uiModeChanged makes the page pick up mode 1 (id 2) before id 0 is chosen.
    settings().setValue ("uiMode", 1);
    page->uiModeChanged();

    // Id 0 means no item is selected.
    test::choose (page->modeCombo, 0);
    EXPECT_EQ (settings().getIntValue ("uiMode"), 1) << "no mode chosen must not store -1";
    test::choose (page->driverCombo, 0);
    EXPECT_EQ (engine->getDeviceType(), "Test");
    // Choosing nothing in the driver combo neither switches the engine nor writes a deviceType
    // key.
    EXPECT_FALSE (settings().containsKey ("deviceType"));

    // a buffer size from an edited settings file has no item: the rate alone changes nothing
    settings().setValue ("bufferSize", 300);
    state->restoreAudioSetup();
    // 300 matches no buffer item id, so the combo shows no selection.
    EXPECT_EQ (page->bufferCombo.getSelectedId(), 0);
    test::choose (page->sampleRateCombo, 96000);
    EXPECT_EQ (settings().getIntValue ("bufferSize"), 300);
    // The read default of 48000 only confirms that 96000 was not stored.
    EXPECT_EQ (settings().getDoubleValue ("sampleRate", 48000.0), 48000.0);
}

TEST_F (Settings, FollowsChangesMadeElsewhere)
{
    makeState();
    state->restoreAudioSetup();
    auto page = makePage();

    // a restored setup: another driver, rate and buffer size
    settings().setValue ("deviceType", "Zweittreiber");
    settings().setValue ("sampleRate", 44100.0);
    settings().setValue ("bufferSize", 1024);
    // restoreAudioSetup has to update the page's combos, not only the engine.
    state->restoreAudioSetup();
    EXPECT_EQ (page->driverCombo.getText(), "Zweittreiber");
    EXPECT_EQ (page->sampleRateCombo.getSelectedId(), 44100);
    EXPECT_EQ (page->bufferCombo.getSelectedId(), 1024);

    // the header's mode switch
    state->setUiMode (2);
    EXPECT_EQ (page->modeCombo.getSelectedId(), 3);
}

TEST_F (Settings, BackupAndRestoreThroughTheDialogs)
{
    auto page = makePage();
    // Changes a parameter before the backup is written.
    state->updateParams ([] (ChainParams& p) { p.output.gainDb = 4.0f; });

    test::click (page->backupButton);
    ASSERT_EQ (outside.dialogs.size(), 1u);
    // A copy, because later push_back calls on dialogs could move the vector's elements.
    auto dialog = outside.dialogs.back();
    EXPECT_EQ (dialog.chooser, page->chooser.get()) << "the page keeps the open dialog";
    EXPECT_EQ (backupStartFile(), homeFolder().getChildFile ("Documents/TamsovoxPro-Sicherung.json"));
    EXPECT_EQ (dialog.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting);

    dialog.answer (juce::File());   // cancelled
    EXPECT_TRUE (outside.messages.empty());

    const auto file = homeFolder().getChildFile ("sicherung.json");
    // Answering with a file saves the backup there and reports it in one message.
    dialog.answer (file);
    ASSERT_EQ (outside.messages.size(), 1u);
    EXPECT_EQ (outside.messages.back().title, "Sicherung");
    EXPECT_EQ (outside.messages.back().text, "Sicherung gespeichert.");
    EXPECT_TRUE (file.existsAsFile());

    test::click (page->restoreButton);
    ASSERT_EQ (outside.dialogs.size(), 2u);
    dialog = outside.dialogs.back();
    EXPECT_EQ (dialog.chooser, page->chooser.get()) << "the new dialog replaced the old one";
    EXPECT_EQ (dialog.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    // Restores from the backup written above, through the restore dialog's own completion.
    dialog.answer (file);
    ASSERT_EQ (outside.messages.size(), 2u);
    EXPECT_EQ (outside.messages.back().title, "Wiederherstellen");
    EXPECT_EQ (outside.messages.back().text, "Wiederhergestellt. Bitte Tamsovox Pro neu starten.");
    EXPECT_EQ (outside.messages.back().icon, juce::MessageBoxIconType::InfoIcon);

    // something that is not a backup: the state's own error text, in the same box
    const auto notABackup = homeFolder().getChildFile ("liste.json");
    notABackup.replaceWithText ("[1, 2, 3]");
    // Calls the restore completion again, now with a JSON array instead of a backup.
    dialog.answer (notABackup);
    ASSERT_EQ (outside.messages.size(), 3u);
    // The page shows whatever non-empty text restoreBackup returns for this file.
    EXPECT_EQ (outside.messages.back().text, state->restoreBackup (notABackup));
    EXPECT_TRUE (outside.messages.back().text.isNotEmpty());
}

TEST_F (Settings, FoldersOpenInTheFileManager)
{
    auto page = makePage();
    // With the data folder removed, the button has to create it before asking for it to be opened.
    dataFolder().deleteRecursively();
    test::click (page->dataFolderButton);
    ASSERT_EQ (outside.opened.size(), 1u);
    EXPECT_EQ (outside.opened.back(), AppState::appDataFolder().getFullPathName().toStdString());
    EXPECT_TRUE (AppState::appDataFolder().isDirectory()) << "created when missing";

    test::click (page->logFolderButton);
    EXPECT_EQ (outside.opened.size(), 1u) << "no log file, nothing to open";
    {
        // Creating the FileLogger creates the log file that the button looks for.
        const auto logFile = dataFolder().getChildFile ("tamsovox.log");
        juce::FileLogger logger (logFile, "test");
        juce::Logger::setCurrentLogger (&logger);
        test::click (page->logFolderButton);
        // Resets the current logger before the local logger is destroyed at the end of the block,
        // so the global logger does not point at a destroyed object.
        juce::Logger::setCurrentLogger (nullptr);
    }
    ASSERT_EQ (outside.opened.size(), 2u);
    EXPECT_EQ (outside.opened.back(), dataFolder().getFullPathName().toStdString());
}

TEST_F (Settings, LayoutAtTheSmallestAndTheDefaultWindow)
{
    auto page = makePage();
    // layoutContent returns the content height for a width. At 600 px the data buttons wrap into a
    // second row, which gives 724 instead of 680.
    EXPECT_EQ (page->layoutContent (600), 724) << "the data buttons in two rows";
    EXPECT_EQ (page->modeCombo.getWidth(), 520);
    EXPECT_EQ (page->layoutContent (1073), 680);
    EXPECT_EQ (page->backupButton.getY(), page->dataFolderButton.getY()) << "one row in the default window";
    EXPECT_EQ (page->modeCombo.getWidth(), 520);
    EXPECT_EQ (page->bufferCombo.getHeight(), 24);
    test::expectCleanLayout (*page, page->content);

    // no button label is squeezed visibly at the smallest or the default window (the
    // framework leaves 16 px of a button's width for its text's margins)
    for (const auto& area : { test::smallestPageArea, test::defaultPageArea })
    {
        page->setBounds (area);
        // At both window sizes, each button's width minus the 16 px margin must hold at least 97%
        // of its label's measured width.
        for (auto* b : { &page->backupButton, &page->restoreButton, &page->logFolderButton, &page->dataFolderButton })
            EXPECT_GE (b->getWidth() - 16, 0.97f * juce::GlyphArrangement::getStringWidth (
                                               lookAndFeel.getTextButtonFont (*b, b->getHeight()), b->getButtonText()))
                << b->getButtonText() << " at page width " << area.getWidth();
    }
}

TEST_F (Settings, Screenshot)
{
    // Opens the whole studio window on devices and takes the screenshot through page index 10 of
    // the main window.
    startWithDevices();
    test::StudioWindow window (*state);
    auto* page = window.page<SettingsPage> (10);
    ASSERT_NE (page, nullptr);
    const auto shot = test::screenshotOfPage (window.main, 10, "settings-page.png");
    // Converts the content's coordinates into the window's coordinates, because the screenshot
    // covers the whole main window.
    const auto origin = page->content.getScreenPosition() - window.main.getScreenPosition();
    const auto version = page->versionLabel.getBounds() + origin;
    // Finds the pixel nearest to the muted colour inside the version label and accepts a colour
    // distance of up to 24.
    EXPECT_TRUE (test::colourNear (test::nearestPixelIn (shot, version, juce::Colour (Palette::muted)), juce::Colour (Palette::muted), 24))
        << "the version line is drawn in the muted colour";
}

} // namespace
} // namespace tvp::ui
