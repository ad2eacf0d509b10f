/*
 * Tests the main window shell: the header with its status line and controls, the sidebar of
 * navigation buttons, and the stack of twelve pages, along with the free functions headerStatusFor
 * and statusLines that build and wrap the status text. The Main fixture builds a MainComponent
 * over the shared UiState and records state notifications in `notes`. It drives the component by
 * calling timerCallback directly, so tick counts are exact and do not depend on the real timer.
 * Display tests skip without an X server, and MainWithDevices opens test devices so the engine
 * reports an open input and cable.
 */
#include "ui/MainComponent.h"
#include "ui/StudioLookAndFeel.h"
#include "UiStateFixture.h"
#include "UiTestSupport.h"
#include "WidgetTestSupport.h"
#include "LayoutCheck.h"
#include "tests/ui/Screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace tvp::ui
{
namespace
{

using test::colourNear;

// The separator is built with fromUTF8 because the arrow is not ASCII; it has two spaces on each
// side, as in every expected header string.
const auto arrow = juce::String::fromUTF8 ("  →  ");

// The cases fix the priority order: a closed input comes first, whether lost or not, then mute,
// then the voice path. The device name is cut at its first '(' and trimmed, so "(hw:1,0) Karte"
// leaves nothing before the first arrow. Latency rounds to the nearest integer with ties to even:
// 12.5 gives 12, 13.5 gives 14, and 13.6 gives 14.
TEST (HeaderStatus, ClosedInputThenMuteThenTheVoicePath)
{
    struct Case
    {
        const char* name;
        // inputLost only changes the text while the input is closed, choosing the reconnection
        // message over "Kein Mikrofon aktiv".
        bool inputOpen, inputLost;
        const char* inputName;
        // muted and routing reach headerStatusFor as arguments rather than through EngineStatus.
        // The latency tail needs both cableOpen and routing; either one false gives the "nicht
        // verbunden" warning.
        bool muted, cableOpen, routing;
        float latencyMs;
        const char* text;
        juce::uint32 colour;
    };
    const Case cases[] {
        { "no microphone", false, false, "USB Mikrofon", false, true, true, 10.0f, "Kein Mikrofon aktiv", Palette::error },
        { "lost microphone", false, true, "USB Mikrofon", false, true, true, 10.0f,
          "Mikrofon getrennt – warte auf Wiederverbindung", Palette::error },
        { "closed input beats mute", false, false, "USB Mikrofon", true, true, true, 10.0f, "Kein Mikrofon aktiv", Palette::error },
        { "muted, whatever the cable", true, false, "USB Mikrofon", true, false, false, 10.0f, "Mikrofon stumm geschaltet",
          Palette::warning },
        { "name cut before the bracket", true, false, "USB Mikrofon (Realtek)", false, true, true, 12.5f,
          "USB Mikrofon  →  Podcast  →  virtuelles Mikrofon (12 ms)", Palette::good },
        { "ties round to even", true, false, "Headset", false, true, true, 13.5f,
          "Headset  →  Podcast  →  virtuelles Mikrofon (14 ms)", Palette::good },
        { "nearest integer", true, false, "Headset", false, true, true, 13.6f,
          "Headset  →  Podcast  →  virtuelles Mikrofon (14 ms)", Palette::good },
        { "name starting with a bracket", true, false, "(hw:1,0) Karte", false, true, true, 20.2f,
          "  →  Podcast  →  virtuelles Mikrofon (20 ms)", Palette::good },
        { "blanks trimmed", true, false, "  Mic  ", false, true, true, 3.0f, "Mic  →  Podcast  →  virtuelles Mikrofon (3 ms)",
          Palette::good },
        { "cable closed", true, false, "Mic", false, false, true, 3.0f, "Mic  →  Podcast  ·  virtuelles Mikrofon nicht verbunden",
          Palette::warning },
        { "routing off", true, false, "Mic", false, true, false, 3.0f, "Mic  →  Podcast  ·  virtuelles Mikrofon nicht verbunden",
          Palette::warning },
    };
    for (const auto& c : cases)
    {
        // A fresh EngineStatus for each case, so no field carries over from the case before.
        EngineStatus status;
        status.inputOpen = c.inputOpen;
        status.inputLost = c.inputLost;
        status.inputName = c.inputName;
        status.cableOpen = c.cableOpen;
        status.latencyMs = c.latencyMs;
        // The preset name stays "Podcast" throughout and always sits between the two arrows.
        const auto header = headerStatusFor (status, c.muted, "Podcast", c.routing);
        EXPECT_EQ (header.text, juce::String::fromUTF8 (c.text)) << c.name;
        EXPECT_EQ (header.colour.getARGB(), c.colour) << c.name;
    }
}

// At the window's smallest width the line is split before the virtual microphone's part,
// so its latency is always read; only the device and preset part may be shortened.
TEST (HeaderStatus, TheLatencyStaysOnTheLineAtTheSmallestWindow)
{
    // One status is shared by all cases; only inputName changes, and 26 ms shows up as "(26 ms)".
    EngineStatus status;
    status.inputOpen = true;
    status.cableOpen = true;
    status.latencyMs = 26.0f;
    struct Case { const char* device; const char* preset; bool cable; const char* tail; };
    const Case cases[] {
        { "Studio Mic (USB Audio)", "Podcast", true, "(26 ms)" },
        { "Mikrofonanschluss vorne links am Gehäuse", "Podcast – warme Stimme mit Rauschunterdrückung", true, "(26 ms)" },
        { "Mikrofonanschluss vorne links am Gehäuse", "Sprache klar", false, "virtuelles Mikrofon nicht verbunden" },
    };
    const auto font = makeFont (13.5f, false);
    for (const auto& c : cases)
    {
        status.inputName = juce::String::fromUTF8 (c.device);
        const auto text = headerStatusFor (status, false, juce::String::fromUTF8 (c.preset), c.cable).text;
        // The smallest window width and the default width that the Main fixture checks.
        for (const int windowWidth : { 1020, 1320 })
        {
            // the area paint gives the text without the update button: the dot's 18 px less
            const int width = windowWidth - 278 - 420;
            const auto lines = statusLines (text, font, width);
            ASSERT_FALSE (lines.isEmpty());
            // Whatever gets shortened, the last line must still end with the latency or the
            // not-connected note.
            EXPECT_TRUE (lines[lines.size() - 1].endsWith (juce::String::fromUTF8 (c.tail))) << lines.joinIntoString ("|");
            // The last line must fit one 17 px high line in full, so the tail is never cut.
            EXPECT_TRUE (test::textFits (lines[lines.size() - 1], font, { 0, 0, width, 17 }, 1))
                << windowWidth << ": " << lines[lines.size() - 1];
            EXPECT_LE (lines.size(), 2);
            // When the whole text fits, statusLines returns it unchanged as a single line.
            if (juce::GlyphArrangement::getStringWidth (font, text) <= (float) width)
                EXPECT_EQ (lines, juce::StringArray (text)) << "one line while it fits";
        }
    }
}

//==============================================================================
class Main : public test::UiState
{
protected:
    // The base SetUp runs first because it creates `state`. The logger is attached after
    // construction, so `notes` holds only the writes a test causes.
    void SetUp() override
    {
        UiState::SetUp();
        main = std::make_unique<MainComponent> (*state, nullptr, nullptr, nullptr);
        state->addListener (&logger);
    }
    // Teardown runs in the reverse order of SetUp: detach the listener before the component is
    // destroyed.
    void TearDown() override
    {
        state->removeListener (&logger);
        main.reset();
    }

    // Returns the index of each visible navigation button, in button order; this is the list of
    // pages the sidebar offers in the current mode.
    std::vector<int> sidebar() const
    {
        std::vector<int> shown;
        for (auto* nav : main->navButtons)
            if (nav->isVisible())
                shown.push_back (nav->index);
        return shown;
    }

    // Returns the indexes of pages whose visible flag is set; tests expect exactly one.
    std::vector<int> visiblePages() const
    {
        std::vector<int> shown;
        for (int i = 0; i < main->pages.size(); ++i)
            if (main->pages[i]->isVisible())
                shown.push_back (i);
        return shown;
    }

    // Reads the persisted uiMode setting, defaulting to 0, so tests check what was written and not
    // only what is shown.
    int mode() { return settings().getIntValue ("uiMode", 0); }

    // Puts a counting page in place of page `index`.
    test::ProbePage& probeAt (int index)
    {
        // The replaced page is deleted by pages.set with `true`, so the returned reference stays
        // valid until that slot is replaced again or `main` is reset. The probe is added hidden,
        // linked to showPage as a real page's navigation would be, and given page bounds by
        // resized().
        auto* probe = new test::ProbePage (*state);
        main->pages.set (index, probe, true);
        main->addChildComponent (probe);
        probe->onNavigate = [this] (int i) { main->showPage (i); };
        main->resized();
        return *probe;
    }

    // Calls timerCallback directly n times; every tenth call also refreshes the header.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            main->timerCallback();
    }

    std::unique_ptr<MainComponent> main;
    // The logger fills this with entries prefixed "l", such as "l mode" each time uiMode is
    // written.
    std::vector<std::string> notes;
    tvp::test::LoggingListener logger { notes, "l" };
};

// Page bounds (237, 57, 1083, 803) reach exactly to 1320 × 860, so pages fill everything right of
// the sidebar and below the header. The status text is empty and its colour is 0 until the first
// header refresh. From the right, the header holds the mute button, the mode switch and the update
// button.
TEST_F (Main, BuildsTwelvePagesWithTheirTitlesAndShowsTheFirst)
{
    EXPECT_EQ (main->getWidth(), 1320);
    EXPECT_EQ (main->getHeight(), 860);
    EXPECT_TRUE (main->isTimerRunning());
    EXPECT_EQ (main->getTimerInterval(), 33);
    EXPECT_TRUE (main->getWantsKeyboardFocus());

    const char* titles[] { "Dashboard", "Mikrofon & Geräte", "Auto-Kalibrierung", "Equalizer", "Kompressor & Dynamik",
                           "Rauschen & Klang", "Aufnahme & Vergleich", "Presets", "Virtuelles Mikrofon", "Signalweg",
                           "Einstellungen", "Konto" };
    ASSERT_EQ (main->pages.size(), 12);
    ASSERT_EQ (main->navButtons.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (main->navButtons[i]->getButtonText(), juce::String::fromUTF8 (titles[i]));
        EXPECT_EQ (main->navButtons[i]->index, i);
        EXPECT_EQ (main->pages[i]->getBounds(), juce::Rectangle<int> (237, 57, 1083, 803)) << i;
    }
    EXPECT_EQ (main->currentPage, 0);
    EXPECT_EQ (visiblePages(), std::vector<int> { 0 });
    EXPECT_TRUE (main->navButtons[0]->getToggleState());
    EXPECT_TRUE (main->statusText.isEmpty());
    EXPECT_EQ (main->statusColour.getARGB(), 0u);

    EXPECT_EQ (main->modeSwitch.getBounds(), juce::Rectangle<int> (920, 12, 270, 32));
    EXPECT_EQ (main->updateButton.getBounds(), juce::Rectangle<int> (740, 12, 170, 32));
    EXPECT_EQ (main->muteButton.getBounds(), juce::Rectangle<int> (1204, 12, 100, 32));
    EXPECT_EQ (main->muteButton.getTooltip(), "Mikrofon stummschalten (Strg+M)");
}

// Mode 0 shows seven entries, mode 1 adds 3, 4 and 5, and mode 2 adds 9. Visible buttons stack
// from y 72 at a 44 px pitch with no gaps for hidden ones: entry 10 is seventh in mode 0, so it
// sits at 72 + 6 × 44 = 336.
TEST_F (Main, SidebarEntriesFollowTheLevelOfDetail)
{
    struct Case { int mode; std::vector<int> entries; };
    const Case cases[] {
        { 0, { 0, 1, 2, 6, 7, 8, 10 } },
        { 1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10 } },
        { 2, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { 7, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },   // any other value is "Studio"
    };
    for (const auto& c : cases)
    {
        state->setUiMode (c.mode);
        EXPECT_EQ (sidebar(), c.entries) << "mode " << c.mode;
        int y = 72;
        for (int index : c.entries)
        {
            EXPECT_EQ (main->navButtons[index]->getBounds(), juce::Rectangle<int> (0, y, 236, 42)) << "mode " << c.mode;
            y += 44;
        }
    }
    // The account entry belongs to the online services: without them it stays hidden,
    // like the update button.
    EXPECT_FALSE (main->navButtons[11]->isVisible());
    // Entry and page 11 stay hidden in every mode, and three header refreshes never reveal the
    // update button.
    EXPECT_FALSE (main->isPageVisible (11));
    ticks (30);
    EXPECT_FALSE (main->updateButton.isVisible());
}

// Requesting 3 or 5 from mode 0 raises the mode to 1. Page 9 opens in its current mode even where
// its entry stays hidden. Out-of-range requests clamp: −4 gives 0 and 99 gives 11. A mode note is
// expected whenever the mode changed, and also for page 9 in mode 1, which writes 1 again; case
// {0, 6} writes nothing.
TEST_F (Main, AskingForAHiddenPageSwitchesToErweitert)
{
    struct Case { int modeBefore, requested, shown, modeAfter; bool entryShown; };
    const Case cases[] {
        { 0, 3, 3, 1, true },  { 0, 5, 5, 1, true },  { 0, 9, 9, 1, false }, { 1, 9, 9, 1, false },
        { 2, 9, 9, 2, true },  { 0, 6, 6, 0, true },  { 0, -4, 0, 0, true },  { 2, 99, 11, 2, false },
    };
    for (const auto& c : cases)
    {
        state->setUiMode (c.modeBefore);
        // Each case starts from the dashboard, and notes are cleared afterwards so only the tested
        // showPage counts.
        main->showPage (0);
        notes.clear();
        main->showPage (c.requested);
        EXPECT_EQ (main->currentPage, c.shown) << c.requested;
        EXPECT_EQ (visiblePages(), std::vector<int> { c.shown }) << c.requested;
        EXPECT_EQ (mode(), c.modeAfter) << c.requested;
        EXPECT_EQ (main->navButtons[c.shown]->isVisible(), c.entryShown) << c.requested;
        // Exactly one navigation button, the shown page's, is toggled on.
        for (auto* nav : main->navButtons)
            EXPECT_EQ (nav->getToggleState(), nav->index == c.shown) << c.requested;
        const bool modeWritten = std::find (notes.begin(), notes.end(), "l mode") != notes.end();
        EXPECT_EQ (modeWritten, ! (c.modeBefore == c.modeAfter && (c.modeBefore != 1 || c.requested != 9)))
            << c.requested << ": page 9 in mode 1 writes mode 1 again";
    }
}

// Each case starts in mode 2, where every page up to 10 can be shown. A mode that hides the
// current page (3 and 5 in mode 0, 9 in modes 0 and 1) sends it back to page 0; page 4 in mode 1,
// 6 in mode 0 and 9 in mode 2 stay put.
TEST_F (Main, LeavingAModeThatHidesTheCurrentPageReturnsToTheDashboard)
{
    struct Case { int page, newMode, shown; };
    const Case cases[] { { 3, 0, 0 }, { 5, 0, 0 }, { 9, 1, 0 }, { 9, 0, 0 }, { 4, 1, 4 }, { 6, 0, 6 }, { 9, 2, 9 } };
    for (const auto& c : cases)
    {
        state->setUiMode (2);
        main->showPage (c.page);
        state->setUiMode (c.newMode);
        EXPECT_EQ (main->currentPage, c.shown) << c.page << " in mode " << c.newMode;
        EXPECT_EQ (visiblePages(), std::vector<int> { c.shown });
    }
}

TEST_F (Main, ShowingAPageRereadsItAndLaysItOut)
{
    // The probe replaces page 7; its gain is changed in params before the binding exists, so only
    // the refresh in showPage can load the 5 dB.
    auto& probe = probeAt (7);
    state->params.input.gainDb = 5.0f;   // changed behind the page's back
    probe.bindings.bindSlider (probe.gain, [] (ChainParams& p) -> float& { return p.input.gainDb; });
    main->showPage (7);
    EXPECT_EQ (probe.refreshes, 1);
    EXPECT_DOUBLE_EQ (probe.gain.getValue(), 5.0);
    // 10 px less than the 1083 px page bounds.
    EXPECT_EQ (probe.lastLayoutWidth, 1073);

    // pages ask for others through onNavigate, as the calibration page does
    probe.onNavigate (2);
    EXPECT_EQ (main->currentPage, 2);

    // Showing a page again refreshes it again, not just the first time.
    test::click (*main->navButtons[7]);
    EXPECT_EQ (main->currentPage, 7);
    EXPECT_EQ (probe.refreshes, 2);
}

// The 270 px switch is read as three 90 px segments: x below 90 gives mode 0, 90 to 179 gives 1,
// and from 181 on gives 2. Positions past either end clamp, to 2 beyond the width and to 0 for
// negative x. Every release writes exactly one mode note, even when the mode does not change.
TEST_F (Main, ModeSwitchWritesTheSegmentUnderTheMouse)
{
    struct Case { float x; int mode; };
    const Case cases[] { { 5.0f, 0 }, { 89.0f, 0 }, { 90.0f, 1 }, { 179.0f, 1 }, { 181.0f, 2 }, { 269.0f, 2 },
                         { 400.0f, 2 }, { -10.0f, 0 } };
    for (const auto& c : cases)
    {
        notes.clear();
        const auto now = juce::Time::getCurrentTime();
        // A hand-built single click at y 16, the middle of the 32 px switch, with the switch as
        // both event and originating component.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { c.x, 16.0f }, {}, 0.0f,
                                      0.0f, 0.0f, 0.0f, 0.0f, &main->modeSwitch, &main->modeSwitch, now, { c.x, 16.0f },
                                      now, 1, false);
        main->modeSwitch.mouseUp (event);
        EXPECT_EQ (mode(), c.mode) << c.x;
        EXPECT_EQ (notes, std::vector<std::string> { "l mode" }) << c.x << ": also when already selected";
    }
}

