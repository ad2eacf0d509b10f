#include "desktop/TrayIcon.h"

#include "app/PresetFiles.h"
#include "desktop/DesktopTray.h"
#include "engine/audio/AudioEngine.h"
#include "ui/AppIcon.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto tooltip = juce::String::fromUTF8 ("Tamsovox Pro – Verarbeitung aktiv");
        const auto menuTitle = juce::String::fromUTF8 ("Tamsovox Pro");
        const auto openWindow = juce::String::fromUTF8 ("Fenster öffnen");
        const auto mute = juce::String::fromUTF8 ("Mikrofon stumm");
        const auto monitor = juce::String::fromUTF8 ("Mithören");
        const auto sendToCable = juce::String::fromUTF8 ("An virtuelles Mikrofon senden");
        const auto presets = juce::String::fromUTF8 ("Preset");
        const auto quit = juce::String::fromUTF8 ("Beenden");
    }
}

TrayIcon::TrayIcon (AppState& appState, std::function<void()> open, std::function<void()> quit)
    : state (&appState), onOpen (std::move (open)), onQuit (std::move (quit))
{
    jassert (onOpen != nullptr && onQuit != nullptr);
    setIconTooltip (texts::tooltip);
    showIconIfTray();
    if (! isVisible())
    {
        // JUCE gives every native window a display-synchronised timer (100 times a second
        // where the display names no rate); an icon that waits needs no window yet.
        removeFromDesktop();
        trayWatch.startTimer (1000);
    }
}

void TrayIcon::showIconIfTray()
{
    // Without a tray JUCE would show the icon as a loose window in a corner of the screen.
    if (! desktopOffersTray())
        return;
    trayWatch.stopTimer();
    setSize (22, 22);
    const auto icon = ui::makeAppIcon();
    setIconImage (icon, icon);
}

void TrayIcon::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown() && ! event.mods.isRightButtonDown())
    {
        onOpen();
        return;
    }
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void TrayIcon::mouseDoubleClick (const juce::MouseEvent&)
{
    onOpen();
}

juce::PopupMenu TrayIcon::buildMenu()
{
    // Entries run after the menu has closed; by then the icon may be gone (shut-down),
    // and with it the right to touch the state.
    const juce::Component::SafePointer<TrayIcon> self (this);
    auto* appState = state;
    const auto whileAlive = [self] (std::function<void()> action)
    {
        return [self, action = std::move (action)]
        {
            if (self != nullptr)
                action();
        };
    };

    const bool muted = appState->params.input.mute;
    const bool monitoring = appState->engine != nullptr && appState->engine->isMonitoring();
    const bool routing = appState->userSettings().getBoolValue (settingsKeys::cableRouting, true);

    juce::PopupMenu presets;
    for (const auto& preset : loadPresets())
        presets.addItem (preset.name, true, preset.name == appState->presetName,
                         whileAlive ([appState, preset] { appState->applyPreset (preset); }));

    juce::PopupMenu menu;
    menu.addSectionHeader (texts::menuTitle);
    menu.addItem (texts::openWindow, whileAlive (onOpen));
    menu.addSeparator();
    menu.addItem (texts::mute, true, muted, whileAlive ([appState, muted] { appState->setMuted (! muted); }));
    menu.addItem (texts::monitor, true, monitoring,
                  whileAlive ([appState, monitoring] { appState->setMonitoring (! monitoring); }));
    menu.addItem (texts::sendToCable, true, routing,
                  whileAlive ([appState, routing] { appState->setCableRouting (! routing); }));
    menu.addSubMenu (texts::presets, presets);
    menu.addSeparator();
    menu.addItem (texts::quit, whileAlive (onQuit));
    return menu;
}

} // namespace tvp
