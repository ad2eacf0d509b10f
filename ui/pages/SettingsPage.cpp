/*
 * Builds the settings page from four cards: display mode, system toggles, audio
 * driver/rate/buffer, and the backup and folder buttons, plus a version line. Each control's
 * callback writes its change straight into AppState. When controls are set to mirror state,
 * dontSendNotification keeps those callbacks from firing back. File dialogs, message boxes and
 * folder opening go through three std::function members that the constructor fills with real
 * implementations. refreshAudioOptions, audioSetupChanged and uiModeChanged re-read the engine and
 * settings. layoutContent stacks the cards at fixed heights and returns the total height.
 */
#include "ui/pages/SettingsPage.h"

#include "app/Version.h"
#include "app/platform/DesktopLaunch.h"
#include "engine/audio/AudioEngine.h"
#include "ui/AsyncMessageBox.h"
#include "ui/ButtonRow.h"
#include "ui/FileChoosers.h"
#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <vector>

namespace tvp::ui
{

namespace
{
    // Each rate is also its combo item ID, so the selected ID is the rate in Hz.
    constexpr int sampleRates[] { 44100, 48000, 96000 };
    // Buffer sizes in samples, also used directly as combo item IDs.
    constexpr int bufferSizes[] { 128, 256, 480, 512, 960, 1024 };
}

juce::String bufferSizeText (int samples)
{
    // 128 gives "2.7 ms" (128 / 48 = 2.67), and 480 gives "10.0 ms".
    return juce::String (samples) + " Samples (" + juce::String (samples / 48.0, 1) + " ms bei 48 kHz)";
}

juce::File backupStartFile()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // If no documents folder resolves, a default File is returned instead of a path under an empty
    // root.
    return documents.getFullPathName().isNotEmpty() ? documents.getChildFile ("TamsovoxPro-Sicherung.json")
                                                    : juce::File();
}

SettingsPage::SettingsPage (AppState& state)
    : Page (state)
{
    for (auto* s : { &controlSection, &systemSection, &audioSection, &dataSection })
        content.addAndMakeVisible (s);

    controlSection.addAndMakeVisible (modeCombo);
    modeCombo.addItem (juce::String::fromUTF8 ("Einfacher Modus – Ein-Klick-Optimierung, wenige Regler"), 1);
    modeCombo.addItem (juce::String::fromUTF8 ("Erweiterter Modus – alle Effekte einzeln einstellbar"), 2);
    modeCombo.addItem (juce::String::fromUTF8 ("Studio-Modus – zusätzlich Signalweg und Expertenansichten"), 3);
    // The stored mode 0..2 maps to IDs 1..3, because ComboBox ID 0 means nothing is selected; a
    // missing key reads as 0, the first mode.
    modeCombo.setSelectedId (appState->userSettings().getIntValue (settingsKeys::uiMode, 0) + 1,
                             juce::dontSendNotification);
    modeCombo.onChange = [this] { modeChosen(); };

    systemSection.addAndMakeVisible (autostartToggle);
    systemSection.addAndMakeVisible (closeToTrayToggle);
    autostartToggle.setToggleState (appState->isAutostartEnabled(), juce::dontSendNotification);
    autostartToggle.onClick = [this] { autostartClicked(); };
    // A missing setting means closing to the tray is on.
    closeToTrayToggle.setToggleState (appState->userSettings().getBoolValue (settingsKeys::closeToTray, true),
                                      juce::dontSendNotification);
    // The toggle state is written at once; there is no separate apply step.
    closeToTrayToggle.onClick = [this] { appState->setCloseToTray (closeToTrayToggle.getToggleState()); };

    for (auto* c : { &driverCombo, &sampleRateCombo, &bufferCombo })
        audioSection.addAndMakeVisible (c);
    driverCombo.onChange = [this] { driverChosen(); };
    for (const int rate : sampleRates)
        sampleRateCombo.addItem (juce::String (rate) + " Hz", rate);
    for (const int size : bufferSizes)
        bufferCombo.addItem (bufferSizeText (size), size);
    sampleRateCombo.onChange = [this] { audioFormatChosen(); };
    bufferCombo.onChange = [this] { audioFormatChosen(); };

    for (auto* b : { &backupButton, &restoreButton, &logFolderButton, &dataFolderButton })
        dataSection.addAndMakeVisible (b);
    backupButton.onClick = [this] { backupClicked(); };
    restoreButton.onClick = [this] { restoreClicked(); };
    logFolderButton.onClick = [this] { openLogFolder(); };
    dataFolderButton.onClick = [this] { openDataFolder(); };

    versionLabel.setText ("Tamsovox Pro " + juce::String (programVersion()) + juce::String::fromUTF8 ("  ·  ")
                              + juce::SystemStats::getJUCEVersion()
                              + juce::String::fromUTF8 ("  ·  Audio wird nur lokal auf diesem PC verarbeitet"),
                          juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::muted));
    content.addAndMakeVisible (versionLabel);

    // The default launcher opens the chooser asynchronously and hands over its result, which is an
    // empty File when the dialog is cancelled.
    launchChooser = [] (juce::FileChooser& fc, int browserFlags, std::function<void (const juce::File&)> done)
    {
        fc.launchAsync (browserFlags, [done] (const juce::FileChooser& c) { done (c.getResult()); });
    };
    showMessage = showAsyncMessageBox;
    openInFileManager = [] (const std::string& path) { return openWithDefaultApp (path); };

    // Fills the driver list and selects the engine's current rate and buffer before the page is
    // first shown.
    refreshAudioOptions();
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::modeChosen()
{
    const int id = modeCombo.getSelectedId();
    // ID 0 (nothing selected) is ignored; IDs 1..3 go back to modes 0..2.
    if (id >= 1)
        appState->setUiMode (id - 1);
}

