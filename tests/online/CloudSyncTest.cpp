// Cloud backup in a temporary home: an application model without audio, a signed-in
// account and the cloud of FakeCloud on the test server.
#include "FakeCloud.h"
#include "Quitting.h"
#include "app/TempHome.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include "app/AppFolders.h"
#include "app/AppRules.h"
#include "app/AppState.h"
#include "app/MicProfile.h"
#include "app/PresetFiles.h"
#include "app/UnreadableFile.h"
#include "app/UserNotices.h"
#include "app/UserText.h"
#include "online/CloudItems.h"
#include "online/CloudSync.h"

namespace tvp::test
{
namespace
{

using account::AccountManager;
using account::CloudSync;

// A printf template for a preset document: %s takes the name and %d the output gain. The "format"
// and "params" members are what isValidCloudItem requires of a "preset" item, according to the
// cases near the end of this document.
constexpr const char* presetJson =
    R"({"format":"TamsovoxPro-Preset","version":1,"name":"%s","description":"aus der Cloud","params":{"output.gainDb":%d}})";

std::string presetData (const std::string& name, int gain = 1)
{
    char text[512];
    std::snprintf (text, sizeof (text), presetJson, name.c_str(), gain);
    return text;
}

// The fixture for every TEST_F below. It builds on TempHome, so each test starts from its own
// temporary home and its own files.
class Cloud : public TempHome
{
protected:
    // The FakeCloud member routes already exist on the server before this body runs, since members
    // are initialised first. The account routes are added next, before signing in. CloudSync is
    // built last because it holds the account and the state it is given.
    Cloud()
    {
        serveAccountWithCloudBackup (server.server);
        state = std::make_unique<AppState> (nullptr);
        account = signedInAccount (*state, server.base());
        sync = std::make_unique<CloudSync> (*account, *state);
    }

    // Objects are torn down in reverse order of dependence: the sync first, since it refers to the
    // account and the state, then the account, then the state. The server and the fake cloud are
    // destroyed only after this body, so they outlive all three.
    ~Cloud() override
    {
        sync.reset();
        account.reset();
        state.reset();
    }

    // Starts one run and pumps the message loop for up to 15000 ms until the completion callback
    // has stored the status. On a timeout the EXPECT fails and whatever status was set so far is
    // returned, possibly empty.
    juce::String runSync()
    {
        juce::String status;
        bool done = false;
        sync->syncNow ([&] (const juce::String& text) { status = text; done = true; });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return done; }, 15000));
        return status;
    }

    // Returns the text after the first two-blank-plus-parenthesis, keeping the closing
    // parenthesis. For example, "Zuletzt abgeglichen: …  (3 hochgeladen, 0 geladen)" gives "3
    // hochgeladen, 0 geladen)". A status without the counts gives "", which the tests read as a
    // run that changed nothing.
    static juce::String bracket (const juce::String& status) { return status.fromFirstOccurrenceOf ("  (", false, false); }

    juce::File presetFile (const juce::String& name) { return presetFileFor (name); }

    // A synced preset and the settings, then changed here and in the cloud: the next run
    // meets two conflicts.
    void changeAPresetAndTheSettingsOnBothSides()
    {
        // The first run records a synced version of both items, so the changes that follow count
        // as changes on both sides since that version.
        ASSERT_EQ (state->saveUserPreset ("Mein Preset", "eigenes"), "");
        runSync();

        // Raising the gain makes the preset saved next differ from the synced one.
        state->updateParams ([] (ChainParams& p) { p.output.gainDb = 4.0f; });
        ASSERT_EQ (state->saveUserPreset ("Mein Preset", juce::String::fromUTF8 ("hier geändert")), "");
        // The cloud's copy gets gain 7, which the checks use to tell the two sides apart.
        cloud.put ("preset/Mein Preset", presetData ("Mein Preset", 7));
        // Locally uiMode becomes 1 while the cloud's settings say 2, so the settings conflict too.
        state->setUiMode (1);
        cloud.put ("settings/main", R"({"uiMode":2,"monitorVolume":0.25,"monitorProcessed":true,"closeToTray":true})");
    }

    // The cloud's side of both conflicts kept here, this side unchanged.
    void expectTheCloudsSideKeptHere()
    {
        // The cloud's preset is kept as a preset of its own, with " (Cloud)" after its name. The
        // cloud's settings go into the conflict folder as "<kind> <name> (Cloud).json".
        EXPECT_EQ ((int) juce::JSON::parse (presetFile ("Mein Preset (Cloud)"))["params"]["output.gainDb"], 7);
        EXPECT_DOUBLE_EQ ((double) juce::JSON::parse (CloudSync::conflictFolder().getChildFile ("settings main (Cloud).json"))["monitorVolume"], 0.25);
        EXPECT_EQ (juce::JSON::parse (presetFile ("Mein Preset"))["description"].toString(), juce::String::fromUTF8 ("hier geändert"));
        EXPECT_EQ (state->userSettings().getIntValue ("uiMode"), 1);
    }

    // After the run that follows the conflicts, the local preset and settings have replaced the
    // cloud's. The preset's conflict copy has become a cloud item of its own, which makes the
    // three uploads the tests expect.
    void expectThisSideInTheCloud()
    {
        EXPECT_EQ (cloud.data ("preset/Mein Preset")["description"].toString(), juce::String::fromUTF8 ("hier geändert"));
        EXPECT_EQ ((int) cloud.data ("settings/main")["uiMode"], 1);
        EXPECT_EQ ((int) cloud.data ("preset/Mein Preset (Cloud)")["params"]["output.gainDb"], 7);
    }

    // Declared before the cloud because FakeCloud registers its routes on this server in its
    // initialiser.
    TestServer server;
    FakeCloud cloud { server.server };
    // Held by unique_ptr so the destructor can fix the teardown order and tests can rebuild the
    // sync.
    std::unique_ptr<AppState> state;
    std::unique_ptr<AccountManager> account;
    std::unique_ptr<CloudSync> sync;
};

