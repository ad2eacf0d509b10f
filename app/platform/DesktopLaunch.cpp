/*
 * Starts external programs through posix_spawnp with an explicit argument vector, and picks a
 * sound settings program by looking up each candidate in a PATH-style list. A launch returns as
 * soon as the child exists, and a detached thread reaps the child later. The lookup accepts only
 * regular files that the caller may execute.
 */
#include "app/platform/DesktopLaunch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace tvp
{

std::string startDetachedProgram (const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
        return "Programm konnte nicht gestartet werden.";

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    // The pointers borrow argv's own buffers, which live through the spawn call; posix_spawnp
    // needs the list to end with a null pointer.
    args.push_back (nullptr);

    pid_t pid = 0;
    if (posix_spawnp (&pid, args.front(), nullptr, nullptr, args.data(), environ) != 0)
        return "Programm konnte nicht gestartet werden: " + argv.front();

    // The child lives on after we return; someone has to collect its exit status.
    std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
    return {};
}

std::string openWithDefaultApp (const std::string& target, const std::string& program)
{
    if (target.empty())
        return "Nichts zu öffnen.";
    if (startDetachedProgram ({ program, target }).empty())
        return {};
    return "Das Programm \"" + program + "\" konnte nicht gestartet werden.";
}

std::string findInPath (std::string_view name, std::string_view pathList)
{
    // A name containing a slash is a path, not something to search for, so it is refused rather
    // than looked up.
    if (name.empty() || name.find ('/') != std::string_view::npos)
        return {};
    while (true)
    {
        const auto colon = pathList.find (':');
        const auto dir = pathList.substr (0, colon);
        // An empty entry, as in "a::b" or a leading colon, is skipped rather than being read as
        // the current directory.
        if (! dir.empty())
        {
            std::string candidate = std::string (dir) + "/" + std::string (name);
            struct stat info {};
            if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return {};
        // With "/usr/bin:/bin", /usr/bin is tried first; then "/bin" is left, find gives npos, and
        // the loop ends after trying it.
        pathList.remove_prefix (colon + 1);
    }
}

std::vector<std::vector<std::string>> soundSettingsCommands()
{
    return {
        { "pavucontrol", "--tab=4" },   // the input devices
        { "pavucontrol-qt" },
        { "gnome-control-center", "sound" },
        { "systemsettings", "kcm_pulseaudio" },
        { "mate-volume-control" },
    };
}

std::vector<std::string> firstInstalledCommand (const std::vector<std::vector<std::string>>& commands,
                                                std::string_view pathList)
{
    // Empty argument lists are skipped; only the program name is looked up, and its arguments are
    // returned unchecked.
    for (const auto& command : commands)
        if (! command.empty() && ! findInPath (command.front(), pathList).empty())
            return command;
    return {};
}

} // namespace tvp
