/*
 * Builds the main window from a sidebar of navigation buttons, a header and one page per index, of
 * which only the current page is visible. The header holds the logo, a status line, the mode
 * switch, the update button and the mute button. As an app state listener, the component
 * re-filters pages and buttons when the UI mode changes and repaints the header when parameters
 * change. One timer ticks the current page and refreshes the header less often, and it runs at the
 * faster page pace only while that page wants ticks. The mode filter, the titles and createPage
 * all depend on the same page numbering.
 */
#include "ui/MainComponent.h"

#include "engine/audio/AudioEngine.h"
#include "online/UpdateManager.h"
#include "ui/AppIcon.h"
#include "ui/StudioLookAndFeel.h"
#include "ui/pages/AccountPage.h"
#include "ui/pages/CalibrationPage.h"
#include "ui/pages/DashboardPage.h"
#include "ui/pages/DevicesPage.h"
#include "ui/pages/DynamicsPage.h"
#include "ui/pages/EmptyPage.h"
#include "ui/pages/EnhancePage.h"
#include "ui/pages/EqPage.h"
#include "ui/pages/PresetsPage.h"
#include "ui/pages/RecordingPage.h"
#include "ui/pages/SettingsPage.h"
#include "ui/pages/SignalChainPage.h"
#include "ui/pages/VirtualMicPage.h"

#include <cmath>

namespace tvp::ui
{

namespace
{
    // These two sizes also decide where pages are placed and where the separator lines are
    // painted.
    constexpr int sidebarWidth = 236;
    constexpr int headerHeight = 56;

    // The pages that come with later work show their title until they exist.
    std::unique_ptr<Page> createPage (int index, AppState& state)
    {
        // Indices 0 to 10 each map to their own page; any other index gets an EmptyPage titled
        // from pageTitle.
        switch (index)
        {
            case 0: return std::make_unique<DashboardPage> (state);
            case 1: return std::make_unique<DevicesPage> (state);
            case 2: return std::make_unique<CalibrationPage> (state);
            case 3: return std::make_unique<EqPage> (state);
            case 4: return std::make_unique<DynamicsPage> (state);
            case 5: return std::make_unique<EnhancePage> (state);
            case 6: return std::make_unique<RecordingPage> (state);
            case 7: return std::make_unique<PresetsPage> (state);
            case 8: return std::make_unique<VirtualMicPage> (state);
            case 9: return std::make_unique<SignalChainPage> (state);
            case 10: return std::make_unique<SettingsPage> (state);
            default: break;
        }
        return std::make_unique<EmptyPage> (state, MainComponent::pageTitle (index));
    }
}

HeaderStatus headerStatusFor (const EngineStatus& status, bool muted, const juce::String& presetName,
                              bool cableRouting)
{
    // The checks run in order of severity: a closed input wins over mute, and mute wins over any
    // routing text. inputLost chooses between waiting for a reconnect and no microphone at all.
    if (! status.inputOpen)
        return { status.inputLost ? juce::String::fromUTF8 ("Mikrofon getrennt – warte auf Wiederverbindung")
                                  : juce::String ("Kein Mikrofon aktiv"),
                 juce::Colour (Palette::error) };

    if (muted)
        return { "Mikrofon stumm geschaltet", juce::Colour (Palette::warning) };

    auto device = status.inputName;
    // The device name is cut at its first "(" and then trimmed, so "Mic A (Driver)" reads "Mic A".
    if (const int bracket = device.indexOfChar ('('); bracket >= 0)
        device = device.substring (0, bracket);

    auto text = device.trim() + juce::String::fromUTF8 ("  →  ") + presetName;
    // The status turns green only when routing is on and the cable device is open. Otherwise the
    // text ends with the not-connected note in the warning colour.
    if (cableRouting && status.cableOpen)
    {
        // nearest integer, ties to even
        const auto ms = static_cast<juce::int64> (std::lrint (status.latencyMs));
        return { text + juce::String::fromUTF8 ("  →  virtuelles Mikrofon (") + juce::String (ms) + " ms)",
                 juce::Colour (Palette::good) };
    }
    return { text + juce::String::fromUTF8 ("  ·  virtuelles Mikrofon nicht verbunden"), juce::Colour (Palette::warning) };
}

juce::StringArray statusLines (const juce::String& text, const juce::Font& font, int width)
{
    // Text that fits the width stays on one line. Otherwise it is split before the later of the
    // last arrow and the last dot separator, so the routing or not-connected part goes on the
    // second line.
    if (juce::GlyphArrangement::getStringWidth (font, text) <= (float) width)
        return { text };
    const int split = std::max (text.lastIndexOf (juce::String::fromUTF8 ("  →  ")),
                                text.lastIndexOf (juce::String::fromUTF8 ("  ·  ")));
    // With no separator (-1), or with one at index 0, the text stays on one line even when it is
    // too wide.
    if (split <= 0)
        return { text };
    // Both halves are trimmed, so the second line begins with the arrow or the dot itself.
    return { text.substring (0, split).trim(), text.substring (split).trim() };
}

//==============================================================================
MainComponent::NavButton::NavButton (const juce::String& name, int pageIndex)
    : juce::Button (name), index (pageIndex)
{
    setButtonText (name);
}

void MainComponent::NavButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The rectangle is inset 8 px on each side. The max (0, …) keeps it valid on a button smaller
    // than its insets.
    const juce::Rectangle<float> r (8.0f, 2.0f, (float) std::max (0, getWidth() - 16), (float) std::max (0, getHeight() - 4));
    const bool current = getToggleState();