void SettingsPage::autostartClicked()
{
    // An empty string from setAutostart means it succeeded; otherwise it is the reason it failed.
    const auto error = appState->setAutostart (autostartToggle.getToggleState());
    if (error.isEmpty())
        return;
    // The toggle shows what is in effect, not what was asked for.
    autostartToggle.setToggleState (appState->isAutostartEnabled(), juce::dontSendNotification);
    showMessage (juce::MessageBoxIconType::WarningIcon, "Autostart", error);
}

void SettingsPage::driverChosen()
{
    const auto type = driverCombo.getText();
    // An ID below 1 means the text matches no item; clearing in refreshAudioOptions sends no
    // notification, so it does not loop back here.
    if (driverCombo.getSelectedId() < 1 || type.isEmpty())
        return;
    appState->setDeviceType (type);
    // After a driver switch, the driver list, rate and buffer are read again from the engine.
    refreshAudioOptions();
}

void SettingsPage::audioFormatChosen()
{
    const int rate = sampleRateCombo.getSelectedId(), buffer = bufferCombo.getSelectedId();
    // The format is applied only while both combos have a selection; changing one while the other
    // is blank does nothing.
    if (rate >= 1 && buffer >= 1)
        appState->setAudioFormat ((double) rate, buffer);
}

void SettingsPage::refreshAudioOptions()
{
    // With no engine, the driver list stays empty while the rate and buffer combos keep their
    // previous selection.
    driverCombo.clear (juce::dontSendNotification);
    auto* engine = appState->engine;
    if (engine == nullptr)
        return;
    const auto types = engine->getDeviceTypeNames();
    // The IDs are index + 1, so skipping an empty name leaves a gap but the other IDs stay tied to
    // their position; ID 0 stays free to mean no selection.
    for (int i = 0; i < types.size(); ++i)
        if (types[i].isNotEmpty())
            driverCombo.addItem (types[i], i + 1);
    // The driver is selected by name, so it only shows as selected when the engine's type matches
    // an item's text.
    driverCombo.setText (engine->getDeviceType(), juce::dontSendNotification);
    // The engine's rate is truncated to an int to match the item IDs, so 48000.0 selects ID 48000.
    sampleRateCombo.setSelectedId ((int) engine->getSampleRate(), juce::dontSendNotification);
    bufferCombo.setSelectedId (engine->getBufferSize(), juce::dontSendNotification);
}

void SettingsPage::audioSetupChanged()
{
    refreshAudioOptions();
}

void SettingsPage::uiModeChanged()
{
    modeCombo.setSelectedId (appState->userSettings().getIntValue (settingsKeys::uiMode, 0) + 1,
                             juce::dontSendNotification);
}

void SettingsPage::backupClicked()
{
    // The chooser is kept as a member so it outlives the asynchronous dialog; resetting first
    // destroys any earlier chooser before the new one is built.
    chooser.reset();
    chooser = makeSaveBackupChooser (backupStartFile());
    launchChooser (*chooser,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [this] (const juce::File& file) { backupChosen (file); });
}

void SettingsPage::restoreClicked()
{
    chooser.reset();
    chooser = makeRestoreBackupChooser();
    launchChooser (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::File& file) { restoreChosen (file); });
}

