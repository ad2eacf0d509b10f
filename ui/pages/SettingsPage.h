#pragma once

#include "ui/Page.h"
#include "ui/Section.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvp::ui
{

// "Einstellungen": level of detail, login start and closing to the tray, the audio
// driver, rate and buffer size, backup and restore through file dialogs, the log and
// data folders and the version line. Nothing on it changes by itself, so no tick.
class SettingsPage : public Page
{
public:
    explicit SettingsPage (AppState& appState);
    ~SettingsPage() override;

    int layoutContent (int width) override;
    bool wantsTicks() const override { return false; }
    // The setup may change elsewhere (devices page, a restore, the engine itself).
    void audioSetupChanged() override;
    void uiModeChanged() override;

    // Driver list, wanted driver, rate and buffer as the engine has them.
    void refreshAudioOptions();

    void backupClicked();
    void restoreClicked();
    // A dialog's answer; a non-existent file (nothing chosen) does nothing.
    void backupChosen (const juce::File& file);
    void restoreChosen (const juce::File& file);
    void openLogFolder();
    void openDataFolder();

    Section controlSection { "Bedienung", {}, false };
    Section systemSection { "System", {}, false };
    Section audioSection { "Audio-Engine", juce::String::fromUTF8 (
        "Kleinere Puffer = weniger Latenz, aber mehr Risiko für Aussetzer."), false };
    Section dataSection { "Daten & Diagnose", juce::String::fromUTF8 (
        "Alle Daten bleiben lokal. Diagnoseprotokolle enthalten keine Sprachinhalte."), false };
    juce::ComboBox modeCombo;
    juce::ComboBox driverCombo;
    juce::ComboBox sampleRateCombo;
    juce::ComboBox bufferCombo;
    juce::ToggleButton autostartToggle { "Beim Anmelden starten (im Tray)" };
    juce::ToggleButton closeToTrayToggle { juce::String::fromUTF8 ("Beim Schließen im Hintergrund weiterlaufen") };
    juce::TextButton backupButton { "Sicherung erstellen ..." };
    juce::TextButton restoreButton { "Sicherung wiederherstellen ..." };
    juce::TextButton logFolderButton { juce::String::fromUTF8 ("Protokollordner öffnen") };
    juce::TextButton dataFolderButton { juce::String::fromUTF8 ("Datenordner öffnen") };
    juce::Label versionLabel;
    std::unique_ptr<juce::FileChooser> chooser;

    // How a chooser is shown and how a message or a folder reaches the user; tests
    // hand in their own.
    std::function<void (juce::FileChooser&, int flags, std::function<void (const juce::File&)>)> launchChooser;
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> showMessage;
    std::function<std::string (const std::string& path)> openInFileManager;

private:
    void modeChosen();
    void autostartClicked();
    void driverChosen();
    void audioFormatChosen();

    JUCE_DECLARE_NON_COPYABLE (SettingsPage)
};

// "128 Samples (2.7 ms bei 48 kHz)"
juce::String bufferSizeText (int samples);
// Where the backup dialog starts: "TamsovoxPro-Sicherung.json" in the documents folder.
juce::File backupStartFile();

} // namespace tvp::ui