    if (current)
    {
        g.setColour (juce::Colour (Palette::accent).withAlpha (0.18f));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (juce::Colour (Palette::accent));
        // The bar is 3 px wide and starts at y 10. Its height is the button height minus 20, so it
        // also ends 10 px above the bottom.
        g.fillRoundedRectangle (8.0f, 10.0f, 3.0f, std::max (0.0f, r.getHeight() - 16.0f), 1.5f);
    }
    else if (highlighted)
    {
        g.setColour (juce::Colour (Palette::widget).withAlpha (0.6f));
        g.fillRoundedRectangle (r, 8.0f);
    }

    g.setColour (juce::Colour (current ? Palette::text : Palette::textDim));
    g.setFont (makeFont (14.5f, current));
    // The text starts 24 px in, right of the bar, and ends at the rounded rectangle's right edge,
    // 8 px inside the button.
    g.drawText (getButtonText(), juce::Rectangle<float> (24.0f, 2.0f, std::max (0.0f, r.getWidth() + 8.0f - 24.0f), r.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void MainComponent::ModeSwitch::mouseUp (const juce::MouseEvent& event)
{
    // The third of the width that the release falls in picks the mode: on a 270 px switch, x = 200
    // gives floor (200 / 90) = 2. jlimit keeps a release past either edge within 0..2, and a zero
    // width chooses 0.
    const double third = getWidth() / 3.0;
    const double position = third > 0.0 ? std::floor (event.position.x / third) : 0.0;
    appState.setUiMode (static_cast<int> (juce::jlimit (0.0, 2.0, position)));
    repaint();
}

void MainComponent::ModeSwitch::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::widget));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    const float s = (float) getWidth() / 3.0f;
    // The selection is read from the stored setting on each paint, so a mode set elsewhere shows
    // here after the next repaint.
    const int mode = appState.userSettings().getIntValue (settingsKeys::uiMode, 0);
    const char* labels[] { "Einfach", "Erweitert", "Studio" };

    for (int i = 0; i < 3; ++i)
    {
        const juce::Rectangle<float> segment ((float) i * s + 3.0f, 3.0f, std::max (0.0f, s - 6.0f),
                                              (float) std::max (0, getHeight() - 6));
        const bool selected = i == mode;
        if (selected)
        {
            g.setColour (juce::Colour (Palette::accent));
            g.fillRoundedRectangle (segment, 6.0f);
        }
        g.setColour (selected ? juce::Colours::white : juce::Colour (Palette::textDim));
        g.setFont (makeFont (13.0f, selected));
        g.drawText (labels[i], segment, juce::Justification::centred, true);
    }
}

