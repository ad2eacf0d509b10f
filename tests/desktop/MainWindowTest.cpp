#include "desktop/MainWindow.h"
#include "ui/MainComponent.h"
#include "DesktopFixture.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

namespace tvp
{
namespace
{

using test::alertWindows;
using test::closeAlertWindows;
using test::runMessageLoopUntil;

// Fragments of the hint's description that the close case looks for with contains: the first on a
// desktop with a tray, the second on one without.
const auto trayText = juce::String::fromUTF8 ("Über das Symbol im Infobereich der Taskleiste öffnest du das Fenster wieder "
                                              "oder beendest das Programm.");
const auto minimisedText = juce::String::fromUTF8 ("Das Fenster ist nur minimiert");

class MainWindowOnDisplay : public test::AppStateFixture
{
protected:
    void SetUp() override
    {
        // The skip comes before makeState, so a skipped case never builds a state.
        if (! test::haveDisplay())
            GTEST_SKIP() << "needs an X display";
        makeState();
    }
    void TearDown() override
    {
        // Alerts go first, so a hint left open by a failed case does not outlive it; the window's
        // reset then stores its place.
        closeAlertWindows();
        window.reset();
    }

    MainWindow& makeWindow()
    {
        // Only one window exists at a time, and the old one has stored its place before the new
        // one reads it.
        window.reset();
        window = std::make_unique<MainWindow> (*state, nullptr, nullptr, nullptr);
        return *window;
    }

    juce::String stored() { return settings().getValue ("windowState", {}); }

    // Shown on the stand-in window manager at 50, 40, 1200 x 800 and drawn once (the
    // first drawing sends the bounds to the server again).
    MainWindow& showOnWindowManager()
    {
        auto& w = makeWindow();
        w.setVisible (true);
        // The bounds are set only once the window is mapped, so the window manager handles them
        // rather than the framework alone.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return w.getPeer() != nullptr && w.isShowing(); }));
        w.setBounds (50, 40, 1200, 800);
        w.repaint();
        if (auto* peer = w.getPeer())
            peer->performAnyPendingRepaintsNow();
        // The case starts only once the server reports the new width, not merely after the window
        // asked for it.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return test::serverSize (w).getWidth() == 1200; }));
        test::flushMessageLoop();
        return w;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F (MainWindowOnDisplay, IsBuiltHiddenAroundTheMainComponent)
{
    auto& w = makeWindow();
    EXPECT_FALSE (w.isVisible());
    EXPECT_TRUE (w.isOnDesktop());
    test::flushMessageLoop();
    // The message loop was flushed first because mapping happens asynchronously, so a check before
    // it could pass too early.
    EXPECT_FALSE (test::isMapped (w)) << "hidden on screen too, so a start in the tray shows nothing";
    EXPECT_TRUE (test::hasWindowIcon (w));
    EXPECT_EQ (w.getName(), "Tamsovox Pro");
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_EQ (w.getBackgroundColour().getARGB(), 0xff17191eu);
    EXPECT_EQ (w.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
               juce::ComponentPeer::windowHasCloseButton);
    EXPECT_EQ (w.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton,
               juce::ComponentPeer::windowHasMinimiseButton);
    EXPECT_EQ (w.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton,
               juce::ComponentPeer::windowHasMaximiseButton);
    ASSERT_NE (dynamic_cast<ui::MainComponent*> (w.getContentComponent()), nullptr);
    // 1320 x 860 is the size a window gets with no usable stored place, as the next case checks.
    EXPECT_EQ (w.getContentComponent()->getBounds().getWidth(), 1320);
    EXPECT_EQ (w.getContentComponent()->getBounds().getHeight(), 860);

    EXPECT_TRUE (w.isResizable());
    auto* limits = w.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1020);
    EXPECT_EQ (limits->getMinimumHeight(), 680);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);
}

TEST_F (MainWindowOnDisplay, AMissingOrUnusableStateCentresTheWindow)
{
    // An empty value, a word, too few numbers and a zero size all end in the default size, centred
    // on the monitor to within a pixel of rounding.
    for (const char* text : { "", "kaputt", "fs 1 2", "0 0 0 0" })
    {
        window.reset();
        settings().setValue ("windowState", text);
        auto& w = makeWindow();
        EXPECT_EQ (w.getWidth(), 1320) << text;
        EXPECT_EQ (w.getHeight(), 860) << text;
        const auto centre = w.getParentMonitorArea().getCentre();
        EXPECT_NEAR (w.getBounds().getCentreX(), centre.x, 1) << text;
        EXPECT_NEAR (w.getBounds().getCentreY(), centre.y, 1) << text;
    }
}

TEST_F (MainWindowOnDisplay, StoresItsPlaceWhenItGoesAndFindsItAgain)
{
    auto& w = makeWindow();
    w.setVisible (true);
    w.setBounds (40, 30, 1100, 700);
    // Read while the window is shown; its destruction must write exactly this string.
    const auto expected = w.getWindowStateAsString();
    window.reset();
    EXPECT_EQ (stored(), expected);

    auto& again = makeWindow();
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (40, 30, 1100, 700));