// Only Ctrl alone with M or m is consumed. Extra Shift or Alt, no modifier, or another key are
// passed on and leave mute as it was. Since a consumed press flips mute, the first two cases turn
// it on and then off again.
TEST_F (Main, CtrlMTogglesTheMute)
{
    using MK = juce::ModifierKeys;
    struct Case { const char* name; int mods; int key; bool consumed; };
    const Case cases[] {
        { "Ctrl+M", MK::ctrlModifier, 'M', true },
        { "Ctrl+m", MK::ctrlModifier, 'm', true },
        { "Ctrl+Shift+M", MK::ctrlModifier | MK::shiftModifier, 'M', false },
        { "Alt+M", MK::altModifier, 'M', false },
        { "M", 0, 'M', false },
        { "Ctrl+N", MK::ctrlModifier, 'N', false },
        { "Ctrl+Alt+M", MK::ctrlModifier | MK::altModifier, 'M', false },
    };
    for (const auto& c : cases)
    {
        // Compared against the state before each press, because earlier cases may have flipped it.
        const bool before = state->params.input.mute;
        EXPECT_EQ (main->keyPressed (juce::KeyPress (c.key, MK (c.mods), 0)), c.consumed) << c.name;
        EXPECT_EQ (state->params.input.mute, c.consumed ? ! before : before) << c.name;
    }
}

