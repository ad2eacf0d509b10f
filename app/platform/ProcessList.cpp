/*
 * Walks the numeric entries of a proc file system to gather program names, either of every process
 * or only of one user's processes. Each name comes from the target of the entry's exe link, with a
 * trailing " (deleted)" mark removed; for the full listing, the first line of comm is used when
 * the link is unreadable. Names are normalised by programName, then sorted and deduplicated.
 * ProcfsProcessList forwards to the full listing for its fixed root.
 */
#include "app/platform/ProcessList.h"

#include "app/platform/Utf8.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tvp
{
namespace fs = std::filesystem;

namespace
{

    bool isProcessId (const std::string& name)
    {
        // Only all-digit entries are processes; names such as "self" are skipped.
        return ! name.empty() && std::all_of (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
    }

    // The full path of the executable; empty for kernel threads, other users' processes
    // and processes that just ended.
    std::string exePath (const fs::path& processDir)
    {
        std::error_code ec;
        const fs::path target = fs::read_symlink (processDir / "exe", ec);
        if (ec)
            return {};
        std::string path = target.string();
        // The kernel marks a replaced or removed executable (e.g. after a package update).
        constexpr std::string_view deletedMark = " (deleted)";
        // The strict size check leaves a path consisting of nothing but the mark unchanged.
        if (path.size() > deletedMark.size() && path.ends_with (deletedMark))
            path.resize (path.size() - deletedMark.size());
        return path;
    }

    std::string fileNameOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        // "/usr/bin/foo" gives "foo"; a path without a slash, the empty one included, is returned
        // whole.
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    std::string exeFileName (const fs::path& processDir)
    {
        return fileNameOf (exePath (processDir));
    }

    void sortUnique (std::vector<std::string>& names)
    {
        std::sort (names.begin(), names.end());
        names.erase (std::unique (names.begin(), names.end()), names.end());
    }

    std::string commName (const fs::path& processDir)
    {
        std::ifstream in (processDir / "comm", std::ios::binary);
        std::string line;
        // getline stops at the first newline, so only the first line counts; a missing or empty
        // file gives an empty name.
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

std::string programName (std::string_view fileName)
{
    // Matches space and the ASCII controls from tab through carriage return.
    const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (! fileName.empty() && isSpace (fileName.front()))
        fileName.remove_prefix (1);
    while (! fileName.empty() && isSpace (fileName.back()))
        fileName.remove_suffix (1);
    // White space is ASCII, never part of a longer sequence: trimming first is the same.
    return toLowerAscii (validUtf8 (fileName));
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
        // An error while advancing ends the walk; the names found so far are still returned.
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        if (! isProcessId (entry))
            continue;
        std::string name = programName (exeFileName (it->path()));
        if (name.empty())
            name = programName (commName (it->path()));
        if (! name.empty())
            names.push_back (std::move (name));
    }
    sortUnique (names);
    return names;
}

std::vector<std::string> listUserPrograms (const fs::path& procRoot, unsigned uid, const fs::path& ownExecutable)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it (procRoot, ec);
    if (ec)
        return names;
    const std::string own = ownExecutable.string();
    for (; it != fs::directory_iterator(); it.increment (ec))
    {
        if (ec)
            break;
        if (! isProcessId (it->path().filename().string()))
            continue;
        // A process's folder belongs to the user the process runs as.
        struct stat info {};
        // Stat on the process folder gives its owner; a process that ended in between fails stat
        // and is skipped.
        if (::stat (it->path().c_str(), &info) != 0 || info.st_uid != uid)
            continue;
        const std::string path = exePath (it->path());
        // This program is recognised only by an exact path match; any executable whose path
        // contains "/libexec/" is left out.
        if (path.empty() || path == own || path.find ("/libexec/") != std::string::npos)
            continue;
        if (std::string name = programName (fileNameOf (path)); ! name.empty())
            names.push_back (std::move (name));
    }
    sortUnique (names);
    return names;
}

std::vector<std::string> runningUserPrograms()
{
    std::error_code ec;
    // If the link is unreadable, self stays empty, and since empty paths are already skipped,
    // nothing is excluded as this program.
    const fs::path self = fs::read_symlink ("/proc/self/exe", ec);
    return listUserPrograms ("/proc", static_cast<unsigned> (::getuid()), self);
}

ProcfsProcessList::ProcfsProcessList (fs::path procRoot)
    : root (std::move (procRoot))
{}

std::vector<std::string> ProcfsProcessList::runningProcessNames() const
{
    return listRunningProcesses (root);
}

} // namespace tvp