    // hidden (closed to the tray) it stores where it last was on screen
    again.setVisible (true);
    again.setBounds (60, 50, 1200, 750);
    again.setVisible (false);
    // This move happens while the window is hidden and is not stored, so the next window opens at
    // 60, 50, 1200 x 750.
    again.setBounds (0, 0, 1020, 680);   // moves while hidden are no place of the user's
    window.reset();
    makeWindow();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (60, 50, 1200, 750));
}

TEST_F (MainWindowOnDisplay, AWindowNeverShownKeepsTheStoredPlace)
{
    // a start in the tray that ends without the window ever shown
    settings().setValue ("windowState", "100 120 1100 700");
    // A window that was never shown writes back the value it read; with no value at all it writes
    // none.
    makeWindow();
    window.reset();
    EXPECT_EQ (stored(), "100 120 1100 700");
    EXPECT_EQ (makeWindow().getBounds(), juce::Rectangle<int> (100, 120, 1100, 700));

    window.reset();
    settings().removeValue ("windowState");
    makeWindow();
    window.reset();
    EXPECT_FALSE (settings().containsKey ("windowState")) << "nothing known, nothing stored";
}

TEST_F (MainWindowOnDisplay, CloseQuitsWhenClosingToTheTrayIsOff)
{
    test::QuitRecorder app;
    state->setCloseToTray (false);
    auto& w = makeWindow();
    w.setVisible (true);
    w.setBounds (50, 60, 1200, 800);
    // With the value removed, the one checked after the close can only have come from
    // closeButtonPressed.
    settings().removeValue ("windowState");

    // With closing to the tray off, the close asks the application to quit once, leaves the window
    // visible and shows no hint.
    w.closeButtonPressed();
    EXPECT_EQ (app.quits, 1);
    EXPECT_TRUE (w.isVisible());
    EXPECT_EQ (stored(), "50 60 1200 800") << "stored before quitting";
    test::flushMessageLoop();
    EXPECT_TRUE (alertWindows().empty());
}

// The framework rewrites the size hints on every move and drops the minimum; a window
// manager then lets the user drag the window smaller than its pages.
TEST_F (MainWindowOnDisplay, AWindowManagerKeepsTheMinimumSize)
{
    test::DesktopStandIn desktop ({ "--wm" });
    ASSERT_TRUE (desktop.running);
    auto& w = showOnWindowManager();
    // The minimum size hint the server holds for the window, compared at the origin.
    const auto hinted = [&] { return test::minimumSizeHint (w) == juce::Rectangle<int> (0, 0, 1020, 680); };
    EXPECT_TRUE (runMessageLoopUntil (hinted));
    test::flushMessageLoop();
    // The hints are checked again after a flush because the framework rewrites them on every move.
    ASSERT_TRUE (runMessageLoopUntil (hinted)) << "the minimum is in the hints the window manager reads";

    struct Case { int width, height; juce::Rectangle<int> expected; };
    // 800 x 500 is clamped in both directions to 1020 x 680; 1100 x 600 keeps its width and gets
    // height 680; 1150 x 720 is above the minimum and stays.
    for (const auto& c : { Case { 800, 500, { 1020, 680 } }, Case { 1100, 600, { 1100, 680 } },
                           Case { 1150, 720, { 1150, 720 } } })
    {
        test::dragFrameTo (w, c.width, c.height);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return w.getBounds().getWidth() == c.expected.getWidth(); }, 30000))
            << "dragged to " << c.width << " x " << c.height << ": " << w.getBounds().toString();
        EXPECT_EQ (w.getHeight(), c.expected.getHeight()) << c.width << " x " << c.height;
        EXPECT_TRUE (runMessageLoopUntil (hinted)) << "still there after the resize";
    }
}

// A resize by the window manager that the window has not read yet when it draws, with
// the message loop standing still in between (as under load).
class ResizeNotYetReadOnDisplay : public MainWindowOnDisplay
{
protected:
    // Waits with the message loop standing still.
    static bool waitForServerSize (juce::Component& w, int width)
    {
        // Up to 2000 tries of 5 ms, about 10 s, polling the server while the framework has not
        // read the resize.
        for (int i = 0; i < 2000 && test::serverSize (w).getWidth() != width; ++i)
            juce::Thread::sleep (5);
        return test::serverSize (w).getWidth() == width;
    }