TEST_F (Main, MuteButtonMutesAndFollowsTheParameter)
{
    main->stopTimer();   // the click runs the message loop; on a busy machine the timer would tick too
    test::click (main->muteButton);
    EXPECT_TRUE (state->params.input.mute);
    EXPECT_TRUE (main->muteButton.getToggleState());

    // With the timer stopped, the tick count starts fresh: nine calls leave the button stale and
    // the tenth, the header refresh, brings it in line. Setting the toggle from the parameter must
    // not act as a click, or it would write mute back.
    state->setMuted (false);   // from the tray, say
    ticks (9);
    EXPECT_TRUE (main->muteButton.getToggleState()) << "the header follows every tenth tick";
    ticks (1);
    EXPECT_FALSE (main->muteButton.getToggleState());
    EXPECT_FALSE (state->params.input.mute) << "following the parameter is no click";
}

// The fixture has no open input, so the first refresh shows the error text. A later mute changes
// nothing because a closed input outranks mute.
TEST_F (Main, HeaderStatusComesEveryTenthTick)
{
    ticks (9);
    EXPECT_TRUE (main->statusText.isEmpty());
    ticks (1);
    EXPECT_EQ (main->statusText, "Kein Mikrofon aktiv");
    EXPECT_EQ (main->statusColour.getARGB(), Palette::error);

    state->setMuted (true);
    ticks (10);
    EXPECT_EQ (main->statusText, "Kein Mikrofon aktiv") << "a closed input says so before the mute";
}