//==============================================================================
MainComponent::MainComponent (AppState& state, account::AccountManager* accountManager,
                              account::CloudSync* cloudSync, account::UpdateManager* updates)
    : appState (&state), updateManager (updates), modeSwitch (state)
{
    logo = makeAppIcon();

    for (int i = 0; i < numPages; ++i)
    {
        // The account slot gets the real AccountPage only when all three services exist; otherwise
        // createPage fills it like any other index.
        if (i == accountPageIndex && accountManager != nullptr && cloudSync != nullptr && updates != nullptr)
            pages.add (new AccountPage (state, accountManager, cloudSync, updates));
        else
            pages.add (createPage (i, state).release());
    }

    for (int i = 0; i < numPages; ++i)
    {
        auto* nav = navButtons.add (new NavButton (pageTitle (i), i));
        nav->onClick = [this, i] { showPage (i); };
        addAndMakeVisible (nav);

        auto* page = pages[i];
        // Pages start hidden; showPage makes one visible, and any page can ask for another one
        // through onNavigate.
        addChildComponent (page);
        page->onNavigate = [this] (int index) { showPage (index); };
    }

    addAndMakeVisible (modeSwitch);

    addChildComponent (updateButton);
    updateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::info));
    // The button is only a way to reach the account page; refreshHeader decides whether it is
    // shown and what it says.
    updateButton.onClick = [this] { showPage (accountPageIndex); };

    addAndMakeVisible (muteButton);
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::error));
    muteButton.setTooltip ("Mikrofon stummschalten (Strg+M)");
    // Mute follows the button's toggle. refreshHeader writes the parameter back to the button, so
    // Ctrl+M and outside changes show there as well.
    muteButton.onClick = [this] { appState->setMuted (muteButton.getToggleState()); };

    appState->addListener (this);
    setWantsKeyboardFocus (true);

    showPage (0);
    // followMode then hides the buttons of pages the stored mode excludes, and it falls back to
    // page 0 if the current page is among them.
    followMode();

    setSize (1320, 860);
    carets.update();
    // The first period depends on whether the page shown now wants ticks.
    startTimer (timerPeriodMs());
}

MainComponent::~MainComponent()
{
    appState->removeListener (this);
    stopTimer();
}

juce::String MainComponent::pageTitle (int index)
{
    static const char* const titles[numPages] {
        "Dashboard", "Mikrofon & Geräte", "Auto-Kalibrierung", "Equalizer", "Kompressor & Dynamik",
        "Rauschen & Klang", "Aufnahme & Vergleich", "Presets", "Virtuelles Mikrofon", "Signalweg",
        "Einstellungen", "Konto",
    };
    // An out-of-range index is clamped: -1 gives the first title and any large index the last. The
    // titles are decoded as UTF-8 because some contain umlauts.
    return juce::String::fromUTF8 (titles[juce::jlimit (0, numPages - 1, index)]);
}

void MainComponent::showPage (int index)
{
    // The index is clamped, so an out-of-range request from onNavigate opens the first or the last
    // page.
    index = juce::jlimit (0, pages.size() - 1, index);

    // The account page depends on the online services, not on the mode.
    if (! isPageVisible (index) && index != accountPageIndex)
        appState->setUiMode (1);

    // A page the current mode hides has already raised the mode to 1 by this point, instead of the
    // request being refused.
    currentPage = index;
    for (int i = 0; i < pages.size(); ++i)
    {
        pages[i]->setVisible (i == index);
        navButtons[i]->setToggleState (i == index, juce::dontSendNotification);
    }

    // The newly shown page re-reads the parameters before it is laid out and painted.
    pages[index]->paramsChanged();
    resized();

    // Moving between a ticking and a non-ticking page changes the timer period. Before the
    // constructor starts the timer, it is not started here.
    if (isTimerRunning() && getTimerInterval() != timerPeriodMs())
        startTimer (timerPeriodMs());
}

int MainComponent::timerPeriodMs() const
{
    return pages[currentPage]->wantsTicks() ? pageTickMs : headerTickMs;
}

bool MainComponent::isPageVisible (int index) const
{
    // The account page depends only on the update manager, in every mode.
    if (index == accountPageIndex)
        return updateManager != nullptr;

    // Mode 0 hides pages 3, 4, 5 and 9, mode 1 hides only page 9, and any other mode hides none.
    switch (appState->userSettings().getIntValue (settingsKeys::uiMode, 0))
    {
        case 0:  return index != 3 && index != 4 && index != 5 && index != 9;
        case 1:  return index != 9;
        default: return true;
    }
}