void SettingsPage::backupChosen (const juce::File& file)
{
    // An empty File is what a cancelled dialog delivers.
    if (file == juce::File())
        return;
    const auto error = appState->createBackup (file);
    // The info icon is used for both the success message and an error text.
    showMessage (juce::MessageBoxIconType::InfoIcon, "Sicherung", error.isEmpty() ? "Sicherung gespeichert." : error);
}

void SettingsPage::restoreChosen (const juce::File& file)
{
    if (file == juce::File())
        return;
    const auto error = appState->restoreBackup (file);
    // A successful restore only takes full effect after a restart, so the message asks for one.
    showMessage (juce::MessageBoxIconType::InfoIcon, "Wiederherstellen",
                 error.isEmpty() ? "Wiederhergestellt. Bitte Tamsovox Pro neu starten." : error);
}

// Nothing happens unless the current logger is a FileLogger.
void SettingsPage::openLogFolder()
{
    // The log file's folder; the file managers' ways of selecting a file differ, so
    // the folder is what is opened.
    if (auto* logger = dynamic_cast<juce::FileLogger*> (juce::Logger::getCurrentLogger()))
        openInFileManager (logger->getLogFile().getParentDirectory().getFullPathName().toStdString());
}

void SettingsPage::openDataFolder()
{
    const auto folder = AppState::appDataFolder();
    // An empty path, a folder that cannot be created, or a path that is not a directory all end
    // silently.
    if (folder.getFullPathName().isEmpty() || ! folder.createDirectory() || ! folder.isDirectory())
        return;
    openInFileManager (folder.getFullPathName().toStdString());
}

int SettingsPage::layoutContent (int width)
{
    // Each card keeps a 20 px margin on both sides.
    const int sectionWidth = width - 40;
    controlSection.setBounds (20, 20, sectionWidth, 100);
    systemSection.setBounds (20, 136, sectionWidth, 130);
    audioSection.setBounds (20, 282, sectionWidth, 190);
    // The four data buttons need 990 px in one row; a narrower card takes them in two.
    const bool twoRows = sectionWidth - 32 < 4 * 240 + 3 * 10;
    // A second button row adds 34 px plus a 10 px gap. Example: width 1000 gives a 960 px card;
    // 960 - 32 = 928 < 990, so the buttons take two rows and extra is 44.
    const int extra = twoRows ? 34 + 10 : 0;
    // Cards start at y 20, 136, 282 and 488, each placed 16 px below the one before.
    dataSection.setBounds (20, 488, sectionWidth, 130 + extra);

    {
        auto area = controlSection.contentArea();
        // Each removeFromTop is capped at the remaining height, so a card that is too small gives
        // up what it has rather than more. The combo is at most 520 px wide.
        modeCombo.setBounds (area.removeFromTop (std::min (area.getHeight(), 32)).withWidth (std::min (520, area.getWidth())));
    }
    {
        auto area = systemSection.contentArea();
        autostartToggle.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)).withWidth (std::min (420, area.getWidth())));
        closeToTrayToggle.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)).withWidth (std::min (480, area.getWidth())));
    }
    {
        auto area = audioSection.contentArea();
        const int w = std::min (360, area.getWidth());
        driverCombo.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)).withWidth (w));
        area.removeFromTop (std::min (area.getHeight(), 8));
        sampleRateCombo.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)).withWidth (w));
        area.removeFromTop (std::min (area.getHeight(), 8));
        bufferCombo.setBounds (area.removeFromTop (std::min (area.getHeight(), 30)).withWidth (w));
    }
    {
        auto area = dataSection.contentArea();
        std::vector<juce::TextButton*> buttons { &backupButton, &restoreButton, &logFolderButton, &dataFolderButton };
        if (twoRows)
        {
            // In two rows, the backup and restore buttons go first and the two folder buttons
            // below them.
            layoutButtonRow (area.removeFromTop (std::min (area.getHeight(), 34)), { buttons[0], buttons[1] }, 240, 10);
            area.removeFromTop (std::min (area.getHeight(), 10));
            layoutButtonRow (area.removeFromTop (std::min (area.getHeight(), 34)), { buttons[2], buttons[3] }, 240, 10);
        }
        else
        {
            layoutButtonRow (area.removeFromTop (std::min (area.getHeight(), 34)), buttons, 240, 10);
        }
    }
    // 634 is the data card's bottom (488 + 130) plus 16; with two rows the label moves down to
    // 678.
    versionLabel.setBounds (20, 634 + extra, width - 40, 24);
    // The height returned is the label's bottom plus 22: 680 with one button row, 724 with two.
    return 680 + extra;
}

} // namespace tvp::ui
