// What a window costs while the user does nothing with it: tooltips that watch the pointer
// only while it is over the window, carets only in the focused field, and a display-refresh
// timer that slows down while nothing is drawn. All need a real window, so a private X
// server (UiOnDisplay).
#include "ui/FocusedCaretOnly.h"
#include "ui/HoverTooltips.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace tvp::ui
{
namespace
{

bool noDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty(); }

template <typename Type>
int countUnder (juce::Component& c)
{
    int n = dynamic_cast<Type*> (&c) != nullptr ? 1 : 0;
    for (auto* child : c.getChildren())
        n += countUnder<Type> (*child);
    return n;
}

// A window of 300 x 200 at (100, 100) with a child in its middle.
struct Window
{
    Window()
    {
        root.setBounds (100, 100, 300, 200);
        root.addAndMakeVisible (child);
        child.setBounds (100, 50, 100, 100);
        root.addToDesktop (0);
        root.setVisible (true);
    }
    ~Window() { root.removeFromDesktop(); }

    bool showing() { return tvp::test::runMessageLoopUntil ([this] { return root.isShowing(); }); }

    juce::Component root, child;
};

// Moves the pointer as a user does (XTEST, through xdotool; after a warp through JUCE
// the window saw no crossing events on Xvfb) and runs the message loop until `done`.
bool pointerReaches (juce::Point<int> p, const std::function<bool()>& done)
{
    juce::ChildProcess xdotool;
    if (! xdotool.start (juce::StringArray { "xdotool", "mousemove", juce::String (p.x), juce::String (p.y) })
        || ! xdotool.waitForProcessToFinish (5000))
        return false;
    return tvp::test::runMessageLoopUntil (done);
}

TEST (IdleWindowOnDisplay, TooltipsWatchThePointerOnlyWhileItIsOverTheWindow)
{
    if (noDisplay())
        GTEST_SKIP() << "needs an X display";

    ASSERT_TRUE (pointerReaches ({ 20, 20 }, [] { return true; }));
    Window w;
    HoverTooltips tips { w.root, 600 };
    ASSERT_TRUE (w.showing());
    tvp::test::runMessageLoopFor (100);
    EXPECT_FALSE (tips.isWatching()) << "the pointer is elsewhere";
    EXPECT_EQ (countUnder<juce::TooltipWindow> (w.root), 0);

    ASSERT_TRUE (pointerReaches ({ 120, 120 }, [&] { return tips.isWatching(); })) << "entered the window";
    EXPECT_EQ (countUnder<juce::TooltipWindow> (w.root), 1);

    // over the child: the window is left for the child only
    ASSERT_TRUE (pointerReaches ({ 250, 200 }, [&] { return w.child.isMouseOver(); }));
    tvp::test::runMessageLoopFor (100);
    EXPECT_TRUE (tips.isWatching());

    ASSERT_TRUE (pointerReaches ({ 600, 600 }, [&] { return ! tips.isWatching(); })) << "left the window";
    EXPECT_EQ (countUnder<juce::TooltipWindow> (w.root), 0);

    EXPECT_TRUE (pointerReaches ({ 250, 200 }, [&] { return tips.isWatching(); })) << "back, straight onto the child";
}

TEST (IdleWindowOnDisplay, OnlyTheFocusedFieldKeepsACaret)
{
    if (noDisplay())
        GTEST_SKIP() << "needs an X display";

    Window w;
    juce::TextEditor first, second, noCaret;
    noCaret.setCaretVisible (false);   // its owner's choice, kept also when focused
    int y = 0;
    for (auto* e : { &first, &second, &noCaret })
    {
        w.child.addAndMakeVisible (e);
        e->setBounds (0, y, 100, 30);
        y += 33;
    }
    ASSERT_TRUE (w.showing());
    FocusedCaretOnly carets { w.root };
    EXPECT_FALSE (first.isCaretVisible());
    EXPECT_FALSE (second.isCaretVisible());
    EXPECT_EQ (countUnder<juce::CaretComponent> (w.root), 0) << "no caret, so no blinking timer";

    first.grabKeyboardFocus();
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return first.isCaretVisible(); }));
    EXPECT_FALSE (second.isCaretVisible());
    EXPECT_EQ (countUnder<juce::CaretComponent> (w.root), 1);

    second.grabKeyboardFocus();
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return second.isCaretVisible() && ! first.isCaretVisible(); }));
    EXPECT_EQ (countUnder<juce::CaretComponent> (w.root), 1);

    noCaret.grabKeyboardFocus();
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return ! second.isCaretVisible(); }));
    tvp::test::runMessageLoopFor (50);
    EXPECT_FALSE (noCaret.isCaretVisible());
    EXPECT_EQ (countUnder<juce::CaretComponent> (w.root), 0);
}

// Counts the window's display-refresh callbacks.
struct RefreshCounter
{
    explicit RefreshCounter (juce::Component& c) : attachment (&c, [this] { ++calls; }) {}

    int over (int milliseconds)
    {
        const int before = calls;
        tvp::test::runMessageLoopFor (milliseconds);
        return calls - before;
    }

    int calls = 0;
    juce::VBlankAttachment attachment;
};

// Without a refresh rate from the screen (as on this private X server) the refresh timer
// runs at 100 Hz; with nothing to draw it slows to 4 Hz, and a repaint brings the full
// rate back at once.
TEST (IdleWindowOnDisplay, TheRefreshTimerSlowsWhileNothingIsDrawn)
{
    if (noDisplay())
        GTEST_SKIP() << "needs an X display";

    Window w;
    ASSERT_TRUE (w.showing());
    RefreshCounter refreshes { w.root };
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return refreshes.over (300) <= 2; }, 10000))
        << "never slowed down with nothing to draw";
    EXPECT_LE (refreshes.over (1000), 6);

    // a repaint every 30 ms, as a meter does
    juce::Component& area = w.child;
    int drawnCalls = 0;
    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start < 600)
    {
        area.repaint();
        drawnCalls += refreshes.over (30);
    }
    EXPECT_GE (drawnCalls, 25) << "while drawing, the timer runs at the screen's rate (about 60 here)";
}

} // namespace
} // namespace tvp::ui
