// Presets of colliding names through every path that writes one: saving, importing,
// share codes, backup and restore, and cloud runs between two machines that share one
// cloud. Every preset the test makes carries a token of its own as its description, so
// that the test can follow each one whatever it comes to be called.
#include "FakeCloud.h"
#include "app/TempHome.h"
#include "support/MessageLoop.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/JsonFile.h"
#include "app/PresetFiles.h"
#include "app/SettingsKeys.h"
#include "app/ShareCode.h"
#include "online/CloudSync.h"
#include "engine/params/FactoryPresets.h"

#include <map>
#include <random>
#include <set>

namespace tvp::test
{
namespace
{

using account::AccountManager;
using account::CloudSync;

using Tokens = std::multiset<std::string>;

// Names that meet in one file name, one cloud item name, or one another's numbering.
const std::vector<juce::String>& collidingNames()
{
    static const std::vector<juce::String> names {
        "Stream: Abend", "Stream Abend", "Stream/Abend", "Stream-Abend", "Stream?Abend",
        "Mein Preset", "mein preset", "Mein Preset (2)", "Mein Preset 2", "Mein Preset2",
        juce::String::repeatedString ("x", 130) + "A", juce::String::repeatedString ("x", 130) + "B",
        "Preset", "Preset2", "~Abends", ".Abends",
    };
    return names;
}

// One machine: its own home, settings, account and cloud backup, on the shared server.
class Machine
{
public:
    Machine (const juce::File& folder, const std::string& serverBase) : config (folder)
    {
        config.createDirectory();
        const auto scope = use();
        state = std::make_unique<AppState> (nullptr);
        account = signedInAccount (*state, serverBase);
        sync = std::make_unique<CloudSync> (*account, *state);
    }

    ~Machine()
    {
        const auto scope = use();
        sync.reset();
        account.reset();
        state.reset();
    }

    // While it lives, the program's folders are this machine's.
    std::unique_ptr<ScopedEnv> use() const
    {
        return std::make_unique<ScopedEnv> ("XDG_CONFIG_HOME", config.getFullPathName().toStdString());
    }

    juce::String runSync()
    {
        const auto scope = use();
        juce::String status;
        bool done = false;
        sync->syncNow ([&] (const juce::String& text) { status = text; done = true; });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return done; }, 30000));
        return status;
    }

    std::vector<Preset> userPresets() const
    {
        const auto scope = use();
        std::vector<Preset> presets;
        for (const auto& p : loadPresets())
            if (! p.isFactory)
                presets.push_back (p);
        return presets;
    }

    Tokens tokens() const
    {
        Tokens all;
        for (const auto& p : userPresets())
            all.insert (p.description.toStdString());
        return all;
    }

    juce::File config;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AccountManager> account;
    std::unique_ptr<CloudSync> sync;
};

class PresetPaths : public TempHome
{
public:   // the steps are taken by member pointer from the tests' tables
    PresetPaths()
    {
        serveAccountWithCloudBackup (server.server);
        a = std::make_unique<Machine> (homeFolder().getChildFile ("a"), server.base());
        b = std::make_unique<Machine> (homeFolder().getChildFile ("b"), server.base());
    }

    ~PresetPaths() override
    {
        a.reset();
        b.reset();
    }

    std::string newToken() { return "#" + std::to_string (++lastToken); }

    // A preset file as another program or an export would hand it over.
    juce::File sourceFile (const juce::String& name, const std::string& token)
    {
        const auto file = homeFolder().getChildFile ("import").getNonexistentChildFile ("quelle", ".tvpreset", false);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeJsonFile (toJsonDocument (makePresetObject (name, token, defaultParamsWithEq())), file));
        return file;
    }

    void save (Machine& m, const juce::String& name, const std::string& token)
    {
        const auto scope = m.use();
        ASSERT_EQ (m.state->saveUserPreset (name, token), "");
    }

    void import (Machine& m, const juce::String& name, const std::string& token)
    {
        const auto source = sourceFile (name, token);
        const auto scope = m.use();
        ASSERT_EQ (importPresetFile (source), "");
    }

    void share (Machine& m, const juce::String& name, const std::string& token)
    {
        const auto scope = m.use();
        juce::String stored;
        ASSERT_EQ (importShareCode (makeShareCode ({ name, token, false, {}, defaultParamsWithEq() }), stored), "");
    }

    juce::File backup (Machine& m)
    {
        const auto file = homeFolder().getChildFile ("backups").getNonexistentChildFile ("sicherung", ".json", false);
        file.getParentDirectory().createDirectory();
        const auto scope = m.use();
        EXPECT_EQ (m.state->createBackup (file), "");
        return file;
    }

    juce::String restore (Machine& m, const juce::File& file)
    {
        const auto scope = m.use();
        return m.state->restoreBackup (file);
    }

    static juce::File folderOf (const Machine& m) { return m.config.getChildFile ("Tamsovox Pro").getChildFile ("Presets"); }

    // The preset files are lost (the folder stays, as the program made it).
    static void loseFiles (const Machine& m)
    {
        for (const auto& file : folderOf (m).findChildFiles (juce::File::findFiles, false, "*"))
            file.deleteFile();
    }

    std::unique_ptr<Machine> a, b;
    int lastToken = 0;

    TestServer server;
    FakeCloud cloud { server.server };
};