void MainComponent::followMode()
{
    for (auto* nav : navButtons)
        nav->setVisible (isPageVisible (nav->index));
    // If the current page has just become hidden, the view falls back to page 0.
    if (! isPageVisible (currentPage))
        showPage (0);
    modeSwitch.repaint();
    // Layout runs again so that the visible sidebar buttons close up over the hidden ones.
    resized();
}

void MainComponent::uiModeChanged()
{
    followMode();
}

void MainComponent::paramsChanged()
{
    repaintHeader();
}

void MainComponent::repaintHeader()
{
    // Only the header strip, at most 56 px high, is repainted, and nothing is repainted while the
    // component has no size.
    if (getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), std::min (getHeight(), headerHeight));
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Only Ctrl with no other key modifier counts, so Ctrl+Shift+M is not handled here; held mouse
    // buttons are ignored.
    const bool onlyCtrl = key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const int code = key.getKeyCode();
    if (onlyCtrl && (code == 'M' || code == 'm'))
    {
        // The toggle starts from the parameter rather than the button's state. Other keys return
        // false and pass on.
        appState->setMuted (! appState->params.input.mute);
        return true;
    }
    return false;
}

void MainComponent::timerCallback()
{
    // A page without ticks leaves the timer at the header's pace: each call counts as
    // the ten ticks it stands for.
    headerTicks += getTimerInterval() == headerTickMs ? headerEveryTicks : 1;
    // At the page pace the count climbs by one per call, and the header refreshes on the call that
    // reaches headerEveryTicks. At the header pace every call reaches it.
    const bool headerTick = headerTicks >= headerEveryTicks;
    // The page is ticked only while it is on screen, and each header tick also asks the window
    // again.
    if (juce::isPositiveAndBelow (currentPage, pages.size()) && pageIsShowing (*pages[currentPage], headerTick))
        pages[currentPage]->tick();

    if (headerTick)
    {
        headerTicks = 0;
        refreshHeader();
    }
}

bool MainComponent::pageIsShowing (const juce::Component& page, bool askWindow)
{
    // Component::isShowing asks the X server whether the window is minimised, a round trip
    // on every call. The visibility flags are read on every tick; the window is asked when
    // they come back and with every header refresh.
    bool flagsShow = page.getPeer() != nullptr;
    // The walk goes up from the page through every parent: a hidden ancestor, or no peer at all,
    // means the page is not showing.
    for (auto* c = &page; flagsShow && c != nullptr; c = c->getParentComponent())
        flagsShow = c->isVisible();

    // Clearing the flag makes the window be asked at once when the visibility flags show again.
    if (! flagsShow)
        windowAsked = false;
    else if (askWindow || ! windowAsked)
    {
        windowShowing = page.isShowing();
        windowAsked = true;
    }
    // Between header ticks the cached answer from the window is reused.
    return flagsShow && windowShowing;
}

void MainComponent::refreshHeader()
{
    // The update button follows the update manager; without one it stays hidden. Its
    // text follows the state too, also while it stays shown (an offer that became a
    // verified download reads "Update installieren").
    if (updateManager != nullptr)
    {
        const int state = updateManager->getState();
        const bool wanted = state == account::UpdateManager::available || state == account::UpdateManager::ready;
        const auto text = juce::String::fromUTF8 (state == account::UpdateManager::ready ? "Update installieren"
                                                                                           : "Update verfügbar");
        // The text is only replaced while the button is wanted and the text differs, which avoids
        // needless repaints.
        if (wanted && updateButton.getButtonText() != text)
            updateButton.setButtonText (text);
        // Showing or hiding the button also changes the width of statusLineBounds, so the whole
        // header is repainted.
        if (wanted != updateButton.isVisible())
        {
            updateButton.setVisible (wanted);
            repaintHeader();
        }
    }

    // Without an engine, a default-constructed status with routing off feeds the header.
    EngineStatus status;
    bool cableRouting = false;
    if (auto* engine = appState->engine)
    {
        status = engine->getStatus();
        cableRouting = engine->isCableRouting();
    }

    const auto header = headerStatusFor (status, appState->params.input.mute, appState->presetName, cableRouting);
    // The status line is repainted only when its text or colour has changed.
    if (header.text != statusText || header.colour != statusColour)
    {
        statusText = header.text;
        statusColour = header.colour;
        // only the line itself: its latency can change with every refresh
        repaint (statusLineBounds());
    }

    // No notification is sent, so onClick does not fire and call setMuted again.
    muteButton.setToggleState (appState->params.input.mute, juce::dontSendNotification);
}

