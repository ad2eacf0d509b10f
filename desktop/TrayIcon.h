#pragma once

#include "app/AppState.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace tvp
{

// The icon in the desktop's notification area: a left click or a double click opens
// the window, any other click the menu with mute, monitoring, cable routing, the
// presets and quitting. Where the desktop has no tray (yet: at login the panel may come
// after the program) the icon waits off screen and docks once a tray appears.
class TrayIcon : public juce::SystemTrayIconComponent
{
public:
    // Both actions must be given.
    TrayIcon (AppState& state, std::function<void()> onOpen, std::function<void()> onQuit);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    // The menu as it would open now: ticks show the current values, each toggle sets
    // their opposite, the presets are read afresh.
    juce::PopupMenu buildMenu();

    AppState* state;
    std::function<void()> onOpen;
    std::function<void()> onQuit;

private:
    void showIconIfTray();

    juce::TimedCallback trayWatch { [this] { showIconIfTray(); } };

    JUCE_DECLARE_NON_COPYABLE (TrayIcon)
};

} // namespace tvp
