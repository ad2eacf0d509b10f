// Scrolling a page with the mouse wheel must not change what passes under the pointer.
// Real wheel events (XTEST through xdotool) over a page in a window on a private X
// server (UiOnDisplay); the page's wheel guard runs on a clock the test sets.
#include "ui/pages/DynamicsPage.h"
#include "ui/pages/EqPage.h"
#include "ToneAndDynamicsPagesSupport.h"
#include "ui/StudioLookAndFeel.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace tvp::ui
{
namespace
{
using namespace test;
using tvp::test::runMessageLoopUntil;

bool noDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty(); }

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (5000) && process.getExitCode() == 0;
}

// Where the page last saw the pointer move, on the screen.
struct PointerSeen : juce::MouseListener
{
    void mouseMove (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    void mouseEnter (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    juce::Point<int> at;
};

// One notch of the wheel, down the page; waits until `done` (false when it never came).
bool wheelDown (const std::function<bool()>& done)
{
    return xdotool ({ "click", "5" }) && runMessageLoopUntil (done, 3000);
}

// A page in its own window at (40, 40), lower than its content so that it scrolls,
// with the wheel guard on the test's clock.
struct PageWindow
{
    explicit PageWindow (Page& p) : page (p)
    {
        xdotool ({ "mousemove", "5", "5" });   // away, so that each move below is one
        page.wheelGuard.now = [this] { return nowMs; };
        page.setBounds (40, 40, 783, 420);
        page.addToDesktop (0);
        page.setVisible (true);
        page.addMouseListener (&seen, true);
    }
    ~PageWindow()
    {
        page.removeMouseListener (&seen);
        page.removeFromDesktop();
    }

    // Moves the pointer as a user does and waits until the page has seen it there (the
    // framework's own pointer position asks the server, which knows it sooner).
    bool pointerTo (juce::Point<int> p)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) })
            && runMessageLoopUntil ([this, p] { return seen.at == p; });
    }

    int scrolled() const { return page.viewport.getViewPositionY(); }

    Page& page;
    PointerSeen seen;
    double nowMs = 1000.0;
};

struct WheelCase
{
    const char* name;
    std::function<std::unique_ptr<Page> (AppState&)> makePage;
    std::function<juce::Component& (Page&)> target;   // what takes the wheel
    std::function<float (AppState&)> value;            // what the wheel changes there
};

const WheelCase wheelCases[] {
    { "a knob on the dynamics page", [] (AppState& s) { return std::make_unique<DynamicsPage> (s); },
      [] (Page& p) -> juce::Component& { return static_cast<DynamicsPage&> (p).gateHold.slider; },
      [] (AppState& s) { return s.params.gate.holdMs; } },
    { "the equaliser's curve", [] (AppState& s) { return std::make_unique<EqPage> (s); },
      [] (Page& p) -> juce::Component& { return static_cast<EqPage&> (p).editor; },
      [] (AppState& s) { return s.params.eq.bands[(size_t) 0].q; } },
};

using WheelOnDisplay = UiState;

TEST_F (WheelOnDisplay, AScrollPassesOverControlsAndARestingPointerTurnsThem)
{
    if (noDisplay())
        GTEST_SKIP() << "needs an X display";

    StudioLookAndFeel lf;   // the program's, whose value boxes hand the wheel on
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    for (const auto& c : wheelCases)
    {
        SCOPED_TRACE (c.name);
        auto page = c.makePage (*state);
        PageWindow window (*page);
        auto& target = c.target (*page);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return page->isShowing() && target.isShowing(); }));

        // The view starts with the target 150 px below the pointer.
        const int pointerY = 250;
        page->viewport.setViewPosition (0, std::max (0, page->getLocalPoint (&target, juce::Point<int>()).y
                                                            + page->viewport.getViewPositionY() - pointerY - 150));
        const auto before = c.value (*state);
        const auto pointer = juce::Point<int> (target.getScreenBounds().getCentreX(), 40 + pointerY);
        ASSERT_TRUE (window.pointerTo (pointer));

        // A gesture of notches 100 ms apart carries the target past the pointer.
        bool passedOver = false;
        while (target.getScreenBounds().getBottom() > pointer.y)
        {
            window.nowMs += 100.0;
            const int from = window.scrolled();
            ASSERT_TRUE (wheelDown ([&] { return window.scrolled() != from; })) << "the page stopped scrolling at " << from;
            EXPECT_EQ (c.value (*state), before) << "turned while the page scrolled, at " << window.scrolled();
            passedOver = passedOver || target.getScreenBounds().contains (pointer);
        }
        EXPECT_TRUE (passedOver);

        // Onto the target (the middle of what is in view), and still at once: the page
        // scrolls, the target stays.
        const auto inView = [&] { return target.getScreenBounds().getIntersection (page->getScreenBounds()).getCentre(); };
        const int scrolledBefore = window.scrolled();
        ASSERT_TRUE (window.pointerTo (inView()));
        window.nowMs += WheelGuard::restMs - 50.0;
        ASSERT_TRUE (wheelDown ([&] { return window.scrolled() != scrolledBefore; }));
        EXPECT_EQ (c.value (*state), before);

        // Resting on it for 300 ms: the target takes the wheel and the page stays.
        ASSERT_TRUE (window.pointerTo (inView()));
        window.nowMs += WheelGuard::restMs;
        const int scrolledAtRest = window.scrolled();
        EXPECT_TRUE (wheelDown ([&] { return c.value (*state) != before; })) << "a resting pointer turns it";
        EXPECT_EQ (window.scrolled(), scrolledAtRest);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (WheelOnDisplay, AKnobWithTheKeyboardFocusTakesTheWheelAtOnce)
{
    if (noDisplay())
        GTEST_SKIP() << "needs an X display";

    StudioLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    {
        DynamicsPage page (*state);
        PageWindow window (page);
        auto& knob = page.gateHold.slider;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.isShowing(); }));
        page.viewport.setViewPosition (0, page.getLocalPoint (&knob, juce::Point<int>()).y + window.scrolled() - 100);
        ASSERT_TRUE (window.pointerTo (knob.getScreenBounds().getCentre()));
        const auto before = state->params.gate.holdMs;
        const int scrolled = window.scrolled();

        // the pointer has only just arrived, but the keys already work on the knob
        knob.setWantsKeyboardFocus (true);
        knob.grabKeyboardFocus();
        ASSERT_TRUE (knob.hasKeyboardFocus (true));
        EXPECT_TRUE (wheelDown ([&] { return state->params.gate.holdMs != before; }));
        EXPECT_EQ (window.scrolled(), scrolled);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
