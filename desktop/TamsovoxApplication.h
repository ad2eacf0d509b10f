#pragma once

#include "app/AppState.h"
#include "app/Version.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationSignals.h"
#include "desktop/MainWindow.h"
#include "desktop/TrayIcon.h"
#include "engine/audio/AudioEngine.h"
#include "online/AccountManager.h"
#include "online/CloudSync.h"
#include "online/UpdateManager.h"
#include "ui/StudioLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace tvp
{

// The three options of the command line, each found anywhere in its text, letter
// case counting.
struct StartOptions
{
    bool minimized = false;      // "--minimized": start in the tray
    bool updated = false;        // "--updated": an update was installed
    bool updateFailed = false;   // "--update-failed"
};

StartOptions parseStartOptions (const juce::String& commandLine);

// The process: owns every long-lived service and fixes the order in which they come
// and go. Start-up: log, look and feel, engine, state with the audio setup restored,
// account, cloud backup, updates, window, tray, command line. Shut-down saves the
// settings first, then takes the services down in the reverse order. One instance per
// user: a second start hands its command line to the first and ends.
class TamsovoxApplication : public juce::JUCEApplication
{
public:
    TamsovoxApplication() = default;
    ~TamsovoxApplication() override;

    const juce::String getApplicationName() override     { return "Tamsovox Pro"; }
    const juce::String getApplicationVersion() override  { return programVersion(); }
    // JUCE's own check is one lock for all users of the machine and cannot hand the
    // command line over on Linux; the program keeps its own per-user instance instead.
    bool moreThanOneInstanceAllowed() override           { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // What "Fenster öffnen" and a second start do: the window shown, restored, in front.
    void openMainWindow();

    static juce::File logFile();

private:
    // The window's place, the state and the microphone's profile, written now.
    void saveSettings();
    void deleteServices();
    void listenForOtherStarts();
    // Stops the signal and second-start callbacks and lets go of the instance lock.
    void detachFromEventLoop();

    ui::StudioLookAndFeel lookAndFeel;
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<account::AccountManager> accountManager;
    std::unique_ptr<account::CloudSync> cloudSync;
    std::unique_ptr<account::UpdateManager> updateManager;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TrayIcon> trayIcon;

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<TerminationSignals> terminationSignals;
    // Second starts posted by the listener's thread arrive only while this is set.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (TamsovoxApplication)
};

} // namespace tvp