TEST_F (Cloud, FirstRunUploadsEverythingThenNothingChanges)
{
    // The run uploads three items: this preset plus settings/main and app_rules/main, which exist
    // even in a fresh home.
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", "eigenes"), "");
    const auto status = runSync();
    EXPECT_TRUE (status.startsWith ("Zuletzt abgeglichen: ")) << status;
    EXPECT_EQ (bracket (status), "3 hochgeladen, 0 geladen)");
    EXPECT_TRUE (cloud.has ("preset/Mein Preset"));
    EXPECT_TRUE (cloud.has ("settings/main"));
    EXPECT_TRUE (cloud.has ("app_rules/main"));
    // Only this machine's device name has reached the cloud.
    EXPECT_EQ (cloud.devices, std::set<std::string> { account->getDeviceName().toStdString() });
    EXPECT_NE (state->userSettings().getValue (settingsKeys::cloudLastSync), "");

    // The state file names the account and, per item key, the synced version "v"; a first upload
    // gives version 1.
    const auto saved = juce::JSON::parse (CloudSync::stateFile());
    EXPECT_EQ (saved["account"].toString(), "ina@example.com");
    EXPECT_EQ ((int) saved["preset/Mein Preset"]["v"], 1);

    // With nothing changed, the second run sends just one request, so the count grows by exactly
    // one.
    const auto before = server.requests().size();
    const auto second = runSync();
    EXPECT_EQ (bracket (second), "");
    EXPECT_EQ (server.requests().size(), before + 1);   // only the list
}

TEST_F (Cloud, NewItemsOfTheCloudAreStoredAndRecorded)
{
    cloud.put ("preset/Fremd", presetData ("Fremd", 3));
    cloud.put ("profile/USB Mic", R"({"mic":"USB Mic","params":{},"preset":"Fremd","modified":false,"noiseFloor":-60,"noiseRate":48000,"noiseProfile":""})");
    cloud.put ("settings/main", R"({"uiMode":1,"monitorVolume":0.7,"monitorProcessed":true,"closeToTray":true})");

    // A new machine: its own settings meet the cloud's (a conflict, kept beside), the rest
    // comes down; its settings go up over the cloud's once the cloud's are kept.
    const auto first = runSync();
    // Of the local items only app_rules/main is missing in the cloud, which makes the one upload.
    // The preset and the profile come down, which makes the two loads. settings/main exists on
    // both sides, which makes the conflict.
    EXPECT_EQ (bracket (first), "1 hochgeladen, 2 geladen, 1 Konflikte)") << first;
    EXPECT_TRUE (presetFile ("Fremd").existsAsFile());
    EXPECT_TRUE (state->userSettings().containsKey (profileKey ("USB Mic")));
    // The run after the conflict sends the local settings over the cloud's.
    EXPECT_EQ (bracket (runSync()), "1 hochgeladen, 0 geladen)");
    EXPECT_EQ (bracket (runSync()), "");   // recorded with what is stored now

    // A change made on another machine afterwards is taken over.
    cloud.put ("settings/main", R"({"uiMode":2,"monitorVolume":0.5,"monitorProcessed":false,"closeToTray":false})");
    // Only the cloud changed since the last run, so this is a plain load with no conflict, and the
    // values are written into the user settings.
    EXPECT_EQ (bracket (runSync()), "0 hochgeladen, 1 geladen)");
    EXPECT_EQ (state->userSettings().getIntValue ("uiMode"), 2);
    EXPECT_DOUBLE_EQ (state->userSettings().getDoubleValue ("monitorVolume"), 0.5);
    // The default given is true, so false proves the cloud's value was written.
    EXPECT_FALSE (state->userSettings().getBoolValue ("closeToTray", true));
    EXPECT_EQ (bracket (runSync()), "");
}

// The cloud's side is kept here first; this side goes up over it in the next run.
TEST_F (Cloud, ChangesOnBothSidesKeepBothCopies)
{
    changeAPresetAndTheSettingsOnBothSides();

    const auto status = runSync();
    // Neither side is overwritten in this run; both differences become kept copies.
    EXPECT_EQ (bracket (status), "0 hochgeladen, 0 geladen, 2 Konflikte)") << status;
    expectTheCloudsSideKeptHere();
    // The cloud still holds gain 7 after the conflict run.
    EXPECT_EQ ((int) cloud.data ("preset/Mein Preset")["params"]["output.gainDb"], 7) << "not yet uploaded over";

    // this side over the cloud's, and the preset's copy as an item of its own
    EXPECT_EQ (bracket (runSync()), "3 hochgeladen, 0 geladen)");
    // Three uploads: the local preset, the local settings and the "(Cloud)" preset copy.
    expectThisSideInTheCloud();
    EXPECT_EQ (bracket (runSync()), "");
    // Only the settings copy is a .json file in the conflict folder; the preset's copy was stored
    // as a preset.
    EXPECT_EQ (CloudSync::conflictFolder().findChildFiles (juce::File::findFiles, false, "*.json").size(), 1);
}

