// The program's window and tray on a real AppState in a temporary home, and the
// stand-in desktop (window manager, notification area) for the cases on a display.
#pragma once

#include "app/AppStateFixture.h"
#include "desktop/DesktopTray.h"
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tvp::test
{

inline bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// desktop_standin as a child process, ready when constructed (or not running at all).
class DesktopStandIn
{
public:
    explicit DesktopStandIn (const juce::StringArray& options)
    {
        juce::StringArray command { TVP_DESKTOP_STANDIN };
        command.addArray (options);
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return;
        juce::String said;
        char c = 0;
        while (! said.endsWith ("ready\n") && process.readProcessOutput (&c, 1) == 1)
            said += c;
        running = said.endsWith ("ready\n");
    }
    // Gone, and the server knows it, when this returns.
    ~DesktopStandIn()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
        runMessageLoopUntil ([] { return ! desktopOffersTray(); });
    }

    bool running = false;

private:
    juce::ChildProcess process;
};

// Stands in for the application object where a window asks it to quit.
struct QuitRecorder : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "Test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quits; }
    int quits = 0;
};

inline std::vector<juce::AlertWindow*> alertWindows()
{
    std::vector<juce::AlertWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            found.push_back (alert);
    return found;
}

inline void closeAlertWindows()
{
    for (auto* alert : alertWindows())
        alert->exitModalState (0);
    flushMessageLoop();
}

} // namespace tvp::test
