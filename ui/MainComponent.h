#pragma once

#include "app/AppState.h"
#include "engine/audio/EngineStatus.h"
#include "ui/FocusedCaretOnly.h"
#include "ui/HoverTooltips.h"
#include "ui/Page.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::account
{
class AccountManager;
class CloudSync;
class UpdateManager;
} // namespace tvp::account

namespace tvp::ui
{

// The header's line about the voice path, with the colour of its dot.
struct HeaderStatus
{
    juce::String text;
    juce::Colour colour;
};

// Closed input first, then mute, else "device  →  preset" and the cable part. The
// device name is cut before its first "(".
HeaderStatus headerStatusFor (const EngineStatus& status, bool muted, const juce::String& presetName,
                              bool cableRouting);

// The status text as the header draws it in `width` px: one line while it fits, else
// two, split before its last part (the virtual microphone's, with the latency), so that
// only the device and preset part is ever shortened.
juce::StringArray statusLines (const juce::String& text, const juce::Font& font, int width);

// The whole content of the main window: the twelve pages, one shown at a time, the
// sidebar with an entry per page and the header with logo, voice-path status, the
// level-of-detail switch, the update and the mute button. Its 33 ms timer ticks only
// the page that is showing and refreshes the header every tenth tick; while the page
// has nothing live to show, the timer runs only at the header's pace.
class MainComponent : public juce::Component, public juce::Timer, public AppState::Listener
{
public:
    static constexpr int numPages = 12;
    static constexpr int accountPageIndex = 11;

    // One sidebar entry; showPage sets its toggle state, a click does not.
    class NavButton : public juce::Button
    {
    public:
        NavButton (const juce::String& name, int pageIndex);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const int index;
    };

    // "Einfach", "Erweitert", "Studio": shows and writes the setting "uiMode".
    class ModeSwitch : public juce::Component
    {
    public:
        explicit ModeSwitch (AppState& state) : appState (state) {}
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        AppState& appState;
    };

    // The online services are passed on to the account page; null while there are none.
    MainComponent (AppState& appState, account::AccountManager* accountManager, account::CloudSync* cloudSync,
                   account::UpdateManager* updateManager);
    ~MainComponent() override;

    // Shows page `index` (clamped). A page hidden in the current mode switches the
    // mode to "Erweitert" first.
    void showPage (int index);
    // Whether page `index` has a sidebar entry in the current mode.
    bool isPageVisible (int index) const;

    static juce::String pageTitle (int index);
    // Where the header's status line (dot and text) is drawn.
    juce::Rectangle<int> statusLineBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    void paramsChanged() override;
    void uiModeChanged() override;

    AppState* appState;
    account::UpdateManager* updateManager;
    juce::TextButton updateButton { juce::String::fromUTF8 ("Update verfügbar") };
    juce::Image logo;
    juce::OwnedArray<NavButton> navButtons;
    juce::OwnedArray<Page> pages;
    ModeSwitch modeSwitch;
    juce::TextButton muteButton { "Stumm" };
    HoverTooltips tooltips { *this, 600 };
    FocusedCaretOnly carets { *this };
    int currentPage = 0;
    juce::String statusText;
    juce::Colour statusColour;
    int headerTicks = 0;   // ticks since the last header refresh
    static constexpr int pageTickMs = 33, headerEveryTicks = 10, headerTickMs = pageTickMs * headerEveryTicks;

private:
    bool pageIsShowing (const juce::Component& page, bool askWindow);
    // the current page's: 33 ms, or the header's pace for a page without ticks
    int timerPeriodMs() const;
    void refreshHeader();
    void repaintHeader();
    void followMode();

    bool windowAsked = false;     // whether windowShowing is still what the window said
    bool windowShowing = false;   // the window's answer: not minimised

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};

} // namespace tvp::ui
