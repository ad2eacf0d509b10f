// The files the program keeps, saved where they cannot be written whole: a disk that
// fills up during the write (a short write), a disk with no byte left, a folder the
// program may not write. Each save runs in a child process, whose file size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored) fails writes exactly as a nearly full disk does
// without touching the test's own files. Afterwards the old file is there byte for
// byte, no temporary file is left, and the failure is told.
#include "FakePlatform.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/SettingsFile.h"
#include "app/UserNotices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvp
{
namespace
{

enum class Disk { fillsUp, full, readOnlyFolder };

const char* describe (Disk disk)
{
    switch (disk)
    {
        case Disk::fillsUp: return "a disk that fills up during the write";
        case Disk::full: return "a full disk";
        case Disk::readOnlyFolder: return "a folder that cannot be written";
    }
    return "";
}

// What a child process saw: the save's error text, the notices and the log lines.
struct ChildReport
{
    bool ended = false;
    juce::String error;
    juce::StringArray notices, logLines;
};

// Runs `save` in a child process on `disk` and brings back what it saw. The child ends
// with _exit: nothing of the test's objects is destroyed (or saved) there.
ChildReport saveInChild (Disk disk, const test::CapturingLogger& logger, const std::function<juce::String()>& save)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        std::signal (SIGXFSZ, SIG_IGN);
        if (disk == Disk::readOnlyFolder)
        {
            // root writes anywhere: the child gives that up
            if (::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (3);
        }
        else
        {
            const rlim_t limit = disk == Disk::fillsUp ? 4096 : 0;
            const rlimit small { limit, limit };
            if (::setrlimit (RLIMIT_FSIZE, &small) != 0)
                ::_exit (3);
        }

        userNotices::takeWaiting();
        const auto linesBefore = logger.lines.size();
        const auto error = save();
        // one record per line, fields apart by a unit separator
        juce::String report = error.replace ("\n", "\\n") + "\n";
        for (const auto& notice : userNotices::takeWaiting())
            report << "notice\x1f" << notice.replace ("\n", "\\n") << "\n";
        for (int i = linesBefore; i < logger.lines.size(); ++i)
            report << "log\x1f" << logger.lines[i].replace ("\n", "\\n") << "\n";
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

class FullDisk : public test::FakePlatformFixture
{
public:
    AppState& model() { return *state; }
    juce::File settingsPath() const { return settingsFile(); }
    juce::File backupFile() const { return homeFolder().getChildFile ("Sicherungen").getChildFile ("sicherung.json"); }

    // Settings of some size, as a user has them after a while: a few disk blocks, and
    // less than the framework's stream buffer (16 KiB), which its writer sends in one
    // call at the end, where a short write goes unseen.
    void fillSettings (const juce::String& tag)
    {
        settings().setValue ("testNotes", juce::String::repeatedString (tag, 2000));
    }

protected:
    void SetUp() override { userNotices::takeWaiting(); }
    void TearDown() override
    {
        restorePermissions();
        userNotices::takeWaiting();
    }

    void restorePermissions()
    {
        for (const auto& folder : { dataFolder(), presetFolder(), backupFile().getParentDirectory() })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    void makeReadOnly (Disk disk)
    {
        if (disk != Disk::readOnlyFolder)
            return;
        // the child runs as nobody: the way to the folders is open to it, the folders
        // themselves are read-only
        for (const auto& folder : { homeFolder(), configFolder() })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        for (const auto& folder : { dataFolder(), presetFolder(), backupFile().getParentDirectory() })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
    }

    // No temporary file stays beside the kept files.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& folder : { dataFolder(), presetFolder(), backupFile().getParentDirectory() })
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                if (f.getFileName().containsIgnoreCase ("temp") || f.getFileName().endsWith (".tmp"))
                    names.add (f.getFullPathName());
        return names;
    }
};

struct Writer
{
    const char* what;
    // makes the file as it stands before the save and returns it
    std::function<juce::File (FullDisk&)> prepare;
    // the save, with its error text where it has one
    std::function<juce::String (FullDisk&)> save;
    bool returnsError;   // the caller shows the error; otherwise a notice tells it
};

TEST_F (FullDisk, ASaveThatCannotBeWrittenWholeLeavesTheOldFileAndIsTold)
{
    const Writer writers[] = {
        { "settings at the end (saveAll)",
          [] (FullDisk& f)
          {
              f.fillSettings ("alt ");
              f.model().saveAll();
              return f.settingsPath();
          },
          [] (FullDisk& f)
          {
              f.fillSettings ("neu ");
              f.model().setUiMode (2);
              f.model().saveAll();
              return juce::String();
          },
          false },
        { "settings of a restored backup",
          [] (FullDisk& f)
          {
              f.fillSettings ("alt ");
              f.model().saveAll();
              test::writeBytes (f.backupFile(),
                          R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2"}})");
              return f.settingsPath();
          },
          [] (FullDisk& f) { return f.model().restoreBackup (f.backupFile()); },
          true },
        { "a user preset",
          [] (FullDisk& f)
          {
              EXPECT_EQ (f.model().saveUserPreset ("Gross", juce::String::repeatedString ("alt ", 2000)), "");
              return presetFileForSaving ("Gross");
          },
          [] (FullDisk& f) { return f.model().saveUserPreset ("Gross", juce::String::repeatedString ("neu ", 3000)); },
          true },
        { "a backup",
          [] (FullDisk& f)
          {
              f.fillSettings ("alt ");
              EXPECT_EQ (f.model().createBackup (f.backupFile()), "");
              return f.backupFile();
          },
          [] (FullDisk& f)
          {
              f.fillSettings ("neu ");
              return f.model().createBackup (f.backupFile());
          },
          true },
    };

    for (const auto disk : { Disk::fillsUp, Disk::full, Disk::readOnlyFolder })
        for (const auto& writer : writers)
        {
            SCOPED_TRACE (std::string (writer.what) + " on " + describe (disk));
            makeFakeState();
            backupFile().getParentDirectory().createDirectory();
            const auto file = writer.prepare (*this);
            const auto before = test::readBytes (file);
            ASSERT_GT (before.size(), 8192u);
            makeReadOnly (disk);
            userNotices::takeWaiting();

            const auto report = saveInChild (disk, logger, [&] { return writer.save (*this); });
            restorePermissions();

            ASSERT_TRUE (report.ended);
            EXPECT_EQ (test::readBytes (file), before) << "the old file, byte for byte";
            EXPECT_EQ (leftovers(), juce::StringArray());

            // the log names the file and the reason
            juce::StringArray naming;
            for (const auto& line : report.logLines)
                if (line.startsWith ("Speichern fehlgeschlagen: " + file.getFullPathName() + juce::String::fromUTF8 (" – ")))
                    naming.add (line);
            EXPECT_FALSE (naming.isEmpty()) << report.logLines.joinIntoString ("\n");

            if (writer.returnsError)
            {
                EXPECT_NE (report.error, "");
                EXPECT_TRUE (report.notices.isEmpty()) << report.notices.joinIntoString ("\n");
            }
            else
            {
                EXPECT_EQ (report.notices.size(), 1) << report.notices.joinIntoString ("\n");
                EXPECT_TRUE (report.notices[0].startsWith ("Die Einstellungen konnten nicht gespeichert werden."));
                EXPECT_TRUE (report.notices[0].endsWith ("\n" + file.getFullPathName())) << report.notices[0];
            }

            state.reset();   // saves what it holds: the test's own disk is not full
        }
}

// The one notice of a failing settings file is not repeated at each later failed save,
// and comes again once a save of it succeeded in between.
TEST_F (FullDisk, ASettingsFileThatKeepsFailingIsToldOnceUntilItSavesAgain)
{
    makeFakeState();
    fillSettings ("alt ");
    state->saveAll();

    const auto report = saveInChild (Disk::fillsUp, logger, [this]() -> juce::String
    {
        juce::StringArray seen;
        for (const auto* tag : { "eins ", "zwei " })
        {
            fillSettings (tag);
            state->saveAll();
            seen.addArray (userNotices::takeWaiting());
        }
        // a save that succeeds (a small file fits), then fails again
        settings().clear();
        settings().setValue ("uiMode", 1);
        state->saveAll();
        const auto savedBetween = test::readBytes (settingsFile()).size() < 4096 && settingsFileReadable (settingsFile());
        fillSettings ("drei ");
        state->saveAll();
        seen.addArray (userNotices::takeWaiting());
        for (const auto& notice : seen)
            userNotices::post (notice);
        return juce::String (savedBetween ? "saved between" : "not saved between");
    });

    ASSERT_TRUE (report.ended);
    EXPECT_EQ (report.error, "saved between");
    EXPECT_EQ (report.notices.size(), 2) << report.notices.joinIntoString ("\n");
}

} // namespace
} // namespace tvp