// The settings page shows nothing live: while it is the current page the timer runs at
// the header's pace, and each call refreshes the header as ten ticks would.
TEST_F (Main, APageWithoutTicksLeavesTheTimerAtTheHeadersPace)
{
    main->showPage (10);
    EXPECT_FALSE (main->pages[10]->wantsTicks());
    // 330 ms is ten times 33 ms, so at one call per tick the header still refreshes at the same
    // real-time rate.
    EXPECT_EQ (main->getTimerInterval(), 330);

    state->setMuted (true);
    ticks (1);
    EXPECT_TRUE (main->muteButton.getToggleState()) << "one call of the slow timer refreshes the header";

    main->showPage (0);
    EXPECT_EQ (main->getTimerInterval(), 33) << "a page with live content gets its ticks back";
    state->setMuted (false);
    ticks (9);
    EXPECT_TRUE (main->muteButton.getToggleState()) << "at 33 ms the header waits for the tenth tick";
    ticks (1);
    EXPECT_FALSE (main->muteButton.getToggleState());

    main->showPage (10);
    EXPECT_EQ (main->getTimerInterval(), 330);
}

// Without a window on the desktop nothing is showing, so even the current page gets no ticks.
TEST_F (Main, PagesTickOnlyWhileShowing)
{
    auto& first = probeAt (0);
    auto& second = probeAt (1);
    main->showPage (0);
    ticks (3);
    EXPECT_EQ (first.ticks, 0) << "not on screen: nothing is showing";
    EXPECT_EQ (second.ticks, 0);
}