//==============================================================================
void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    // The header controls are anchored to the right edge. The update button spans 580 to 410 px
    // from it, the mode switch 400 to 130 and the mute button 116 to 16.
    modeSwitch.setBounds (w - 400, 12, 270, 32);
    updateButton.setBounds (w - 580, 12, 170, 32);
    muteButton.setBounds (w - 116, 12, 100, 32);

    int y = 72;
    // Visible buttons stack from y 72, each 42 px high with a 2 px gap; hidden buttons take no
    // slot.
    for (auto* nav : navButtons)
    {
        if (! nav->isVisible())
            continue;
        nav->setBounds (0, y, sidebarWidth, 42);
        y += 44;
    }

    // Every page, hidden or not, gets the same area right of the sidebar line and below the header
    // line.
    for (auto* page : pages)
        page->setBounds (sidebarWidth + 1, headerHeight + 1, std::max (0, w - sidebarWidth - 1),
                         std::max (0, h - headerHeight - 1));
}

void MainComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (juce::Colour (Palette::background));
    g.setColour (juce::Colour (Palette::panel));
    g.fillRect (0, 0, sidebarWidth, h);
    // The sidebar and the header share the panel colour; the 1 px outline lines drawn next
    // separate them from the page.
    g.fillRect (0, 0, w, headerHeight);

    g.setColour (juce::Colour (Palette::outline).withAlpha (0.6f));
    if (w > 0)
        g.fillRect (0, headerHeight, w, 1);
    if (h > headerHeight)
        g.fillRect (sidebarWidth, headerHeight, 1, h - headerHeight);

    // (a scaled image is not checked against the clip: skip it for the status line alone)
    if (logo.isValid() && g.clipRegionIntersects ({ 16, 12, 32, 32 }))
        g.drawImage (logo, juce::Rectangle<float> (16.0f, 12.0f, 32.0f, 32.0f));

    g.setColour (juce::Colour (Palette::text));
    g.setFont (makeFont (18.0f, true));
    g.drawText ("Tamsovox Pro", 58, 10, 200, 22, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (Palette::muted));
    g.setFont (makeFont (11.5f, false));
    g.drawText ("Virtuelles Tonstudio", 58, 30, 200, 16, juce::Justification::centredLeft, true);

    // The coloured dot sits at the line's left edge, from y 23 to 33. The text starts 18 px to its
    // right.
    const auto line = statusLineBounds();
    g.setColour (statusColour);
    g.fillEllipse ((float) line.getX(), 23.0f, 10.0f, 10.0f);

    g.setColour (juce::Colour (Palette::textDim));
    const auto font = makeFont (13.5f, false);
    g.setFont (font);
    auto textArea = line.withTrimmedLeft (18);
    const auto lines = statusLines (statusText, font, textArea.getWidth());
    // One line is drawn as it is. Two lines share a 34 px band centred in the status area, 17 px
    // each.
    if (lines.size() == 1)
    {
        g.drawText (statusText, textArea, juce::Justification::centredLeft, true);
        return;
    }
    textArea = textArea.withSizeKeepingCentre (textArea.getWidth(), 34);
    for (const auto& part : lines)
        g.drawText (part, textArea.removeFromTop (17), juce::Justification::centredLeft, true);
}

juce::Rectangle<int> MainComponent::statusLineBounds() const
{
    // the dot, then the text up to the buttons
    const int reserved = updateButton.isVisible() ? 600 : 420;
    // The line starts at x 260, just past the sidebar. It stops 600 px short of the right edge
    // while the update button shows, else 420, so at a width of 1320 it is 460 or 640 px wide.
    return { 260, 8, std::max (0, getWidth() - 260 - reserved), 40 };
}

} // namespace tvp::ui
