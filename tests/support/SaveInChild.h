// Saves on a disk that cannot take the file: a disk that fills up during the write (a
// short write), a disk with no byte left, a folder the program may not write. Each save
// runs in a child process, whose file size limit (RLIMIT_FSIZE, SIGXFSZ ignored) fails
// writes exactly as a nearly full disk does without touching the test's own files; for
// the read-only folder the child gives up root. A program killed in the middle of a
// write is the same limit with SIGXFSZ left as it is: it ends the child at the write
// past the limit, with part of the file written.
#pragma once

#include "app/UserNotices.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvp::test
{

enum class Disk { fillsUp, full, readOnlyFolder, killedPartway };

inline const char* describe (Disk disk)
{
    switch (disk)
    {
        case Disk::fillsUp: return "a disk that fills up during the write";
        case Disk::full: return "a full disk";
        case Disk::readOnlyFolder: return "a folder that cannot be written";
        case Disk::killedPartway: return "a program killed in the middle of the write";
    }
    return "";
}

// What a child process saw: the save's error text, the notices and the log lines.
struct ChildReport
{
    bool ended = false;
    int signal = 0;   // the signal that ended the child, if one did
    juce::String error;
    juce::StringArray notices, logLines;
};

// The child's log, kept apart from whatever logger the test has.
class ChildLog : public juce::Logger
{
public:
    ChildLog()  { juce::Logger::setCurrentLogger (this); }
    ~ChildLog() override { juce::Logger::setCurrentLogger (nullptr); }
    juce::StringArray lines;

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

// Runs `save` in a child process on `disk` and brings back what it saw. The child ends
// with _exit: nothing of the test's objects is destroyed (or saved) there.
inline ChildReport saveInChild (Disk disk, const std::function<juce::String()>& save)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};

    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return {};
    }
    if (pid == 0)
    {
        ::close (fds[0]);
        if (disk == Disk::killedPartway)
        {
            const rlimit noCore { 0, 0 };
            ::setrlimit (RLIMIT_CORE, &noCore);
        }
        else
        {
            std::signal (SIGXFSZ, SIG_IGN);
        }
        if (disk == Disk::readOnlyFolder)
        {
            // root writes anywhere: the child gives that up
            if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
                ::_exit (3);
        }
        else
        {
            const rlim_t limit = disk == Disk::full ? 0 : 4096;
            const rlimit small { limit, limit };
            if (::setrlimit (RLIMIT_FSIZE, &small) != 0)
                ::_exit (3);
        }

        userNotices::takeWaiting();
        ChildLog log;
        const auto error = save();
        // one record per line, fields apart by a unit separator
        juce::String report = error.replace ("\n", "\\n") + "\n";
        for (const auto& notice : userNotices::takeWaiting())
            report << "notice\x1f" << notice.replace ("\n", "\\n") << "\n";
        for (const auto& line : log.lines)
            report << "log\x1f" << line.replace ("\n", "\\n") << "\n";
        const auto* bytes = report.toRawUTF8();
        auto left = report.getNumBytesAsUTF8();
        while (left > 0)
        {
            const auto n = ::write (fds[1], bytes, left);
            if (n <= 0)
                ::_exit (4);
            bytes += n;
            left -= (size_t) n;
        }
        ::_exit (0);
    }

    ::close (fds[1]);
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        text.append (buffer, (size_t) n);
    }
    ::close (fds[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);

    ChildReport report;
    report.ended = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    report.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size()));
    report.error = lines[0].replace ("\\n", "\n");
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto kind = lines[i].upToFirstOccurrenceOf ("\x1f", false, false);
        const auto value = lines[i].fromFirstOccurrenceOf ("\x1f", false, false).replace ("\\n", "\n");
        if (kind == "notice")
            report.notices.add (value);
        else if (kind == "log")
            report.logLines.add (value);
    }
    return report;
}

// That a save of `file` that did not happen was told: the log names the file and the
// reason. `notice` null: the error came back to the caller, and no notice was posted;
// otherwise one notice that starts with `notice` and ends with the file.
inline void expectFailureTold (const ChildReport& report, const juce::File& file, const char* notice)
{
    const auto logged = "Speichern fehlgeschlagen: " + file.getFullPathName() + juce::String::fromUTF8 (" – ");
    bool named = false;
    for (const auto& line : report.logLines)
        named = named || (line.startsWith (logged) && line.length() > logged.length());
    EXPECT_TRUE (named) << report.logLines.joinIntoString ("\n");

    if (notice == nullptr)
    {
        EXPECT_NE (report.error, "");
        EXPECT_TRUE (report.notices.isEmpty()) << report.notices.joinIntoString ("\n");
        return;
    }
    EXPECT_EQ (report.notices.size(), 1) << report.notices.joinIntoString ("\n");
    EXPECT_TRUE (report.notices[0].startsWith (juce::String::fromUTF8 (notice))) << report.notices[0];
    EXPECT_TRUE (report.notices[0].endsWith ("\n" + file.getFullPathName())) << report.notices[0];
}

} // namespace tvp::test