// Only a component on screen is showing, so this runs under a private X server.
using MainOnDisplay = Main;

TEST_F (MainOnDisplay, TheTimerTicksOnlyThePageThatIsShowing)
{
    // The test is skipped rather than failed when no display is available.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    auto& first = probeAt (0);
    auto& second = probeAt (1);
    main->showPage (0);
    main->addToDesktop (0);
    main->setVisible (true);
    // Ticks are only checked once the page is really on screen.
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return first.isShowing(); }));

    ticks (3);
    EXPECT_EQ (first.ticks, 3);
    EXPECT_EQ (second.ticks, 0);

    main->showPage (1);
    ticks (2);
    EXPECT_EQ (first.ticks, 3);
    EXPECT_EQ (second.ticks, 2);

    main->setVisible (false);
    ticks (2);
    // Hiding the window stops ticks at once, and showing it again resumes them on the next tick
    // without waiting for a header refresh.
    EXPECT_EQ (second.ticks, 2) << "a hidden window ticks nothing";
    main->setVisible (true);
    ticks (1);
    EXPECT_EQ (second.ticks, 3) << "shown again, at once";
    main->removeFromDesktop();
}

// The window is asked whether it is minimised (a round trip to the X server) only with the
// header's refresh, so a minimised window stops ticking its page by the next one and starts
// again by the one after it comes back. Without a window manager the state a manager would
// set is set by hand.
TEST_F (MainOnDisplay, AMinimisedWindowStopsTickingByTheNextHeaderRefresh)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    auto& page = probeAt (0);
    main->showPage (0);
    main->addToDesktop (0);
    main->setVisible (true);
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return page.isShowing(); }));
    // The window id in hex for xprop, which gets the "0x" prefix in its arguments.
    const auto window = juce::String::toHexString ((juce::pointer_sized_int) main->getWindowHandle());
    // Runs xprop to set the window-manager state atoms as a manager would, waiting at most 5000 ms
    // and expecting exit code 0.
    const auto setState = [&] (const juce::String& atoms)
    {
        juce::ChildProcess xprop;
        ASSERT_TRUE (xprop.start (juce::StringArray { "xprop", "-id", "0x" + window, "-f", "_NET_WM_STATE", "32a",
                                                      "-set", "_NET_WM_STATE", atoms }));
        ASSERT_TRUE (xprop.waitForProcessToFinish (5000));
        ASSERT_EQ (xprop.getExitCode(), 0u);
    };

    ticks (3);
    ASSERT_EQ (page.ticks, 3);

    setState ("_NET_WM_STATE_HIDDEN");
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return ! page.isShowing(); }));
    ticks (10);
    const int whileMinimising = page.ticks;
    // Fewer than all 13 ticks: the tenth call's header refresh found the window minimised and
    // stopped the page's ticks.
    EXPECT_LT (whileMinimising, 3 + 10) << "the header refresh asked the window";
    ticks (20);
    EXPECT_EQ (page.ticks, whileMinimising) << "minimised: no more ticks";

    setState ("_NET_WM_STATE_FOCUSED");
    ASSERT_TRUE (tvp::test::runMessageLoopUntil ([&] { return page.isShowing(); }));
    ticks (10);
    // Ten calls include a header refresh, which sees the window restored and ticks the page again.
    EXPECT_GT (page.ticks, whileMinimising) << "restored: ticking again";
    main->removeFromDesktop();
}

