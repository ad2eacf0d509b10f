#pragma once

#include "ui/Page.h"
#include "ui/Section.h"
#include "ui/StatusTile.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvp::ui
{

// "Virtuelles Mikrofon": whether the virtual cable exists and receives the processed
// voice, at which rate and latency; connecting it, choosing it, switching the sending,
// making its capture side the default microphone and back, setting the cable up on
// the sound server, and how other programs pick it.
class VirtualMicPage : public Page
{
public:
    explicit VirtualMicPage (AppState& appState);

    void tick() override;
    int layoutContent (int width) override;
    // Refills the cable list and the routing switch.
    void audioSetupChanged() override;

    void connectClicked();
    void createCableClicked();
    void openSoundSettings();
    void makeDefaultClicked();
    void restoreDefaultClicked();

    Section statusSection { "Status", {}, false };
    Section setupSection { "Einrichtung", juce::String::fromUTF8 (
        "So gelangt deine bearbeitete Stimme in andere Programme."), false };
    Section programsSection { juce::String::fromUTF8 ("In Discord, OBS & Co. auswählen"), {}, false };
    StatusTile installedTile { "Virtuelles Kabel eingerichtet" };
    StatusTile outputTile { "Ausgabe an virtuelles Mikrofon" };
    StatusTile formatTile { "Format" };
    StatusTile latencyTile { juce::String::fromUTF8 ("Latenz Mikrofon → Programme") };
    juce::ToggleButton routingToggle { "Bearbeitete Stimme an das virtuelle Mikrofon senden" };
    juce::ComboBox cableCombo;
    juce::TextButton makeDefaultButton { "Als Standardmikrofon setzen" };
    juce::TextButton restoreDefaultButton { "Vorheriges Mikrofon wiederherstellen" };
    juce::Label defaultMicLabel;
    int tickCount = 0;
    juce::TextButton connectButton { "Automatisch verbinden" };
    juce::TextButton createCableButton { "Kabel einrichten" };
    juce::TextButton soundSettingsButton { juce::String::fromUTF8 ("Soundeinstellungen öffnen") };
    std::unique_ptr<juce::Label> setupHint;
    std::unique_ptr<juce::Label> programsHint;

    // What the buttons reach outside the program; tests hand in their own.
    std::function<std::string()> createCable;
    std::function<std::string (const std::vector<std::string>& argv)> startProgram;
    std::function<std::vector<std::string>()> findSoundSettings;
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> showMessage;

private:
    JUCE_DECLARE_NON_COPYABLE (VirtualMicPage)
};

} // namespace tvp::ui