// A conflict copy still in the folder may be the only place left of the cloud's side of
// that conflict: a later conflict of the same item is kept beside it, numbered.
TEST_F (Cloud, ALaterConflictOfAnItemIsKeptBesideTheEarlierCopy)
{
    // A baseline run, so each round below changes both sides after a synced version.
    runSync();
    // Each round changes the settings and the app rules on both sides. The first run keeps the
    // cloud's copies; the second sends the local side up, so the next round again starts from a
    // synced version.
    const auto conflictOnBothSides = [this] (int round)
    {
        SCOPED_TRACE (round);
        const auto n = juce::String (round);
        // round % 3 gives uiMode 1, 2 and 0 for rounds 1 to 3, so the local settings differ from
        // what the previous round uploaded.
        state->setUiMode (round % 3);
        state->userSettings().setValue (settingsKeys::appRules, "[{\"process\":\"hier" + n + "\"}]");
        // "0." + n gives monitorVolume 0.1, 0.2 and 0.3; the checks below use these values to tell
        // which round a copy came from.
        cloud.put ("settings/main", ("{\"uiMode\":2,\"monitorVolume\":0." + n + "}").toStdString());
        cloud.put ("app_rules/main", ("{\"rules\":[{\"process\":\"cloud" + n + "\"}]}").toStdString());
        EXPECT_EQ (bracket (runSync()), "0 hochgeladen, 0 geladen, 2 Konflikte)");
        EXPECT_EQ (bracket (runSync()), "2 hochgeladen, 0 geladen)");   // this side over the cloud's
    };
    const auto copy = [] (const char* name) { return CloudSync::conflictFolder().getChildFile (name); };

    conflictOnBothSides (1);
    // The first round's copies are read now so the later rounds can be shown not to overwrite
    // them.
    const auto settingsCopy = readBytes (copy ("settings main (Cloud).json"));
    const auto rulesCopy = readBytes (copy ("app_rules main (Cloud).json"));
    ASSERT_NE (settingsCopy, "");
    ASSERT_NE (rulesCopy, "");

    conflictOnBothSides (2);
    conflictOnBothSides (3);
    EXPECT_EQ (readBytes (copy ("settings main (Cloud).json")), settingsCopy);
    EXPECT_EQ (readBytes (copy ("app_rules main (Cloud).json")), rulesCopy);
    struct Later { const char* file; double monitorVolume; const char* process; };
    // The copies from rounds 2 and 3 carry " (2)" and " (3)" after "(Cloud)".
    for (const auto& later : { Later { "(Cloud) (2).json", 0.2, "cloud2" }, Later { "(Cloud) (3).json", 0.3, "cloud3" } })
    {
        SCOPED_TRACE (later.file);
        EXPECT_DOUBLE_EQ ((double) juce::JSON::parse (copy ((std::string ("settings main ") + later.file).c_str()))["monitorVolume"],
                          later.monitorVolume);
        EXPECT_EQ (juce::JSON::parse (copy ((std::string ("app_rules main ") + later.file).c_str()))["rules"][0]["process"].toString(),
                   later.process);
    }
    // Three rounds times two items gives six files, with nothing else written in the folder.
    EXPECT_EQ (CloudSync::conflictFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 6);
}

// A conflict copy that cannot be stored keeps nothing of the cloud's side: it is told
// with the items not synced, with its reason, and not counted as a conflict kept; this
// side is not uploaded over the cloud's, which stays there until a copy is stored.
TEST_F (Cloud, AConflictCopyThatCannotBeStoredIsToldAndLosesNothing)
{
    changeAPresetAndTheSettingsOnBothSides();

    LogCapture log;
    juce::String status;
    {
        // While this guard lives, writing files fails with the reason checked below. The braces
        // end the guard before the later runs.
        const FileSizeLimit fullDisk (0);
        status = runSync();
    }
    userNotices::takeWaiting();   // the run's state could not be saved either

    EXPECT_TRUE (status.startsWith ("Zuletzt abgeglichen: ")) << status;
    // The two items whose copies failed are counted as not synced. The empty bracket shows that no
    // conflict, upload or load was counted.
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 (" – 2 Einträge nicht abgeglichen"))) << status;
    EXPECT_EQ (bracket (status), "") << status;
    // The cloud still holds its own preset and settings: this side was not sent over them.
    EXPECT_EQ ((int) cloud.data ("preset/Mein Preset")["params"]["output.gainDb"], 7);
    EXPECT_DOUBLE_EQ ((double) cloud.data ("settings/main")["monitorVolume"], 0.25);
    const auto reason = juce::String::fromUTF8 ("Die Datei ist zu groß für den Datenträger.");
    struct Copy { const char* item; juce::File file; };
    const Copy copies[] = {
        { "preset \"Mein Preset (Cloud)\"", presetFile ("Mein Preset (Cloud)") },
        { "settings \"main\"", CloudSync::conflictFolder().getChildFile ("settings main (Cloud).json") },
    };
    // The single log line listing items not synced, from after its prefix up to the newline. Each
    // item in it appears as kind, quoted name and reason in parentheses.
    const auto notSyncedLine = log.all().fromFirstOccurrenceOf ("Cloud-Sicherung: nicht abgeglichen: ", false, false)
                                   .upToFirstOccurrenceOf ("\n", false, false);
    for (const auto& copy : copies)
    {
        SCOPED_TRACE (copy.item);
        EXPECT_FALSE (copy.file.exists());
        EXPECT_TRUE (notSyncedLine.contains (juce::String (copy.item) + " (" + reason + ")")) << log.all();
        // Each failed write is also logged with the file's full path and the same reason.
        EXPECT_TRUE (log.all().contains ("Speichern fehlgeschlagen: " + copy.file.getFullPathName() + juce::String::fromUTF8 (" – ")
                                         + reason)) << log.all();
    }

    // On a disk with room the copies are stored, then this side goes up.
    EXPECT_EQ (bracket (runSync()), "0 hochgeladen, 0 geladen, 2 Konflikte)");
    expectTheCloudsSideKeptHere();
    EXPECT_EQ (bracket (runSync()), "3 hochgeladen, 0 geladen)");
    expectThisSideInTheCloud();
}

// A preset from the cloud that cannot be written here is not loaded: told with its reason
// and loaded by a later run, whether it is new or replaces the local one.
TEST_F (Cloud, APresetThatCannotBeWrittenIsToldAndNotCountedAsLoaded)
{
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", "eigenes"), "");
    // Baseline, so the cloud's later change meets a local preset that is unchanged since the last
    // sync: a plain load, not a conflict.
    runSync();
    // The local bytes are taken so the test can show the failed write left them untouched.
    const auto before = readBytes (presetFile ("Mein Preset"));
    cloud.put ("preset/Mein Preset", presetData ("Mein Preset", 7));
    // A preset new to this machine, so both a replacing load and a new one are tried.
    cloud.put ("preset/Fremd", presetData ("Fremd", 3));

    LogCapture log;
    juce::String status;
    {
        const FileSizeLimit fullDisk (0);
        status = runSync();
    }
    userNotices::takeWaiting();   // the run's state could not be saved either

    EXPECT_EQ (bracket (status), "") << "nothing loaded: " << status;
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 (" – 2 Einträge nicht abgeglichen"))) << status;
    const auto reason = juce::String::fromUTF8 (" (Die Datei ist zu groß für den Datenträger.)");
    for (const char* item : { "preset \"Mein Preset\"", "preset \"Fremd\"" })
        EXPECT_TRUE (log.all().contains (juce::String (item) + reason)) << log.all();
    // The local file keeps its old bytes after the failed write.
    EXPECT_EQ (readBytes (presetFile ("Mein Preset")), before);
    EXPECT_FALSE (presetFile ("Fremd").exists());

    // On a disk with room, both presets come down in the next run.
    EXPECT_EQ (bracket (runSync()), "0 hochgeladen, 2 geladen)");
    EXPECT_EQ ((int) juce::JSON::parse (presetFile ("Mein Preset"))["params"]["output.gainDb"], 7);
    EXPECT_TRUE (presetFile ("Fremd").existsAsFile());
    EXPECT_EQ (bracket (runSync()), "");
}

