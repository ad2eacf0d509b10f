#include "app/platform/OpenWithDefaultApp.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tvp
{

std::string openWithDefaultApp (const std::string& target, const std::string& program)
{
    if (target.empty())
        return "Nichts zu öffnen.";

    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (target.c_str()), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return "Das Programm \"" + program + "\" konnte nicht gestartet werden.";

    // xdg-open hands over to the opener and ends; collect it so no zombie stays behind
    std::thread ([pid] { ::waitpid (pid, nullptr, 0); }).detach();
    return {};
}

} // namespace tvp