std::string describe (const Tokens& tokens)
{
    std::string text;
    for (const auto& t : tokens)
        text += t + " ";
    return text;
}

Tokens minus (const Tokens& from, const Tokens& take)
{
    Tokens rest = from;
    for (const auto& t : take)
        if (const auto found = rest.find (t); found != rest.end())
            rest.erase (found);
    return rest;
}

std::set<std::string> distinct (const Tokens& tokens) { return { tokens.begin(), tokens.end() }; }

// ---- the cases the fault showed in, one by one ------------------------------------------

TEST_F (PresetPaths, RestoreBringsBackEveryPresetWhateverItsName)
{
    struct Case
    {
        const char* what;
        juce::String first, second;
        void (PresetPaths::*makeSecond) (Machine&, const juce::String&, const std::string&);
    };
    const Case cases[] {
        { "a colon that the file name drops", "Stream: Abend", "Stream Abend", &PresetPaths::save },
        { "a slash that the file name drops", "Stream/Abend", "StreamAbend", &PresetPaths::save },
        { "two of one name, the second imported", "Mein Preset", "Mein Preset", &PresetPaths::import },
        { "equal in the first 128 characters", juce::String::repeatedString ("x", 130) + "A",
          juce::String::repeatedString ("x", 130) + "B", &PresetPaths::save },
        { "a leading dot that the file name drops", ".Abends", "Abends", &PresetPaths::save },
        { "a name like the numbered file of another", "Preset", "Preset2", &PresetPaths::import },
        { "a name the framework would read as a home folder", "~Abends", "~Abends", &PresetPaths::share },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        loseFiles (*a);
        save (*a, c.first, newToken());
        (this->*c.makeSecond) (*a, c.second, newToken());
        import (*a, c.first, newToken());   // an older copy of the first, kept beside it
        const auto before = a->tokens();
        ASSERT_EQ (before.size(), 3u);

        const auto file = backup (*a);
        loseFiles (*a);   // the preset files are lost
        EXPECT_EQ (restore (*a, file), "");
        EXPECT_EQ (a->tokens(), before);

        // Restoring onto the presets themselves changes nothing.
        EXPECT_EQ (restore (*a, file), "");
        EXPECT_EQ (a->tokens(), before);
    }
}

TEST_F (PresetPaths, RestoreNeverWritesOverAPresetOfAnotherName)
{
    save (*a, "Stream: Abend", "#alt");
    const auto file = backup (*a);
    loseFiles (*a);
    save (*a, "Stream Abend", "#hier");   // takes the file the other one had

    EXPECT_EQ (restore (*a, file), "");
    EXPECT_EQ (a->tokens(), (Tokens { "#alt", "#hier" }));
}

TEST_F (PresetPaths, CloudKeepsOneItemPerPresetAndEveryMachineGetsAll)
{
    save (*a, "Stream/Abend", "#1");
    save (*a, "Stream-Abend", "#2");
    save (*a, "Mein Preset", "#3");
    import (*a, "Mein Preset", "#4");
    save (*a, juce::String::repeatedString ("x", 130) + "A", "#5");
    save (*a, juce::String::repeatedString ("x", 130) + "B", "#6");

    const auto first = a->runSync();
    EXPECT_FALSE (first.contains ("nicht abgeglichen")) << first;
    EXPECT_EQ (first.fromFirstOccurrenceOf ("  (", false, false), "8 hochgeladen, 0 geladen)") << first;
    b->runSync();
    EXPECT_EQ (b->tokens(), a->tokens());

    // Runs of both that change nothing upload nothing.
    for (auto* m : { a.get(), b.get(), a.get() })
        EXPECT_FALSE (m->runSync().contains ("  (")) << "nothing moves once both are in step";

    // Deleting one of a pair on the other machine deletes only that one here.
    for (const auto& p : b->userPresets())
        if (p.description == "#2" || p.description == "#4")
        {
            const auto scope = b->use();
            ASSERT_TRUE (deleteUserPreset (p));
        }
    b->runSync();
    a->runSync();
    EXPECT_EQ (a->tokens(), (Tokens { "#1", "#3", "#5", "#6" }));
    b->runSync();
    EXPECT_EQ (b->tokens(), a->tokens());
}

TEST_F (PresetPaths, AStoreTheCloudRefusesIsToldAndNotCounted)
{
    save (*a, "Eins", "#1");
    a->runSync();

    // Another machine storing the same item at the same moment: this store is answered
    // 409 (a stale base).
    save (*a, "Eins", "#2");
    cloud.refuseNextStore ("preset/Eins");
    const auto refused = a->runSync();
    EXPECT_TRUE (refused.endsWith (juce::String::fromUTF8 (" – 1 Eintrag nicht abgeglichen"))) << refused;
    EXPECT_FALSE (refused.contains ("hochgeladen")) << refused;
    EXPECT_EQ (cloud.data ("preset/Eins")["description"], juce::var ("#1"));

    const auto next = a->runSync();
    EXPECT_TRUE (next.endsWith ("  (1 hochgeladen, 0 geladen)")) << next;
    EXPECT_EQ (cloud.data ("preset/Eins")["description"], juce::var ("#2"));
}

