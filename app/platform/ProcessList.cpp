#include "app/platform/ProcessList.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tvp
{
namespace fs = std::filesystem;

namespace
{

    bool isProcessId (const std::string& name)
    {
        return ! name.empty() && std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
    }

    std::string exeFileName (const fs::path& processDir)
    {
        std::error_code ec;
        const fs::path target = fs::read_symlink (processDir / "exe", ec);
        if (ec)
            return {}; // kernel threads, other users' processes, processes that just ended
        std::string path = target.string();
        // The kernel marks a replaced or removed executable (e.g. after a package update).
        constexpr std::string_view deletedMark = " (deleted)";
        if (path.size() > deletedMark.size() && path.ends_with (deletedMark))
            path.resize (path.size() - deletedMark.size());
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    std::string commName (const fs::path& processDir)
    {
        std::ifstream in (processDir / "comm", std::ios::binary);
        std::string line;
        if (! in || ! std::getline (in, line))
            return {};
        return line;
    }

} // namespace

std::string toLowerAscii (std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return text;
}

std::vector<std::string> listRunningProcesses (const fs::path& procRoot)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it (procRoot, ec);
    if (ec)
        return names;
    // Processes come and go while we walk: every failure just skips that entry.
    for (; it != fs::directory_iterator(); it.increment (ec))
    {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        if (! isProcessId (entry))
            continue;
        std::string name = exeFileName (it->path());
        if (name.empty())
            name = commName (it->path());
        if (! name.empty())
            names.push_back (toLowerAscii (std::move (name)));
    }
    std::sort (names.begin(), names.end());
    names.erase (std::unique (names.begin(), names.end()), names.end());
    return names;
}

ProcfsProcessList::ProcfsProcessList (fs::path procRoot)
    : root (std::move (procRoot))
{}

std::vector<std::string> ProcfsProcessList::runningProcessNames() const
{
    return listRunningProcesses (root);
}

} // namespace tvp
