#pragma once

#include <string>

namespace tvp
{

// Shows a folder or file in the desktop's own program for it (a file manager for a
// folder), through `opener` (xdg-open) with the path as its one argument, never through
// a shell. Returns at once; the opener runs on its own and is reaped when it ends.
// Takes absolute paths only, so the path can never read as an option. German error
// text, empty when the opener was started.
std::string openWithDesktop (const std::string& absolutePath, const std::string& opener = "xdg-open");

} // namespace tvp
