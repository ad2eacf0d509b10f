#include "app/platform/DesktopOpen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tvp
{

std::string openWithDesktop (const std::string& absolutePath, const std::string& opener)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
        return "Der Pfad ist ungültig: " + absolutePath;

    std::string program = opener, argument = absolutePath;
    char* argv[] { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return "Der Dateimanager konnte nicht gestartet werden (" + opener + " fehlt).";

    // The opener may stay until its program ends; nobody waits for it but this thread.
    std::thread ([pid] { ::waitpid (pid, nullptr, 0); }).detach();
    return {};
}

} // namespace tvp
