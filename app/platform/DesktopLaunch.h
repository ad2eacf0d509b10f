#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvp
{

// Starting desktop programs without a shell: every argument is passed as it is, so
// a path or name can never turn into a command.

// Starts argv[0] (looked up in PATH) with the other arguments and does not wait for
// it; the child is reaped in the background. German error text, empty on success.
std::string startDetachedProgram (const std::vector<std::string>& argv);

// Hands a folder, file or web address to the desktop's default application: starts
// `program` (xdg-open) with the target as its one argument and does not wait for it.
std::string openWithDefaultApp (const std::string& target, const std::string& program = "xdg-open");

// The full path of an executable named `name` in a PATH-style list, or empty.
std::string findInPath (std::string_view name, std::string_view pathList);

// The desktop's sound settings, most specific first; each entry is an argument list.
std::vector<std::vector<std::string>> soundSettingsCommands();

// The first of `commands` whose program is found in `pathList`; empty when none is.
std::vector<std::string> firstInstalledCommand (const std::vector<std::vector<std::string>>& commands,
                                                std::string_view pathList);

// Shown when no mixer is installed.
inline constexpr std::string_view noSoundSettingsHint =
    "Keine Soundeinstellungen gefunden. Installiere zum Beispiel „pavucontrol“ (PulseAudio-Lautstärkeregler).";

} // namespace tvp
