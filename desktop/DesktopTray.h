#pragma once

namespace tvp
{

// Whether the desktop runs a notification area (system tray) that takes icons. Many
// Linux desktops have none; the program then minimises its window where it would
// hide it, so that the window stays reachable. False without a display.
bool desktopOffersTray();

} // namespace tvp
