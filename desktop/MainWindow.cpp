#include "desktop/MainWindow.h"

#include "desktop/DesktopTray.h"
#include "ui/AppIcon.h"
#include "ui/AsyncMessageBox.h"
#include "ui/StudioLookAndFeel.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto programName = juce::String::fromUTF8 ("Tamsovox Pro");
        const auto stillRunningTitle = juce::String::fromUTF8 ("Tamsovox Pro läuft weiter");
        const auto stillRunningInTray = juce::String::fromUTF8 (
            "Deine Stimme wird im Hintergrund weiter verarbeitet. Über das Symbol im Infobereich "
            "der Taskleiste öffnest du das Fenster wieder oder beendest das Programm.");
        const auto stillRunningMinimised = juce::String::fromUTF8 (
            "Deine Stimme wird im Hintergrund weiter verarbeitet. Das Fenster ist nur minimiert: "
            "Über die Taskleiste öffnest du es wieder. Ganz beenden lässt sich das Programm, "
            "wenn du in den Einstellungen „Beim Schließen im Hintergrund weiterlaufen“ "
            "ausschaltest.");
    }
}

MainWindow::MainWindow (AppState& appState, account::AccountManager* accountManager, account::CloudSync* cloudSync,
                        account::UpdateManager* updateManager)
    : juce::DocumentWindow (texts::programName, juce::Colour (ui::Palette::background), juce::DocumentWindow::allButtons,
                            false),
      state (&appState)
{
    // Everything that rebuilds the native window happens before it exists: on Linux each
    // rebuild brings the window to the front, which maps it even while it is meant to be
    // hidden (a start in the tray would show it).
    setUsingNativeTitleBar (true);
    setContentOwned (new ui::MainComponent (appState, accountManager, cloudSync, updateManager), true);
    setResizable (true, true);
    setResizeLimits (1020, 680, 4000, 3000);
    addToDesktop();

    // With the system's title bar the icon has to go to the native window itself.
    const auto icon = ui::makeAppIcon();
    setIcon (icon);
    if (auto* peer = getPeer())
        peer->setIcon (icon);

    const auto stored = state->userSettings().getValue (settingsKeys::windowState, {});
    if (restoreWindowStateFromString (stored))
        lastPlace = stored;
    else
        centreWithSize (getWidth(), getHeight());
    sizeLimits = std::make_unique<SizeLimitsKeeper> (*this);
}

MainWindow::~MainWindow()
{
    storePlace();
}

void MainWindow::storePlace()
{
    // A window that never reached the screen (start in the tray) leaves the stored place
    // alone instead of overwriting it with the framework's placeholder.
    if (const auto text = windowStateToStore(); text.isNotEmpty())
        state->userSettings().setValue (settingsKeys::windowState, text);
}

juce::String MainWindow::windowStateToStore()
{
    return isShowing() ? getWindowStateAsString() : lastPlace;
}

void MainWindow::rememberPlaceIfShowing()
{
    if (isShowing())
        lastPlace = getWindowStateAsString();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    rememberPlaceIfShowing();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    rememberPlaceIfShowing();
}

void MainWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    rememberPlaceIfShowing();
}

void MainWindow::closeButtonPressed()
{
    auto& settings = state->userSettings();
    storePlace();

    if (! settings.getBoolValue (settingsKeys::closeToTray, true))
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return;
    }

    // Hidden without a tray the window could not be brought back: minimise it there.
    const bool tray = desktopOffersTray();
    if (tray)
        setVisible (false);
    else
        setMinimised (true);

    if (! settings.getBoolValue (settingsKeys::trayHintShown, false))
    {
        settings.setValue (settingsKeys::trayHintShown, true);
        ui::showAsyncMessageBox (juce::MessageBoxIconType::InfoIcon, texts::stillRunningTitle,
                                 tray ? texts::stillRunningInTray : texts::stillRunningMinimised);
    }
}

} // namespace tvp
