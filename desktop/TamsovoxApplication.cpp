#include "desktop/TamsovoxApplication.h"

#include "app/AppFolders.h"
#include "app/UserNotices.h"
#include "engine/audio/PulseConnection.h"
#include "desktop/DesktopTray.h"
#include "ui/AsyncMessageBox.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto programName = juce::String::fromUTF8 ("Tamsovox Pro");
        const auto updateInstalled = juce::String::fromUTF8 ("Update erfolgreich installiert – Version ");   // + version
        const auto updateFailed = juce::String::fromUTF8 (
            "Das Update konnte nicht installiert werden. Die bisherige Version läuft weiter.");
        // log lines
        const auto logStart = juce::String::fromUTF8 ("Start: ");   // + the system's name
        const auto logNoInstanceFolder = juce::String::fromUTF8 (
            "Kein privater Ordner für die Einzelinstanz – ein weiterer Start wird nicht erkannt.");
        const auto logNotListening = juce::String::fromUTF8 (" – ein weiterer Start kann das Fenster nicht öffnen."); // after the reason
        const auto logQuit = juce::String::fromUTF8 ("Beenden");
    }
}

StartOptions parseStartOptions (const juce::String& commandLine)
{
    return { commandLine.contains ("--minimized"), commandLine.contains ("--updated"),
             commandLine.contains ("--update-failed") };
}

juce::File TamsovoxApplication::logFile()
{
    return appDataFolder().getChildFile ("tamsovox.log");
}

TamsovoxApplication::~TamsovoxApplication()
{
    detachFromEventLoop();
    deleteServices();
    logger.reset();
}

void TamsovoxApplication::initialise (const juce::String& commandLine)
{
    const auto folder = instanceFolder();
    instance = std::make_unique<SingleInstance> (folder);
    const auto claim = instance->claim();
    if (claim == SingleInstance::Claim::another)
    {
        // The running instance comes to the front; this one ends before it has begun.
        SingleInstance::send (folder, commandLine.toStdString(), 3000);
        instance.reset();
        quit();
        return;
    }
    listenForOtherStarts();
    started = true;

    // SIGTERM (log-out, system shut-down, kill) ends the program like its quit entry; one
    // arriving while this start-up runs is handled once the message loop runs.
    // A wait on a frozen sound server would hold the end back: the signal ends it at once.
    terminationSignals = std::make_unique<TerminationSignals> (&PulseConnection::stopAllWaits);
    if (terminationSignals->readHandle() >= 0)
        juce::LinuxEventLoop::registerFdCallback (terminationSignals->readHandle(), [this] (int)
        {
            if (terminationSignals->consume())
                systemRequestedQuit();
        });

    logger = std::make_unique<juce::FileLogger> (logFile(), texts::programName + " " + getApplicationVersion(), 512 * 1024);
    juce::Logger::setCurrentLogger (logger.get());
    juce::Logger::writeToLog (texts::logStart + juce::SystemStats::getOperatingSystemName());
    if (claim == SingleInstance::Claim::unavailable)
        juce::Logger::writeToLog (texts::logNoInstanceFolder);
    else if (! instance->listenProblem().empty())
        juce::Logger::writeToLog (juce::String::fromUTF8 (instance->listenProblem().c_str()) + texts::logNotListening);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    engine = std::make_unique<AudioEngine>();
    state = std::make_unique<AppState> (engine.get());
    state->restoreAudioSetup();

    accountManager = std::make_unique<account::AccountManager> (state->userSettings(), appDataFolder());
    cloudSync = std::make_unique<account::CloudSync> (*accountManager, *state);
    updateManager = std::make_unique<account::UpdateManager> (*accountManager);

    mainWindow = std::make_unique<MainWindow> (*state, accountManager.get(), cloudSync.get(), updateManager.get());
    trayIcon = std::make_unique<TrayIcon> (*state, [this] { openMainWindow(); }, [this] { systemRequestedQuit(); });

    const auto options = parseStartOptions (commandLine);
    if (! options.minimized)
    {
        mainWindow->setVisible (true);
    }
    else if (! desktopOffersTray())
    {
        // Hidden without a tray it could only be found by starting the program again.
        mainWindow->setVisible (true);
        mainWindow->setMinimised (true);
    }

    if (options.updated)
        ui::showAsyncMessageBox (juce::MessageBoxIconType::InfoIcon, texts::programName,
                                 texts::updateInstalled + getApplicationVersion());
    if (options.updateFailed)
        ui::showAsyncMessageBox (juce::MessageBoxIconType::WarningIcon, texts::programName, texts::updateFailed);

    // What the services found at start (a stored file they could not read) and later.
    userNotices::setPresenter ([] (const juce::String& text)
    {
        ui::showAsyncMessageBox (juce::MessageBoxIconType::WarningIcon, texts::programName, text);
    });
}

void TamsovoxApplication::shutdown()
{
    if (! started)
        return;   // a second start: nothing was built
    started = false;

    juce::Logger::writeToLog (texts::logQuit);
    userNotices::setPresenter (nullptr);
    // What the user made is on disk before anything is taken down: nothing that follows
    // can lose it.
    saveSettings();
    deleteServices();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Logger::setCurrentLogger (nullptr);

    // Another start may now become the running instance.
    detachFromEventLoop();
}

void TamsovoxApplication::saveSettings()
{
    if (mainWindow != nullptr)
        mainWindow->storePlace();
    if (state != nullptr)
        state->saveAll();
}

void TamsovoxApplication::deleteServices()
{
    // The reverse of their creation: each may still use those made before it. The online
    // services cancel their requests as they go, so none of them waits on the network.
    trayIcon.reset();
    mainWindow.reset();
    updateManager.reset();
    cloudSync.reset();
    accountManager.reset();
    state.reset();
    engine.reset();
}

void TamsovoxApplication::anotherInstanceStarted (const juce::String&)
{
    openMainWindow();
}

void TamsovoxApplication::systemRequestedQuit()
{
    quit();
}

void TamsovoxApplication::openMainWindow()
{
    if (mainWindow == nullptr)
        return;
    mainWindow->setVisible (true);
    mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

void TamsovoxApplication::listenForOtherStarts()
{
    if (instance == nullptr)
        return;
    // The listener's own thread waits on the clients; the window only ever sees a
    // finished message.
    instance->listen ([this, alive = alive] (std::string message)
    {
        juce::MessageManager::callAsync ([this, alive, message = std::move (message)]
        {
            if (alive->load())
                anotherInstanceStarted (juce::String::fromUTF8 (message.data(), (int) message.size()));
        });
    });
}

void TamsovoxApplication::detachFromEventLoop()
{
    if (terminationSignals != nullptr && terminationSignals->readHandle() >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (terminationSignals->readHandle());
    terminationSignals.reset();

    alive->store (false);
    instance.reset(); // stops the listener without waiting for any client
}

} // namespace tvp