TEST_F (Cloud, DeletionsTravelBothWaysButAnUnreadableFileDeletesNothing)
{
    // Three presets are synced first, so each can then change on one side only.
    ASSERT_EQ (state->saveUserPreset ("Alt", ""), "");
    ASSERT_EQ (state->saveUserPreset ("Kaputt", ""), "");
    ASSERT_EQ (state->saveUserPreset ("Weg hier", ""), "");
    runSync();

    cloud.remove ("preset/Alt");                          // deleted on another machine
    writeBytes (presetFile ("Kaputt"), "{ not json");     // unreadable here
    presetFile ("Weg hier").deleteFile();                 // deleted here

    // Alt goes here because it went in the cloud, and Kaputt's unreadable file stays as it is.
    // While that file is there, this run deletes nothing in the cloud, not even Weg hier.
    runSync();
    EXPECT_FALSE (presetFile ("Alt").exists());
    EXPECT_TRUE (cloud.has ("preset/Kaputt"));
    EXPECT_EQ (readBytes (presetFile ("Kaputt")), "{ not json");
    // With a file that cannot be read, no preset is deleted in the cloud this time.
    EXPECT_TRUE (cloud.has ("preset/Weg hier"));

    // With the unreadable file gone, both locally missing presets are deleted in the cloud. The
    // bracket is present although both counts are zero.
    presetFile ("Kaputt").deleteFile();
    const auto status = runSync();
    EXPECT_FALSE (cloud.has ("preset/Weg hier"));
    EXPECT_FALSE (cloud.has ("preset/Kaputt"));
    EXPECT_EQ (bracket (status), "0 hochgeladen, 0 geladen)");
}

// A setting from an old backup may hold anything: rules nested far past any parser's
// stack are neither parsed nor uploaded, and the rest of the run goes on.
TEST_F (Cloud, DeeplyNestedRulesInTheSettingsNeitherCrashNorTravel)
{
    // 60000 opening brackets as the stored rules text.
    state->userSettings().setValue (settingsKeys::appRules, juce::String::repeatedString ("[", 60000));
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", ""), "");

    const auto status = runSync();
    EXPECT_TRUE (status.startsWith ("Zuletzt abgeglichen: ")) << status;
    EXPECT_TRUE (cloud.has ("preset/Mein Preset"));
    // The rules item is neither parsed nor uploaded, yet the preset is still uploaded in the same
    // run.
    EXPECT_FALSE (cloud.has ("app_rules/main"));
}

TEST_F (Cloud, AStateFileOfAnotherAccountIsIgnored)
{
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", ""), "");
    // A state file for another account claims version 1 of the preset, matching the version the
    // cloud holds.
    writeBytes (CloudSync::stateFile(), R"({"account":"other@example.com","preset/Mein Preset":{"v":1,"h":"x"}})");
    cloud.put ("preset/Mein Preset", presetData ("Mein Preset"));   // version 1, other content

    const auto status = runSync();
    // The foreign state is not used, so the preset, found on both sides with no known synced
    // version, is a conflict. The two uploads are the settings and the rules.
    EXPECT_EQ (bracket (status), "2 hochgeladen, 0 geladen, 1 Konflikte)") << status;
    EXPECT_EQ (juce::JSON::parse (CloudSync::stateFile())["account"].toString(), "ina@example.com");
}