//==============================================================================
class MainWithDevices : public tvp::test::AppStateFixture
{
};

TEST_F (MainWithDevices, HeaderNamesMicrophonePresetAndCable)
{
    // The device name carries a bracket so the header shows it cut to "USB Mikrofon".
    addInput ("USB Mikrofon (Realtek)");
    addOutput ("CABLE Input (VB-Audio Virtual Cable)");
    makeState().restoreAudioSetup();
    MainComponent main (*state, nullptr, nullptr, nullptr);
    engine->timerCallback();   // the engine's status follows its one-second watchdog

    // Ten calls make exactly one header refresh.
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    const auto status = engine->getStatus();
    ASSERT_TRUE (status.inputOpen);
    ASSERT_TRUE (status.cableOpen);
    // The expected latency comes from the engine's own status and is rounded with lrint, matching
    // headerStatusFor. "Natural Studio" is the preset name the state holds after setup.
    EXPECT_EQ (main.statusText, "USB Mikrofon" + arrow + "Natural Studio" + arrow + "virtuelles Mikrofon ("
                                    + juce::String ((int) std::lrint (status.latencyMs)) + " ms)");
    EXPECT_EQ (main.statusColour.getARGB(), Palette::good);

    // Routing off with the cable still open turns the line into the warning, and the mute after it
    // outranks everything but a closed input.
    state->setCableRouting (false);
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    EXPECT_EQ (main.statusText, "USB Mikrofon" + arrow + "Natural Studio"
                                    + juce::String::fromUTF8 ("  ·  virtuelles Mikrofon nicht verbunden"));
    EXPECT_EQ (main.statusColour.getARGB(), Palette::warning);

    state->setMuted (true);
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    EXPECT_EQ (main.statusText, "Mikrofon stumm geschaltet");
}

