// JUCE's X11 declarations, which this one question needs, come only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "desktop/DesktopTray.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp
{

bool desktopOffersTray()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // A tray is whoever owns the selection "_NET_SYSTEM_TRAY_S<screen>" (freedesktop.org
    // system tray protocol).
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto selectionName = "_NET_SYSTEM_TRAY_S" + juce::String (x->xDefaultScreen (display));
    const auto selection = x->xInternAtom (display, selectionName.toRawUTF8(), True);
    return selection != None && x->xGetSelectionOwner (display, selection) != None;
}

} // namespace tvp