// ---- random sequences ------------------------------------------------------------------

// Drives random steps on two machines and checks after each that no preset was lost or
// silently replaced: a token leaves a machine only through what the user did to that
// very preset (deleting it, saving over its name, restoring a backup of its name) or
// through a cloud run that brings a newer state of its item, while another machine still
// holds it; and at the end both machines, brought in step, hold the same presets.
TEST_F (PresetPaths, RandomStepsLoseNoPreset)
{
    for (unsigned seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        const auto pick = [&random] (size_t count) { return (size_t) std::uniform_int_distribution<size_t> (0, count - 1) (random); };

        for (auto* m : { a.get(), b.get() })
        {
            loseFiles (*m);
            CloudSync::stateFile().deleteFile();
            const auto scope = m->use();
            CloudSync::stateFile().deleteFile();
        }
        cloud.clear();
        std::set<std::string> retired, made;
        std::map<Machine*, std::vector<std::pair<juce::File, std::vector<Preset>>>> backups;

        for (int step = 0; step < 25; ++step)
        {
            auto& m = pick (2) == 0 ? *a : *b;
            auto& other = &m == a.get() ? *b : *a;
            const auto before = m.tokens();
            const auto presets = m.userPresets();
            const auto name = collidingNames()[pick (collidingNames().size())];
            const auto token = newToken();
            std::string what;
            Tokens mayLeave;   // what the user's own step may take away
            const auto where = "step " + std::to_string (step) + " on " + (&m == a.get() ? "A" : "B") + ": ";
            SCOPED_TRACE (where + name.toStdString());

            switch (pick (8))
            {
                case 0:
                    what = "save " + name.toStdString();
                    for (const auto& p : presets)
                        if (p.name == name.trim())
                            mayLeave.insert (p.description.toStdString());
                    save (m, name, token);
                    break;
                case 1: what = "import " + name.toStdString(); import (m, name, token); break;
                case 2: what = "share code " + name.toStdString(); share (m, name, token); break;
                case 3:
                    what = "backup";
                    backups[&m].push_back ({ backup (m), presets });
                    break;
                case 4:
                {
                    if (backups[&m].empty())
                        continue;
                    what = "restore";
                    const auto& [file, saved] = backups[&m][pick (backups[&m].size())];
                    std::set<juce::String> names;
                    for (const auto& p : saved)
                        names.insert (p.name);
                    for (const auto& p : presets)
                        if (names.count (p.name) > 0)
                            mayLeave.insert (p.description.toStdString());
                    EXPECT_EQ (restore (m, file), "");
                    const auto restored = m.tokens();
                    for (const auto& p : saved)
                        EXPECT_GE (restored.count (p.description.toStdString()), 1u) << "restored: " << p.name;
                    break;
                }
                case 5:
                {
                    if (presets.empty())
                        continue;
                    const auto& p = presets[pick (presets.size())];
                    what = "delete " + p.name.toStdString();
                    mayLeave.insert (p.description.toStdString());
                    const auto scope = m.use();
                    ASSERT_TRUE (deleteUserPreset (p));
                    break;
                }
                default:
                    what = "cloud run";
                    m.runSync();
                    break;
            }
            SCOPED_TRACE (where + what);

            const auto after = m.tokens();
            const auto gone = minus (before, after);
            const bool sync = what == "cloud run";
            const auto elsewhere = other.tokens();
            for (const auto& t : gone)
            {
                if (sync)
                    EXPECT_TRUE (retired.count (t) > 0 || elsewhere.count (t) > 0) << t << " lost; before: " << describe (before) << "after: " << describe (after);
                else
                    EXPECT_TRUE (mayLeave.count (t) > 0) << t << " lost; before: " << describe (before) << "after: " << describe (after);
            }
            // A token the user's step took away is retired once no machine has it.
            for (const auto& t : distinct (gone))
                if (! sync && after.count (t) == 0)
                    retired.insert (t);

            // Nothing that was not taken away on purpose is gone from both machines.
            made.insert (after.begin(), after.end());
            for (const auto& t : made)
                EXPECT_TRUE (retired.count (t) > 0 || after.count (t) > 0 || elsewhere.count (t) > 0)
                    << t << " is on neither machine";
            if (::testing::Test::HasFailure())
                return;
        }

        // Brought in step (a conflict copy takes a round to travel), both hold the same
        // presets, and further runs move nothing.
        for (int round = 0; round < 3; ++round)
        {
            a->runSync();
            b->runSync();
        }
        EXPECT_EQ (distinct (a->tokens()), distinct (b->tokens()));
        for (auto* m : { a.get(), b.get() })
        {
            const auto quiet = m->runSync();
            EXPECT_FALSE (quiet.contains ("  (")) << quiet;
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
} // namespace tvp::test
