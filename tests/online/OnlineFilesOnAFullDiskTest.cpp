// The account's and the cloud's files, saved where they cannot be written whole (see
// support/SaveInChild.h): the old file stays byte for byte, no temporary file is left,
// the log names the file and the reason, and a save nobody waits for is told.
#include "AccountFixture.h"
#include "FakeCloud.h"
#include "app/TempHome.h"
#include "support/MessageLoop.h"
#include "support/SaveInChild.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/UserNotices.h"
#include "online/CloudSync.h"
#include "online/TokenProtection.h"

#include <sys/stat.h>

namespace tvp::test
{
namespace
{

using account::AccountManager;
using account::CloudSync;

class OnlineFilesOnAFullDisk : public TempHome
{
public:
    OnlineFilesOnAFullDisk()
    {
        serveAccountWithCloudBackup (server.server);
        state = std::make_unique<AppState> (nullptr);
        account = signedInAccount (*state, server.base());
        sync = std::make_unique<CloudSync> (*account, *state);
    }

    ~OnlineFilesOnAFullDisk() override
    {
        restorePermissions();
        sync.reset();
        account.reset();
        state.reset();
        userNotices::takeWaiting();
    }

    // A state of some size, as after syncing many presets: a few disk blocks.
    juce::var stateWith (const juce::String& tag)
    {
        auto* object = new juce::DynamicObject();
        for (int i = 0; i < 100; ++i)
            object->setProperty ("preset/" + tag + juce::String (i), "{\"version\": 3, \"hash\": \"" + tag + "\"}");
        return juce::var (object);
    }

    juce::File keyFile() const { return dataFolder().getChildFile ("account.key"); }
    juce::File sessionFile() const { return dataFolder().getChildFile ("account.dat"); }

    void makeReadOnly()
    {
        for (const auto& folder : { homeFolder(), configFolder() })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ::chmod (dataFolder().getFullPathName().toRawUTF8(), 0555);
    }

    void restorePermissions() { ::chmod (dataFolder().getFullPathName().toRawUTF8(), 0755); }

    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : dataFolder().findChildFiles (juce::File::findFiles, false, "*"))
            if (f.getFileName().containsIgnoreCase ("temp") || f.getFileName().endsWith (".tmp"))
                names.add (f.getFileName());
        return names;
    }

    TestServer server;
    FakeCloud cloud { server.server };
    std::unique_ptr<AppState> state;
    std::unique_ptr<AccountManager> account;
    std::unique_ptr<CloudSync> sync;
};

struct Writer
{
    const char* what;
    std::vector<Disk> disks;   // a file smaller than a disk block fits on one that fills up
    std::function<juce::File (OnlineFilesOnAFullDisk&)> prepare;
    std::function<juce::String (OnlineFilesOnAFullDisk&)> save;
    const char* notice;        // null: the caller hears of the failure itself
};

TEST_F (OnlineFilesOnAFullDisk, AFileThatCannotBeWrittenWholeLeavesTheOldOneAndIsTold)
{
    const Writer writers[] = {
        { "the cloud's state", { Disk::fillsUp, Disk::full, Disk::readOnlyFolder },
          [] (OnlineFilesOnAFullDisk& f)
          {
              f.sync->saveState (f.stateWith ("alt"));
              return CloudSync::stateFile();
          },
          [] (OnlineFilesOnAFullDisk& f)
          {
              f.sync->saveState (f.stateWith ("neu"));
              return juce::String();
          },
          "Der Stand der Cloud-Sicherung konnte nicht gespeichert werden." },
        { "the key of the token file", { Disk::full, Disk::readOnlyFolder },
          [] (OnlineFilesOnAFullDisk& f)
          {
              f.keyFile().deleteFile();
              return f.keyFile();
          },
          [] (OnlineFilesOnAFullDisk& f)
          {
              const account::TokenProtection protection (f.keyFile());
              const auto sealed = protection.protect (juce::MemoryBlock ("geheim", 6));
              return juce::String (sealed.isEmpty() ? "nicht geschützt" : "");
          },
          nullptr },
    };

    for (const auto& writer : writers)
        for (const auto disk : writer.disks)
        {
            SCOPED_TRACE (std::string (writer.what) + " on " + describe (disk));
            const auto file = writer.prepare (*this);
            const auto existed = file.existsAsFile();
            const auto before = readBytes (file);
            if (disk == Disk::readOnlyFolder)
                makeReadOnly();
            userNotices::takeWaiting();

            const auto report = saveInChild (disk, [&] { return writer.save (*this); });
            restorePermissions();

            ASSERT_TRUE (report.ended);
            EXPECT_EQ (file.existsAsFile(), existed);
            EXPECT_EQ (readBytes (file), before) << "the old file, byte for byte";
            EXPECT_EQ (leftovers(), juce::StringArray());

            expectFailureTold (report, file, writer.notice);
        }
}

// The session's save runs on the account's own thread after a sign-in: nobody waits for
// it, so the user is told. (In this process: a child cannot run the sign-in's threads.)
TEST_F (OnlineFilesOnAFullDisk, ASessionThatCannotBeSavedIsTold)
{
    const auto before = readBytes (sessionFile());
    ASSERT_FALSE (before.empty());
    userNotices::takeWaiting();
    LogCapture log;
    {
        const FileSizeLimit full (0);
        account->login ("ina@example.com", "pw", "", {});
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! account->isBusy(); }));
    }
    flushMessageLoop();

    EXPECT_EQ (readBytes (sessionFile()), before);
    EXPECT_EQ (leftovers(), juce::StringArray());
    EXPECT_TRUE (log.all().contains ("Speichern fehlgeschlagen: " + sessionFile().getFullPathName()
                                     + juce::String::fromUTF8 (" – "))) << log.all();
    const auto notices = userNotices::takeWaiting();
    ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
    EXPECT_TRUE (notices[0].startsWith (juce::String::fromUTF8 ("Die Anmeldung konnte nicht gespeichert werden"))) << notices[0];
    EXPECT_TRUE (notices[0].endsWith ("\n" + sessionFile().getFullPathName())) << notices[0];
}

} // namespace
} // namespace tvp::test