// The latency in the status line can change with every header refresh: only the line is
// redrawn then, not the logo, the level-of-detail switch or the buttons.
TEST_F (MainWithDevices, ANewStatusLineRedrawsOnlyTheLine)
{
    addInput ("USB Mikrofon (Realtek)");
    addOutput ("CABLE Input (VB-Audio Virtual Cable)");
    makeState().restoreAudioSetup();
    MainComponent main (*state, nullptr, nullptr, nullptr);
    engine->timerCallback();
    main.setVisible (true);
    // Set as the cached image, the recorder gathers repainted areas; `main` takes ownership of it.
    auto* recorder = new test::RepaintRecorder (main);
    main.setCachedComponentImage (recorder);

    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    ASSERT_TRUE (main.statusText.contains ("virtuelles Mikrofon ("));
    // Discards the repaint gathered during the first status change.
    recorder->takeArea();
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    // Unchanged status text leads to no repaint at all.
    EXPECT_TRUE (recorder->takeArea().isEmpty()) << "an unchanged line is not redrawn";

    state->setCableRouting (false);
    recorder->takeArea();
    for (int i = 0; i < 10; ++i)
        main.timerCallback();
    ASSERT_TRUE (main.statusText.contains ("nicht verbunden"));
    const auto area = recorder->takeArea();
    // The repaint covers the status line's bounds, including the dot, and touches neither the mode
    // switch, the mute button nor the logo at (16, 12).
    EXPECT_EQ (area, main.statusLineBounds());
    EXPECT_TRUE (area.contains (juce::Rectangle<int> (260, 23, 10, 10))) << "the dot";
    for (juce::Component* c : std::initializer_list<juce::Component*> { &main.modeSwitch, &main.muteButton })
        EXPECT_FALSE (area.intersects (c->getBounds())) << c->getName();
    EXPECT_FALSE (area.intersects (juce::Rectangle<int> (16, 12, 32, 32))) << "the logo";
    // Removing the recorder while `main` still exists ends its use before the component is
    // destroyed.
    main.setCachedComponentImage (nullptr);
}