// The run writes its state when it ends: one that does not read is kept first.
TEST_F (Cloud, AStateFileThatDoesNotReadIsKeptBeforeTheRunWritesItsOwn)
{
    // "kept" says whether an unreadable copy of the state file must be found afterwards. Another
    // account's file reads fine, so it is replaced without a copy; an empty file gives neither a
    // copy nor a notice.
    struct Case { const char* what; std::string bytes; bool kept; };
    const Case cases[] = {
        { "cut short", R"({"account":"ina@example.com","preset/Mein Preset":{"v":1,)", true },
        { "no object", R"([{"account":"ina@example.com"}])", true },
        { "no UTF-8", "{\"account\":\"ina@example.com\",\"x\xff\":1}", true },
        { "another account's: read and replaced", R"({"account":"other@example.com"})", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
    {
        // Clears notices left by the previous case, so each case counts only its own.
        userNotices::takeWaiting();
        const auto stateFile = CloudSync::stateFile();
        writeBytes (stateFile, c.bytes);
        runSync();

        // Looks in the app data folder for copies matching the pattern for the state file's name.
        const auto kept = appDataFolder().findChildFiles (juce::File::findFiles, false,
                                                          unreadableCopyPattern (stateFile.getFileName()));
        const auto notices = userNotices::takeWaiting();
        // In every case the run ends by writing a state file for the signed-in account.
        EXPECT_EQ (juce::JSON::parse (stateFile)["account"].toString(), "ina@example.com") << c.what;
        if (! c.kept)
        {
            EXPECT_TRUE (kept.isEmpty()) << c.what;
            EXPECT_TRUE (notices.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ (kept.size(), 1) << c.what;
        EXPECT_EQ (readBytes (kept[0]), c.bytes) << c.what;
        ASSERT_EQ (notices.size(), 1) << c.what;
        EXPECT_TRUE (notices[0].contains ("Cloud-Sicherung")) << notices[0];
        // The notice names the backup and ends with the copy's full path.
        EXPECT_TRUE (notices[0].endsWith (kept[0].getFullPathName())) << notices[0];

        // The file now reads, so the count stays at one and no further notice appears.
        runSync();   // its own file reads: nothing more is kept or told
        EXPECT_EQ (appDataFolder().findChildFiles (juce::File::findFiles, false,
                                                   unreadableCopyPattern (stateFile.getFileName())).size(), 1) << c.what;
        EXPECT_TRUE (userNotices::takeWaiting().isEmpty()) << c.what;
        // Deleting the copy lets the next case start from zero copies.
        kept[0].deleteFile();
    }
}

TEST_F (Cloud, HostileNamesAndValuesAreRefused)
{
    // Each item breaks a different rule. There is a ".." name, a preset whose inner name climbs
    // out of its folder, and settings out of range. Two profiles carry bad noise data (a nan, and
    // too few bins); one names another mic; there is an unknown kind, an app_rules name other than
    // "main", and a name holding a reordering mark.
    cloud.put ("preset/..", presetData ("..", 1));
    cloud.put ("preset/Umbenannt", presetData ("../../../escape", 1));
    cloud.put ("settings/main", R"({"uiMode":7,"monitorVolume":5})");
    cloud.put ("profile/Mic", R"({"mic":"Mic","noiseProfile":"1,nan,3"})");
    cloud.put ("profile/Short", R"({"mic":"Short","noiseProfile":"1,2,3"})");
    cloud.put ("profile/Other", R"({"mic":"Another mic"})");
    cloud.put ("script/main", R"({"run":"rm -rf"})");
    cloud.put ("app_rules/extra", R"({"rules":[]})");
    cloud.put ("preset/Evil\xe2\x80\xae" "cba", presetData ("Evil\xe2\x80\xae" "cba", 1));   // U+202E in the listed name
    // A local value the refused settings would have replaced.
    state->setMonitorVolume (0.3f);

    const auto status = runSync();
    EXPECT_TRUE (status.contains (juce::String::fromUTF8 ("übersprungen, da ungültig"))) << status;
    // Refused items are named in the status, the preset with the reordering mark removed from its
    // name.
    for (const char* named : { "settings \"main\"", "profile \"Mic\"", "profile \"Short\"", "profile \"Other\"", "app_rules \"extra\"",
                               "preset \"Evilcba\"" })
        EXPECT_TRUE (status.contains (named)) << named << " in " << status;
    EXPECT_FALSE (status.contains (juce::String::fromUTF8 ("\xe2\x80\xae"))) << "no reordering mark in the status line";
    EXPECT_FALSE (presetFile ("Evilcba").exists());
    EXPECT_FLOAT_EQ ((float) state->userSettings().getDoubleValue ("monitorVolume"), 0.3f);
    // Neither refused value of settings/main was applied: uiMode stays 0 and the volume stays 0.3.
    EXPECT_EQ (state->userSettings().getIntValue ("uiMode"), 0);
    EXPECT_FALSE (state->userSettings().containsKey (profileKey ("Mic")));
    EXPECT_FALSE (state->userSettings().containsKey (profileKey ("Another mic")));

    // Every preset that was written lies in the presets folder, under its listed name.
    for (const auto& file : appDataFolder().findChildFiles (juce::File::findFiles, true, "*.tvpreset"))
        EXPECT_EQ (file.getParentDirectory(), presetsFolder()) << file.getFullPathName();
    EXPECT_FALSE (homeFolder().getChildFile ("escape.tvpreset").exists());
    // Counts the presets loaded under the inner name of the "Umbenannt" item.
    const auto listedAsEscape = []
    {
        int count = 0;
        for (const auto& p : loadPresets())
            count += p.name == "../../../escape" ? 1 : 0;
        return count;
    };
    EXPECT_EQ (listedAsEscape(), 1) << "kept under its own name, as a file of the presets folder";

    // Kinds and names this side cannot store are never fetched, run after run; the
    // preset stays the one item it came as.
    runSync();
    // Unstorable kinds and names are never fetched, neither in the first run nor in the second.
    EXPECT_TRUE (server.requestsTo ("/api/v1/sync/script/main").empty());
    EXPECT_TRUE (server.requestsTo ("/api/v1/sync/app_rules/extra").empty());
    EXPECT_EQ (listedAsEscape(), 1);
    // The stored preset is not uploaded again under a sanitised form of its inner name; it stays
    // the item it came as.
    EXPECT_FALSE (cloud.has ("preset/..-..-..-escape"));
}

TEST_F (Cloud, NamesTravelEscapedAndStayInTheirPath)
{
    // Blank, slash, '?' and '#' are percent-encoded. A name of ".." is encoded whole, while a dot
    // inside another name stays.
    EXPECT_EQ (CloudSync::itemPath ("preset", "A b/c?d#e"), "/api/v1/sync/preset/A%20b%2Fc%3Fd%23e");
    EXPECT_EQ (CloudSync::itemPath ("preset", ".."), "/api/v1/sync/preset/%2E%2E");
    EXPECT_EQ (CloudSync::itemPath ("preset", "v1.2"), "/api/v1/sync/preset/v1.2");

    ASSERT_EQ (state->saveUserPreset ("..", ""), "");
    ASSERT_EQ (state->saveUserPreset (juce::String::fromUTF8 ("Größe 50%"), ""), "");
    runSync();
    // ".." travels and is stored as an item under that very name.
    EXPECT_TRUE (cloud.has ("preset/.."));
    EXPECT_TRUE (cloud.has ("preset/Gr\xc3\xb6\xc3\x9f" "e 50%"));
    // No request went to the bare sync path with an empty name. The count in the next test shows
    // requestsTo matches the exact path.
    EXPECT_EQ (server.requestsTo ("/api/v1/sync/").size(), 0u);
}

TEST_F (Cloud, OneRunAtATimeAndNothingWhenOff)
{
    // Delays the list reply by 300 ms, so the run is still going when the second call comes.
    cloud.listDelayMs = 300;
    int calls = 0;
    sync->syncNow ([&] (const juce::String&) { ++calls; });
    EXPECT_TRUE (sync->isBusy());
    EXPECT_EQ (sync->getStatusText(), juce::String::fromUTF8 ("Abgleich läuft …"));
    // A call while a run is busy is dropped: its callback never runs, so calls ends at 1 and not
    // 101.
    sync->syncNow ([&] (const juce::String&) { calls += 100; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! sync->isBusy(); }));
    // Flushing lets any late callback show up before counting.
    flushMessageLoop();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (server.requestsTo ("/api/v1/sync").size(), 1u);

    // Once signed out, syncNow answers through its callback without starting a run.
    account->logout();
    juce::String status;
    sync->syncNow ([&] (const juce::String& text) { status = text; });
    EXPECT_EQ (status, "Cloud-Sicherung ist ausgeschaltet.");
}

TEST_F (Cloud, AFailedListChangesNothing)
{
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", ""), "");
    // The list request fails with 503.
    cloud.listStatus = 503;
    const auto status = runSync();
    EXPECT_EQ (status, juce::String::fromUTF8 ("Abgleich fehlgeschlagen: Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen."));
    // Nothing is recorded as synced and nothing is uploaded, yet a state file for this account
    // exists afterwards.
    EXPECT_EQ (state->userSettings().getValue (settingsKeys::cloudLastSync), "");
    EXPECT_FALSE (cloud.has ("preset/Mein Preset"));
    EXPECT_EQ (juce::JSON::parse (CloudSync::stateFile())["account"].toString(), "ina@example.com");
}

// A list that does not read is no empty cloud: nothing synced before is deleted here.
TEST_F (Cloud, AMalformedListChangesNothing)
{
    ASSERT_EQ (state->saveUserPreset ("Mein Preset", ""), "");
    runSync();
    ASSERT_TRUE (cloud.has ("preset/Mein Preset"));

    // A body cut short, one without items, items as an object, a top-level array, and items nested
    // 100000 deep. Each must end the run with the invalid-response status and delete nothing on
    // either side.
    for (const std::string body : { std::string ("{\"items\": "), std::string ("{}"), std::string ("{\"items\": {}}"),
                                    std::string ("[]"), "{\"items\": " + std::string (100000, '[') + "}" })
    {
        cloud.listBody = body;
        const auto status = runSync();
        EXPECT_EQ (status, juce::String::fromUTF8 ("Abgleich fehlgeschlagen: Ungültige Antwort des Servers.")) << body.substr (0, 40);
        EXPECT_TRUE (presetFile ("Mein Preset").existsAsFile()) << body.substr (0, 40);
        EXPECT_TRUE (cloud.has ("preset/Mein Preset"));
    }
}

TEST_F (Cloud, ADownloadedProfileOfTheCurrentMicrophoneIsApplied)
{
    // Makes "USB Mic" the current input device, so only its profile should be applied to the
    // running state.
    state->userSettings().setValue ("inputDevice", "USB Mic");
    runSync();
    cloud.put ("profile/USB Mic", R"({"mic":"USB Mic","params":{"output.gainDb":5},"preset":"Aus der Cloud","modified":true})");
    cloud.put ("profile/Other Mic", R"({"mic":"Other Mic","params":{},"preset":"Anderes","modified":false})");
    // Counts paramsChanged calls, to show the downloaded profile reached listeners.
    struct Counter : AppState::Listener
    {
        int params = 0;
        void paramsChanged() override { ++params; }
    } listener;
    state->addListener (&listener);

    // Both profiles come down; only the current mic's sets the preset name and the gain.
    EXPECT_EQ (bracket (runSync()), "0 hochgeladen, 2 geladen)");
    EXPECT_EQ (state->presetName, "Aus der Cloud");
    EXPECT_FLOAT_EQ (state->params.output.gainDb, 5.0f);
    EXPECT_TRUE (state->userSettings().containsKey (profileKey ("Other Mic")));
    EXPECT_GT (listener.params, 0);
    state->removeListener (&listener);
    // The next run stores the profile as the running state has it (every parameter) and
    // sends that up once.
    EXPECT_EQ (bracket (runSync()), "1 hochgeladen, 0 geladen)");
    EXPECT_EQ (bracket (runSync()), "");
}

TEST_F (Cloud, NothingHappensAfterShutDownDuringARun)
{
    cloud.put ("preset/Fremd", presetData ("Fremd", 3));
    // The list reply is held for 300 ms; the sync is destroyed 50 ms in, while the list is still
    // pending.
    cloud.listDelayMs = 300;
    bool called = false;
    sync->syncNow ([&] (const juce::String&) { called = true; });
    runMessageLoopFor (50);
    sync.reset();
    runMessageLoopFor (400);
    flushMessageLoop();
    // After destruction the callback never runs, and neither the preset nor the state file is
    // written.
    EXPECT_FALSE (called);
    EXPECT_FALSE (presetFile ("Fremd").exists());
    EXPECT_FALSE (CloudSync::stateFile().exists());
}

// A run whose list the server holds (a poor line, a big library, a hung service): taking
// the backup down ends the run's request at once, and the run changes nothing after.
TEST_F (Cloud, QuittingDuringARunEndsItsRequestAtOnce)
{
    cloud.put ("preset/Fremd", presetData ("Fremd", 3));
    bool called = false;
    // The first callable gets the base address of a server chosen by the helper. It points the
    // server-address setting there, builds a new CloudSync and starts a run. The second callable
    // quits by destroying the sync.
    expectQuittingEndsTheRequest ([&] (const std::string& base)
    {
        state->userSettings().setValue (settingsKeys::serverUrl, juce::String (base));
        sync = std::make_unique<CloudSync> (*account, *state);
        sync->syncNow ([&] (const juce::String&) { called = true; });
    },
    [&] { sync.reset(); });
    flushMessageLoop();
    EXPECT_FALSE (called);
    // Like the test before, the run changes nothing after quitting.
    EXPECT_FALSE (CloudSync::stateFile().exists());
}

TEST_F (Cloud, ARunFollowsSwitchingTheBackupOn)
{
    // The profile update answers that cloud backup is on.
    server.server.Patch ("/api/v1/me", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 200, R"({"email":"ina@example.com","cloud_sync":true})");
    });
    // Signed out with a fresh sync, so the run must come from the login itself, not from an
    // earlier state.
    account->logout();
    sync.reset();
    sync = std::make_unique<CloudSync> (*account, *state);
    account->login ("ina@example.com", "pw", "", {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sync->getStatusText().startsWith ("Zuletzt"); }, 8000));
    // Switching the backup on leads to exactly one run.
    EXPECT_EQ (server.requestsTo ("/api/v1/sync").size(), 1u);
}

