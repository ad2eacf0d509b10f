#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tvp
{

// The running programs, for matching app rules. An interface so that tests can
// stand in a fixed list.
class ProcessList
{
public:
    virtual ~ProcessList() = default;

    // Executable file names of all running processes as programName makes them,
    // sorted by byte order, each name once.
    virtual std::vector<std::string> runningProcessNames() const = 0;
};

// Reads the process table from a proc file system (normally /proc).
class ProcfsProcessList final : public ProcessList
{
public:
    explicit ProcfsProcessList (std::filesystem::path procRoot = "/proc");
    std::vector<std::string> runningProcessNames() const override;

private:
    std::filesystem::path root;
};

// Per numeric entry of procRoot: the file name of the "exe" link, else the
// first line of "comm", as programName makes it; entries where neither gives a name
// are left out.
std::vector<std::string> listRunningProcesses (const std::filesystem::path& procRoot = "/proc");

// The programs a person would pick from a list of what runs: processes of user `uid`
// with a readable executable (so no kernel threads), other than `ownExecutable` (this
// program itself) and other than helpers installed in a "libexec" folder. File names of
// the executables as programName makes them, sorted by byte order, each once.
std::vector<std::string> listUserPrograms (const std::filesystem::path& procRoot, unsigned uid,
                                           const std::filesystem::path& ownExecutable);

// The same for the calling user on /proc.
std::vector<std::string> runningUserPrograms();

// Lower-cases A-Z only; every other byte (UTF-8 included) stays as it is.
std::string toLowerAscii (std::string text);

// A program's name as the program lists, shows, stores and compares it, from the bytes
// of a file name (which need not be UTF-8): valid UTF-8 (see validUtf8), blanks and
// other ASCII white space at both ends removed, A-Z lower-cased. The same bytes give the
// same name on every run; programName (programName (x)) == programName (x).
std::string programName (std::string_view fileName);

} // namespace tvp
