// The files the program keeps, saved where they cannot be written whole (see
// support/SaveInChild.h): afterwards the old file is there byte for byte, no temporary
// file is left, and the failure is told.
#include "FakePlatform.h"
#include "support/SaveInChild.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/MicProfile.h"
#include "app/SettingsFile.h"
#include "app/UnreadableFile.h"
#include "app/UserNotices.h"
#include "app/platform/Autostart.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>

namespace tvp
{
namespace
{

using test::Disk;
using test::saveInChild;
using test::expectFailureTold;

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
    const char* notice;   // null: the caller shows the error itself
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
          "Die Einstellungen konnten nicht gespeichert werden." },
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
          nullptr },
        { "a user preset",
          [] (FullDisk& f)
          {
              EXPECT_EQ (f.model().saveUserPreset ("Gross", juce::String::repeatedString ("alt ", 2000)), "");
              return presetFileForSaving ("Gross");
          },
          [] (FullDisk& f) { return f.model().saveUserPreset ("Gross", juce::String::repeatedString ("neu ", 3000)); },
          nullptr },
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
          nullptr },
    };

    for (const auto disk : { Disk::fillsUp, Disk::full, Disk::readOnlyFolder })
        for (const auto& writer : writers)
        {
            SCOPED_TRACE (std::string (writer.what) + " on " + test::describe (disk));
            makeFakeState();
            backupFile().getParentDirectory().createDirectory();
            const auto file = writer.prepare (*this);
            const auto before = test::readBytes (file);
            ASSERT_GT (before.size(), 8192u);
            makeReadOnly (disk);
            userNotices::takeWaiting();

            const auto report = saveInChild (disk, [&] { return writer.save (*this); });
            restorePermissions();

            ASSERT_TRUE (report.ended);
            EXPECT_EQ (test::readBytes (file), before) << "the old file, byte for byte";
            EXPECT_EQ (leftovers(), juce::StringArray());

            expectFailureTold (report, file, writer.notice);
        }
}

// A program killed in the middle of writing a file leaves no part of it under the file's
// name: what was there stays as it was, and a file that was not there is still not.
TEST_F (FullDisk, AWriteKilledPartwayLeavesNothingCutUnderTheName)
{
    makeFakeState();
    const auto autostartFolder = homeFolder().getChildFile ("autostart");
    XdgAutostart autostart (autostartFolder.getFullPathName().toStdString());
    const auto entry = juce::File (autostart.entryFile().string());
    const auto profile = profileKey ("USB Mic");
    const auto kept = [&] { return dataFolder().findChildFiles (juce::File::findFiles, false, unreadableCopyPattern (profile)); };

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<juce::String()> write;   // more than the child may write
        std::function<void()> check;
    };
    std::string before;
    const Case cases[] = {
        { "the kept copy of an unreadable entry", [] {},
          [&]
          {
              keepUnreadableText (dataFolder(), profile, juce::String::repeatedString ("{\"params\": ", 2000),
                                  "Das Profil konnte nicht gelesen werden.", settingsFile());
              return juce::String();
          },
          [&] { EXPECT_EQ (kept().size(), 0) << kept()[0].getFullPathName(); } },
        { "the autostart entry",
          [&]
          {
              ASSERT_EQ (autostart.enable ("/opt/alt/tamsovox-pro"), "");
              before = test::readBytes (entry);
          },
          [&] { return juce::String (autostart.enable ("/opt/" + std::string (8000, 'x') + "/tamsovox-pro")); },
          [&]
          {
              EXPECT_EQ (test::readBytes (entry), before);
              EXPECT_TRUE (autostart.isEnabled());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        const auto report = saveInChild (Disk::killedPartway, c.write);
        ASSERT_EQ (report.signal, SIGXFSZ) << "the child was to be killed in the write";
        c.check();
    }
}

// The one notice of a failing settings file is not repeated at each later failed save,
// and comes again once a save of it succeeded in between.
TEST_F (FullDisk, ASettingsFileThatKeepsFailingIsToldOnceUntilItSavesAgain)
{
    makeFakeState();
    fillSettings ("alt ");
    state->saveAll();

    const auto report = saveInChild (Disk::fillsUp, [this]() -> juce::String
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