// Sanitising is cut, then trim: a result sanitises to itself, so no device uploads a
// name that every other one refuses.
TEST (CloudItems, SanitisedNamesAreTheirOwnSanitisedNames)
{
    // 119 x, a blank, then y: 121 characters with the blank at position 120. Cutting to 120 leaves
    // a trailing blank, which trimming removes, giving 119 x. Trimming first and then cutting
    // would keep the blank.
    const auto blankAt120 = juce::String::repeatedString ("x", 119) + " y";
    const juce::String names[] = {
        blankAt120,
        juce::String::repeatedString (" ", 130) + "z",
        juce::String::repeatedString ("ab ", 60),
        juce::String::fromUTF8 ("Natural\xe2\x80\xae Studio"),
        juce::String::fromUTF8 ("A\x0f" "B\tC\r\nD\xc2\x85" "E\xe2\x81\xa6"),
        " a/b\\c ",
        juce::String::fromUTF8 ("A\xCD\xCD" "B"),
    };
    // For each name, sanitising twice gives the same result as once. The result has at most 120
    // characters, no outer blanks and no character isUnsafeNameCharacter refuses.
    for (const auto& name : names)
    {
        const auto once = account::sanitizeItemName (name);
        EXPECT_EQ (account::sanitizeItemName (once), once) << name;
        EXPECT_LE (once.length(), 120);
        EXPECT_EQ (once, once.trim());
        for (auto p = once.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_FALSE (isUnsafeNameCharacter (*p)) << name;
    }
    EXPECT_EQ (account::sanitizeItemName (blankAt120), juce::String::repeatedString ("x", 119));
    EXPECT_EQ (account::sanitizeItemName (juce::String::fromUTF8 ("Natural\xe2\x80\xae Studio")), "Natural Studio");
    EXPECT_EQ (account::sanitizeItemName (juce::String::fromUTF8 ("A\xCD\xCD" "B")), "AB");
}

TEST_F (Cloud, PresetNamesTravelCleanAndStayInTheFolder)
{
    // A leading tilde is no reason to refuse a name; it travels unchanged.
    ASSERT_EQ (state->saveUserPreset ("~Abends", ""), "");
    // 119 x plus " y" uploads as 119 x, cut and then trimmed as at 562.
    ASSERT_EQ (state->saveUserPreset (juce::String::repeatedString ("x", 119) + " y", ""), "");
    // The inner name holds JSON escapes for a reordering mark and a CR LF; the preset is stored
    // with them cleaned out.
    cloud.put ("preset/Natural Studio", presetData ("Natural\\u202e Studio\\r\\n", 3));

    const auto status = runSync();
    EXPECT_FALSE (status.contains (juce::String::fromUTF8 ("übersprungen"))) << status;
    EXPECT_TRUE (cloud.has ("preset/~Abends"));
    EXPECT_TRUE (cloud.has ("preset/" + std::string (119, 'x')));

    // the cloud's preset is stored with its name cleaned, in the presets folder
    EXPECT_EQ (juce::JSON::parse (presetFile ("Natural Studio"))["name"].toString(), "Natural Studio");
    for (const auto& file : homeFolder().findChildFiles (juce::File::findFiles, true, "*.tvpreset"))
        EXPECT_EQ (file.getParentDirectory(), presetsFolder()) << file.getFullPathName();

    // nothing travels again on the next run
    const auto second = runSync();
    EXPECT_FALSE (second.contains (juce::String::fromUTF8 ("übersprungen"))) << second;
}

// A preset item may leave out its "name" member: the item's name is the preset's name,
// so it is stored with it, listed under it and kept in the cloud on the next run.
TEST_F (Cloud, APresetWithoutANameMemberIsStoredUnderItsItemName)
{
    // A valid preset item with no "name" member.
    cloud.put ("preset/Ohne Namen", R"({"format":"TamsovoxPro-Preset","version":1,"params":{"output.gainDb":2}})");

    const auto first = runSync();
    // The preset is the one load; the two uploads are the settings and the rules.
    EXPECT_EQ (bracket (first), "2 hochgeladen, 1 geladen)") << first;   // up: the settings and the rules
    const auto stored = juce::JSON::parse (presetFile ("Ohne Namen"));
    EXPECT_EQ (stored["name"], juce::var ("Ohne Namen"));
    juce::StringArray names;
    for (const auto& p : loadPresets())
        if (! p.isFactory)
            names.add (p.name);
    // The stored file is listed as the only non-factory preset, under the item's name.
    EXPECT_EQ (names, juce::StringArray { "Ohne Namen" });

    const auto second = runSync();
    // The stored file matches the item, so the second run neither deletes it in the cloud nor
    // sends anything.
    EXPECT_TRUE (cloud.has ("preset/Ohne Namen")) << "never taken for deleted here";
    EXPECT_TRUE (presetFile ("Ohne Namen").existsAsFile());
    EXPECT_EQ (bracket (second), "") << second;
}

TEST (CloudItems, NamesHashesAndChecks)
{
    // Outer blanks are trimmed, slash and backslash become '-', and tab and CR LF are dropped:
    // "a-b-cde".
    EXPECT_EQ (account::sanitizeItemName (" a/b\\c\td\r\ne "), "a-b-cde");
    EXPECT_EQ (account::sanitizeItemName (juce::String::repeatedString ("x", 200)).length(), 120);
    // The hash text has 64 characters.
    EXPECT_EQ (account::hashJsonText (juce::JSON::parse ("{\"a\":1,\"b\":[true,\"\xc3\xa4\"]}")).length(), 64);
    // Member order changes the hash, so equal objects written in another order count as different
    // content.
    EXPECT_NE (account::hashJsonText (juce::JSON::parse ("{\"a\":1,\"b\":2}")),
               account::hashJsonText (juce::JSON::parse ("{\"b\":2,\"a\":1}")));

    // Settings take only the name "main"; uiMode must be an integer from 0 to 2 and monitorVolume
    // a number up to 1, and "{}" passes. Rules must be objects, and a profile's "mic" must equal
    // its item name. A preset needs the right format and "params"; its item name must be its own
    // sanitised form. Unknown kinds and non-objects fail.
    struct Case { const char* kind; const char* name; const char* json; bool valid; };
    const Case cases[] = {
        { "settings", "main", R"({"uiMode":2,"monitorVolume":1,"monitorProcessed":true,"closeToTray":false})", true },
        { "settings", "main", "{}", true },
        { "settings", "main", R"({"uiMode":3})", false },
        { "settings", "main", R"({"uiMode":-1})", false },
        { "settings", "main", R"({"uiMode":1.5})", false },
        { "settings", "main", R"({"monitorVolume":1.01})", false },
        { "settings", "main", R"({"monitorVolume":"0.5"})", false },
        { "settings", "other", "{}", false },
        { "app_rules", "main", R"({"rules":[{"process":"obs"}],"autoSwitch":true})", true },
        { "app_rules", "main", R"({"rules":[1]})", false },
        { "profile", "Mic", R"({"mic":"Mic","noiseProfile":""})", true },
        { "profile", "Mic", "{\"mic\":\"Mic\"}", true },
        { "profile", "Mic", R"({"mic":"Mic2"})", false },
        { "profile", "Mic", R"({"mic":"Mic","noiseRate":"x"})", false },
        { "preset", "P", R"({"format":"TamsovoxPro-Preset","name":"P","params":{}})", true },
        { "preset", "P", R"({"format":"Other","name":"P","params":{}})", false },
        { "preset", "P", R"({"format":"TamsovoxPro-Preset","name":"P"})", false },
        { "preset", "a/b", R"({"format":"TamsovoxPro-Preset","params":{}})", false },
        { "other", "main", "{}", false },
        { "settings", "main", "[]", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (account::isValidCloudItem (c.kind, c.name, juce::JSON::parse (juce::String::fromUTF8 (c.json))), c.valid)
            << c.kind << " " << c.json;

    juce::StringArray bins;
    // 257 values 0, 0.5, … 128 make a valid profile text.
    for (int i = 0; i < 257; ++i)
        bins.add (juce::String (i * 0.5));
    EXPECT_TRUE (account::isValidNoiseProfileText (bins.joinIntoString (",")));
    // A trailing comma is still accepted.
    EXPECT_TRUE (account::isValidNoiseProfileText (bins.joinIntoString (",") + ","));
    // Starting the join at index 1 leaves 256 values, one too few.
    EXPECT_FALSE (account::isValidNoiseProfileText (bins.joinIntoString (",", 1)));           // 256 bins
    // The same slot is then set to an infinite, a negative and a very large value, and each makes
    // the text invalid.
    bins.set (10, "inf");
    EXPECT_FALSE (account::isValidNoiseProfileText (bins.joinIntoString (",")));
    bins.set (10, "-1");
    EXPECT_FALSE (account::isValidNoiseProfileText (bins.joinIntoString (",")));
    bins.set (10, "1e12");
    EXPECT_FALSE (account::isValidNoiseProfileText (bins.joinIntoString (",")));
}

// Item names of the presets: one each, the same from run to run whatever the order the
// folder lists them in, and the one an item was synced as stays with its file.
TEST (CloudItems, EveryPresetHasAnItemNameOfItsOwn)
{
    using account::PresetIdentity;
    const auto x119 = juce::String::repeatedString ("x", 119);
    // presets gives each preset's file name, preset name and the value matched against the state's
    // "h". names is the expected item name per preset, in the order the presets are given.
    struct Case
    {
        const char* what;
        std::vector<PresetIdentity> presets;
        const char* state;
        std::vector<juce::String> names;
    };
    // Clashes get " (n)" in listing order, unless the state ties a name to a file through "f", or,
    // without "f", to a preset through "h". A preset already called like a numbered name keeps it,
    // and numbers the state still holds are skipped. A 120-character name is cut to 116 so " (2)"
    // fits. A state item with an unacceptable name, or a state that does not parse as an object,
    // counts as no state.
    const Case cases[] {
        { "a clash: the first listed keeps the name",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" } }, "{}", { "Abend", "Abend (2)" } },
        { "the state decides, not the listing",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" } },
          R"j({"preset/Abend (2)":{"v":1,"h":"old","f":"a.tvpreset"},"preset/Abend":{"v":1,"h":"h2","f":"b.tvpreset"}})j",
          { "Abend (2)", "Abend" } },
        { "a state from before files were named: the item goes to the preset holding what was synced",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" } }, R"({"preset/Abend":{"v":4,"h":"h2"}})",
          { "Abend (2)", "Abend" } },
        { "a preset called like a numbered item keeps its own name",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" }, { "c.tvpreset", "Abend (2)", "h3" } }, "{}",
          { "Abend", "Abend (3)", "Abend (2)" } },
        { "numbers past the items the state still knows",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" } },
          R"j({"preset/Abend (2)":{"v":2,"h":"gone","f":"weg.tvpreset"}})j", { "Abend", "Abend (3)" } },
        { "long names are cut to make room for the number",
          { { "a.tvpreset", x119 + "A", "h1" }, { "b.tvpreset", x119 + "A", "h2" } }, "{}",
          { x119 + "A", juce::String::repeatedString ("x", 116) + " (2)" } },
        { "a file another preset took over is a new item",
          { { "a.tvpreset", "Neu", "h9" } }, R"({"preset/Alt":{"v":3,"h":"h1","f":"a.tvpreset"}})", { "Neu" } },
        { "a file that still holds what was synced keeps its item whatever it is called",
          { { "a.tvpreset", "Neu", "h1" } }, R"({"preset/Alt":{"v":3,"h":"h1","f":"a.tvpreset"}})", { "Alt" } },
        { "an item in the state whose name the cloud would not take is no item",
          { { "a.tvpreset", "Abend", "h1" } }, "{\"preset/Ab\\u0001end\":{\"v\":1,\"h\":\"h1\",\"f\":\"a.tvpreset\"}}", { "Abend" } },
        { "a state that does not read names as if there were none",
          { { "a.tvpreset", "Abend", "h1" }, { "b.tvpreset", "Abend", "h2" } }, "[1, 2]", { "Abend", "Abend (2)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The state is given already parsed, as the sync would read it from the state file.
        EXPECT_EQ (account::presetItemNames (c.presets, juce::JSON::parse (c.state)), c.names);
        // Every name handed out must be its own sanitised form, so the cloud accepts it unchanged.
        for (const auto& name : c.names)
            EXPECT_EQ (account::sanitizeItemName (name), name);
    }
}

} // namespace
} // namespace tvp::test