//==============================================================================
// The picture of the main window, for a person to look at, with a few landmarks.
TEST_F (Main, ScreenshotOfTheMainWindow)
{
    // The look and feel is set before painting. Ten ticks run one header refresh so the status dot
    // gets its colour, and the snapshot at scale 1 keeps pixels at component coordinates.
    StudioLookAndFeel lf;
    main->setLookAndFeel (&lf);
    ticks (10);
    const auto shot = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 1320);
    ASSERT_EQ (shot.getHeight(), 860);

    ASSERT_TRUE (test::writeScreenshot (shot, "main-component.png"));

    const auto panel = juce::Colour (Palette::panel);
    EXPECT_TRUE (colourNear (shot.getPixelAt (600, 50), panel)) << "header";
    EXPECT_TRUE (colourNear (shot.getPixelAt (120, 700), panel)) << "sidebar";
    EXPECT_TRUE (colourNear (shot.getPixelAt (773, 600), juce::Colour (Palette::background))) << "page area between two dashboard tiles";
    // Row 56 lies just above the pages, which start at y 57; it is the outline at 60 % over the
    // background, within a tolerance of 1.
    EXPECT_TRUE (colourNear (shot.getPixelAt (600, 56), juce::Colour (Palette::background).overlaidWith (juce::Colour (Palette::outline).withAlpha (0.6f)), 1))
        << "header line";
    // The highlighted entry is page 0's at y 72, and the bar at x 9 marks it.
    EXPECT_TRUE (colourNear (shot.getPixelAt (200, 80), panel.overlaidWith (juce::Colour (Palette::accent).withAlpha (0.18f)), 1))
        << "current entry";
    EXPECT_TRUE (colourNear (shot.getPixelAt (9, 93), juce::Colour (Palette::accent), 1)) << "its bar";
    // Error colour, because the fixture has no open microphone.
    EXPECT_TRUE (colourNear (shot.getPixelAt (265, 28), juce::Colour (Palette::error), 1)) << "status dot";
    // Mode 0 is selected, so the first segment of the switch carries the accent.
    EXPECT_TRUE (colourNear (shot.getPixelAt (930, 28), juce::Colour (Palette::accent), 1)) << "mode 'Einfach'";
    // The look and feel is cleared before `lf` goes out of scope, so `main` never keeps a pointer
    // to a destroyed object.
    main->setLookAndFeel (nullptr);
}

} // namespace
} // namespace tvp::ui