    // Drags the frame 40 x 30 smaller and waits, with the message loop standing still,
    // until the server has done it; then `meanwhile`, then the loop runs again.
    void dragThenRead (juce::ResizableWindow& w, const std::function<void()>& meanwhile)
    {
        const auto target = w.getBounds().withSize (w.getWidth() - 40, w.getHeight() - 30);
        test::dragFrameTo (w, target.getWidth(), target.getHeight());
        ASSERT_TRUE (waitForServerSize (w, target.getWidth())) << test::serverSize (w).toString();
        juce::Thread::sleep (100);   // the event's way to the framework's socket
        meanwhile();

        // Only now does the loop run; the window must take the new size and must not have sent its
        // old size back over the server's.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return w.getBounds() == target; }, 3000))
            << w.getBounds().toString() << " on the server " << test::serverSize (w).toString();
        EXPECT_EQ (test::serverSize (w).getWidth(), target.getWidth()) << "the window sent its old size back";
    }
};

TEST_F (ResizeNotYetReadOnDisplay, IsNotLeftWaitingByTheCheckForFinishedDrawing)
{
    test::DesktopStandIn desktop ({ "--wm" });
    ASSERT_TRUE (desktop.running);
    auto& w = showOnWindowManager();
    // The check for finished drawing exists only on the shared-memory path, so without it there is
    // nothing to test.
    if (! test::drawsThroughSharedMemory (w))
        GTEST_SKIP() << "the framework draws without shared memory here, and never checks";
    dragThenRead (w, [&] { test::checkForFinishedDrawing (w); });
}

// A window lets its image go after a few seconds with nothing to draw; the first drawing
// after that must not send the size the window had.
TEST_F (ResizeNotYetReadOnDisplay, IsNotUndoneByTheFirstDrawingAfterIdleSeconds)
{
    test::DesktopStandIn desktop ({ "--wm" });
    ASSERT_TRUE (desktop.running);
    // A plain framework window rather than the program's, so this case covers only the framework's
    // drawing path.
    juce::DocumentWindow w ("idle", juce::Colours::black, 0, true);
    w.setUsingNativeTitleBar (true);
    w.setResizable (true, false);
    w.setBounds (50, 40, 600, 400);
    w.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.isShowing() && test::serverSize (w).getWidth() == 600; }));
    w.getPeer()->performAnyPendingRepaintsNow();
    // 3.5 s with nothing to draw, longer than the few idle seconds after which a window lets its
    // image go.
    test::runMessageLoopFor (3500);

    dragThenRead (w, [&]
    {
        w.repaint();
        w.getPeer()->performAnyPendingRepaintsNow();
    });
}

// What a close does on desktops with and without a notification area.
TEST_F (MainWindowOnDisplay, CloseHidesOrMinimisesWithAOneTimeHint)
{
    struct Case { const char* name; bool tray; };
    for (const Case c : { Case { "with a tray", true }, Case { "without a tray", false } })
    {
        SCOPED_TRACE (c.name);
        // Cleared for each round, so each kind of desktop gets its own first hint.
        settings().removeValue ("trayHintShown");
        test::DesktopStandIn desktop (c.tray ? juce::StringArray { "--wm", "--tray" } : juce::StringArray { "--wm" });
        ASSERT_TRUE (desktop.running);

        test::QuitRecorder app;
        auto& w = makeWindow();
        w.setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w.getPeer() != nullptr && w.isShowing(); }));
        // With the value removed, stored() matches place only if the close stored it.
        settings().removeValue ("windowState");
        const auto place = w.getWindowStateAsString();

        w.closeButtonPressed();
        EXPECT_EQ (app.quits, 0);
        EXPECT_EQ (stored(), place);
        if (c.tray)
        {
            EXPECT_FALSE (w.isVisible());
        }
        else
        {
            EXPECT_TRUE (w.isVisible()) << "without a tray a hidden window could not be found again";
            // Minimising is asynchronous, so this waits for it.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return w.isMinimised(); }));
        }

        EXPECT_TRUE (settings().getBoolValue ("trayHintShown", false));
        // The hint appears asynchronously, after the close has returned.
        ASSERT_TRUE (runMessageLoopUntil ([] { return ! alertWindows().empty(); }));
        ASSERT_EQ (alertWindows().size(), 1u);
        auto* hint = alertWindows().front();
        EXPECT_EQ (hint->getName(), juce::String::fromUTF8 ("Tamsovox Pro läuft weiter"));
        EXPECT_TRUE (hint->getDescription().contains (c.tray ? trayText : minimisedText)) << hint->getDescription();
        closeAlertWindows();

        // once only, also for the next window of a later start
        w.setVisible (true);
        w.closeButtonPressed();
        // The new window replaces w and reads the same settings, like a later start; neither close
        // may show the hint again.
        makeWindow().closeButtonPressed();
        test::flushMessageLoop();
        // Gives any late hint 100 ms to appear before checking that none did.
        test::runMessageLoopFor (100);
        EXPECT_TRUE (alertWindows().empty());
        window.reset();
    }
}

} // namespace
} // namespace tvp
