/*
 * Tests the per-program rules that switch the chain to a named preset while a matching program
 * runs. It covers the rules' one-line JSON form, how stored text is read back, and the switch
 * itself on a fake platform. A rule is checked at every third timer tick, the first usable enabled
 * rule wins, input gain, channel and macros are kept, and the user's own state is remembered and
 * comes back when the program ends or switching is turned off. The fixture attaches a listener
 * tagged "a" to the shared log, assigning through `running` sets the programs the fake list
 * reports, and `tick` drives the state's timer by hand.
 */
#include "FakePlatform.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/ParamsJson.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"
#include "engine/params/NormaliseParams.h"

#include <filesystem>

#include <unistd.h>

namespace tvp
{
namespace
{

using test::LoggingListener;

// Finds a factory preset by its exact name. An unknown name fails the test and returns default
// parameters, so the calling test can still run its comparisons.
ChainParams factoryParams (const char* name)
{
    for (const auto& preset : factoryPresets())
        if (preset.name == name)
            return preset.params;
    ADD_FAILURE() << name;
    return {};
}

// ---- the stored form ----------------------------------------------------------------------

TEST (AppRulesText, StoredTrimmedAndLowerCasedOnOneLine)
{
    // Each triple is {enabled, process, preset}. The expected text shows that only the process
    // name is trimmed and lower-cased ("Discord.EXE" becomes "discord.exe"), while the preset name
    // keeps its blanks.
    const auto rules = test::rulesOf ({
        { true, " Discord.EXE ", "Podcast Professional" },
        { false, "OBS", " Mein Preset " },
    });
    EXPECT_EQ (appRulesToJson (rules),
               "[{\"enabled\": true, \"process\": \"discord.exe\", \"preset\": \"Podcast Professional\"}, "
               "{\"enabled\": false, \"process\": \"obs\", \"preset\": \" Mein Preset \"}]");
    EXPECT_EQ (appRulesToJson ({}), "[]");
}

TEST (AppRulesText, ReadAsTheyStand)
{
    // Anything that is not a JSON array gives no rules: empty text, a lone object, and an array
    // nested 100000 deep, which must be rejected without crashing. Entries that are not objects
    // become value-initialised rules. A missing "enabled" reads as true, and so does the number 1.
    // Reading neither trims nor lower-cases, so " OBS " stays as it stands.
    struct Case { std::string text; std::vector<AppRule> expected; };
    const Case cases[] = {
        { "", {} },
        { "kaputt", {} },
        { R"({"enabled": true, "process": "obs", "preset": "x"})", {} },
        { "[" + std::string (100000, '[') + "]", {} },
        { "[]", {} },
        { R"([1, "obs", null])", { {}, {}, {} } },
        { R"([{"process": " OBS ", "preset": "Warm Voice"}])", { { true, " OBS ", "Warm Voice" } } },
        { R"([{"enabled": false, "process": "a"}, {"enabled": 1, "preset": "b"}])", { { false, "a", "" }, { true, "", "b" } } },
    };
    for (const auto& c : cases)
    {
        // The text goes through UTF-8 first. The result is copied into a std::vector so that
        // EXPECT_EQ can compare it with the expected list and print both.
        const auto rules = appRulesFromJson (juce::String::fromUTF8 (c.text.c_str()));
        EXPECT_EQ (std::vector<AppRule> (rules.begin(), rules.end()), c.expected) << c.text;
    }
}

TEST (AppRulesText, SuggestedProgramsAreLinuxExecutableNames)
{
    // Suggested names must already be trimmed and lower-case, because they are compared with
    // lower-cased process names. None may end in ".exe".
    const auto names = suggestedProcessNames();
    EXPECT_TRUE (names.contains ("discord"));
    EXPECT_TRUE (names.contains ("obs"));
    for (const auto& name : names)
    {
        EXPECT_EQ (name, name.trim().toLowerCase()) << "matched against lower-cased /proc names";
        EXPECT_FALSE (name.endsWith (".exe")) << name;
    }
    auto unique = names;
    // The check is case-sensitive (false), and the list must be unchanged by it, so each suggested
    // name appears only once.
    unique.removeDuplicates (false);
    EXPECT_EQ (unique, names);
}

// ---- switching ----------------------------------------------------------------------------

class AppRules : public test::FakePlatformFixture
{
protected:
    // Each test starts from a fresh fake state with the "a" listener attached, so every
    // notification the switch sends lands in `log`.
    void SetUp() override
    {
        makeFakeState();
        listener = std::make_unique<LoggingListener> (log, "a");
        state->addListener (listener.get());
    }
    void TearDown() override
    {
        // Some tests reset or replace `state`, so the listener is removed only when a state still
        // exists.
        if (state != nullptr)
            state->removeListener (listener.get());
    }

    // A user state that differs from every preset in every way a rule must respect.
    void makeUserState()
    {
        // The comp ratio belongs to the preset and is replaced by a rule. The input gain, channel
        // and macro warmth are what a rule must carry over.
        state->updateParams ([] (ChainParams& p) {
            p.input.gainDb = 6.0f;
            p.input.channel = 2;
            p.comp.ratio = 7.0f;
        });
        MacroParams macros;
        macros.warmth = 80.0f;
        state->setMacros (macros);
        // The log is cleared so that tests see only the notifications that the switch itself
        // sends.
        log.clear();
    }

    // The user's own state on "USB Mic", then "Warm Voice" in effect by the rule for a
    // running "discord"; returns the user's parameters.
    ChainParams userStateUnderRule()
    {
        // The device is chosen before the user's state is made, so the state is kept in the "USB
        // Mic" profile. The rule is saved before switching is turned on, so turning it on applies
        // the rule at once.
        addInput ("USB Mic");
        state->setInputDevice ("USB Mic");
        makeUserState();
        const auto own = state->params;
        *running = { "discord" };
        state->saveAppRules (test::rulesOf ({ { true, "discord", "Warm Voice" } }));
        state->setAppAutoSwitch (true);
        return own;
    }

    void writeUserPreset (const juce::String& name, const ChainParams& params)
    {
        // Writes the preset file straight into the preset folder. The ASSERT only ends this
        // helper, not the calling test.
        ASSERT_TRUE (writeJsonFile (toJsonDocument (makePresetObject (name, "", params)),
                                    presetFolder().getChildFile (name + ".tvpreset")));
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            state->timerCallback();
    }

    std::unique_ptr<LoggingListener> listener;
};

// Saving a rule while switching is off changes nothing. Turning switching on applies the rule
// immediately, without a tick: Warm Voice's parameters with the user's gain, channel and macros.
// It sends one notification and logs one line, and the live chain gets the macro-applied copy.
TEST_F (AppRules, RuleAppliesItsPresetAndTheUserStateComesBack)
{
    makeUserState();
    const auto before = state->params;
    *running = { "bash", "discord" };
    state->saveAppRules (test::rulesOf ({ { true, "discord", "Warm Voice" } }));
    EXPECT_EQ (state->presetName, "Natural Studio") << "switching is off";
    EXPECT_TRUE (logger.lines.isEmpty());

    state->setAppAutoSwitch (true);
    EXPECT_EQ (settings().getValue ("appAutoSwitch"), "1");
    auto expected = factoryParams ("Warm Voice");
    expected.input.gainDb = 6.0f;
    expected.input.channel = 2;
    expected.macros = before.macros;
    EXPECT_EQ (state->params, expected) << "input gain, channel and macros stay";
    EXPECT_EQ (state->presetName, "Warm Voice");
    EXPECT_FALSE (state->modified);
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "discord");
    EXPECT_TRUE (state->appRuleSwitch().hasSavedState());
    EXPECT_EQ (state->appRuleSwitch().savedState().params, before);
    EXPECT_EQ (publishedLive(), applyMacros (expected, expected.macros));
    EXPECT_EQ (log, std::vector<std::string> { "a params" });
    EXPECT_EQ (logger.lines, juce::StringArray { "Programm-Profil aktiv: discord -> Warm Voice" });

    // an edit while the rule is in effect is dropped with it; the input gain returns
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = -3.0f; p.gate.holdMs = 400.0f; });
    // The log and the dirty flag are reset so the checks below see only what switching off does.
    log.clear();
    state->dirty = false;

    // Switching off restores the remembered state exactly, so the edit of gain and hold made under
    // the rule is lost. The state is modified, because makeUserState changed it, and dirty, and it
    // is published to both chains with one notification.
    state->setAppAutoSwitch (false);
    EXPECT_EQ (state->params, before);
    EXPECT_EQ (state->presetName, "Natural Studio");
    EXPECT_TRUE (state->modified);
    EXPECT_TRUE (state->dirty);
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "");
    EXPECT_FALSE (state->appRuleSwitch().hasSavedState());
    EXPECT_EQ (publishedLive(), state->effectiveParams());
    EXPECT_EQ (publishedAb(), state->effectiveParams());
    EXPECT_EQ (log, std::vector<std::string> { "a params" });
    EXPECT_EQ (logger.lines[1], "Programm-Profil beendet: discord");
}

// The flag is written straight into the settings, so nothing happens until the timer checks. Ticks
// 1 and 2 leave the preset alone and tick 3 applies it. After the program ends, ticks 4 and 5
// change nothing and tick 6 brings the user's state back.
TEST_F (AppRules, CheckedAtEveryThirdTickUntilTheProgramEnds)
{
    state->saveAppRules (test::rulesOf ({ { true, "obs", "Streaming Studio" } }));
    settings().setValue ("appAutoSwitch", true);
    *running = { "obs" };

    tick (2);
    EXPECT_EQ (state->presetName, "Natural Studio");
    tick();
    EXPECT_EQ (state->presetName, "Streaming Studio");

    *running = { "bash" };
    tick (2);
    EXPECT_EQ (state->presetName, "Streaming Studio");
    tick();
    EXPECT_EQ (state->presetName, "Natural Studio");
    EXPECT_EQ (logger.lines, juce::StringArray ({ "Programm-Profil aktiv: obs -> Streaming Studio",
                                                  "Programm-Profil beendet: obs" }));
}

TEST_F (AppRules, FirstEnabledRuleWinsAndTheFirstRememberedStateStays)
{
    makeUserState();
    const auto before = state->params;
    *running = { "discord", "obs", "steam" };
    state->setAppAutoSwitch (true);

    // The first three rules are unusable: one is disabled, one has no preset and one has no
    // process. So the first usable rule is discord's (index 3), even though obs also runs.
    auto rules = test::rulesOf ({
        { false, "steam", "Gaming Pro" },
        { true, "obs", "" },
        { true, "", "Radio Host" },
        { true, "discord", "Warm Voice" },
        { true, "obs", "Streaming Studio" },
    });
    state->saveAppRules (rules);
    EXPECT_EQ (state->presetName, "Warm Voice");

    // Disabling the discord rule moves straight to obs's preset without an end line for discord.
    // The remembered state is still the user's own, not Warm Voice's.
    rules.getReference (3).enabled = false;
    state->saveAppRules (rules);
    EXPECT_EQ (state->presetName, "Streaming Studio");
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "obs");
    EXPECT_EQ (state->appRuleSwitch().savedState().params, before) << "not the first rule's preset";

    *running = {};
    // With nothing running, the third tick ends the rule and restores the user's parameters.
    tick (3);
    EXPECT_EQ (state->params, before);
    EXPECT_EQ (logger.lines, juce::StringArray ({ "Programm-Profil aktiv: discord -> Warm Voice",
                                                  "Programm-Profil aktiv: obs -> Streaming Studio",
                                                  "Programm-Profil beendet: obs" }));
}

TEST_F (AppRules, ProgramNamesMatchAsStoredLowerCased)
{
    *running = { "discord.exe", "obs" };
    // The flag and the rule texts are written straight into the settings, so none of the trimming
    // and lower-casing done at save time applies. Each case calls checkAppRules directly for an
    // immediate result.
    settings().setValue ("appAutoSwitch", true);

    struct Case { const char* settingsText; bool matches; };
    // Matching lower-cases the stored name but neither trims it nor matches part of a name.
    // "Discord.EXE" matches "discord.exe", while " obs ", "disc" and "discord.exe.old" do not.
    const Case cases[] = {
        { R"([{"process": "Discord.EXE", "preset": "Warm Voice"}])", true },   // "enabled" missing: on
        { R"([{"process": " obs ", "preset": "Warm Voice"}])", false },        // blanks only go when saved
        { R"([{"enabled": true, "process": "disc", "preset": "Warm Voice"}])", false },
        { R"([{"enabled": true, "process": "discord.exe.old", "preset": "Warm Voice"}])", false },
    };
    for (const auto& c : cases)
    {
        settings().setValue ("appRules", c.settingsText);
        state->checkAppRules();
        EXPECT_EQ (state->presetName == "Warm Voice", c.matches) << c.settingsText;
        // An empty rule list after each case brings Natural Studio back, so no case starts under
        // the previous one's rule.
        settings().setValue ("appRules", "[]");
        state->checkAppRules();
        EXPECT_EQ (state->presetName, "Natural Studio");
    }

    // Saving trims and lower-cases " OBS ", and with switching on the rule takes effect at once.
    state->saveAppRules (test::rulesOf ({ { true, " OBS ", "Warm Voice" } }));
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "obs") << "saving trimmed and lower-cased the name";
}

// A rule whose preset does not exist does nothing: no switch, no log line and no notification. It
// stays waiting until a later check finds the preset.
TEST_F (AppRules, MissingPresetWaitsUntilItExists)
{
    *running = { "zoom" };
    state->saveAppRules (test::rulesOf ({ { true, "zoom", "Meeting" } }));
    state->setAppAutoSwitch (true);
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "");
    EXPECT_EQ (state->presetName, "Natural Studio");
    EXPECT_TRUE (logger.lines.isEmpty());
    EXPECT_TRUE (log.empty());

    auto meeting = defaultParamsWithEq();
    meeting.comp.ratio = 3.5f;
    // Once the user preset file exists, the next check three ticks later applies it.
    writeUserPreset ("Meeting", meeting);
    tick (3);
    EXPECT_EQ (state->presetName, "Meeting");
    EXPECT_EQ (state->params.comp.ratio, 3.5f);
}

// The user file "Radio Host" carries a ratio of 11, but the factory preset of that name is the one
// that applies.
TEST_F (AppRules, FactoryPresetWinsOverAUserPresetOfTheSameName)
{
    auto impostor = defaultParamsWithEq();
    impostor.comp.ratio = 11.0f;
    writeUserPreset ("Radio Host", impostor);
    *running = { "obs" };
    state->saveAppRules (test::rulesOf ({ { true, "obs", "Radio Host" } }));
    state->setAppAutoSwitch (true);
    auto expected = factoryParams ("Radio Host");
    expected.input = state->params.input;
    expected.macros = state->params.macros;
    EXPECT_EQ (state->params, expected);
}

// While the rule runs, the dirty rule preset is stored by a tick. Destroying the state must still
// store the user's own state and not the rule's, both as "state" and in the "USB Mic" profile.
TEST_F (AppRules, QuittingDuringARuleStoresTheUserState)
{
    const auto before = userStateUnderRule();
    ASSERT_EQ (state->presetName, "Warm Voice");
    tick();   // the rule's preset is dirty and reaches "state" while it runs

    state.reset();
    *running = {};
    auto& next = makeFakeState();
    EXPECT_EQ (next.params, before);
    EXPECT_EQ (next.presetName, "Natural Studio");
    EXPECT_TRUE (next.modified);

    const auto profile = juce::JSON::parse (next.userSettings().getValue (profileKey ("USB Mic")));
    EXPECT_EQ (paramsFromJson (profile["params"]), before);
    EXPECT_EQ (profile["preset"].toString(), "Natural Studio");
}

// Quitting saves everything before the services go: on disk at once, with the user's own
// state, while the rule's preset keeps running until the end.
TEST_F (AppRules, SavingAllDuringARuleWritesTheUserStateAndLeavesTheRuleRunning)
{
    const auto before = userStateUnderRule();
    ASSERT_EQ (state->presetName, "Warm Voice");
    const auto ruleParams = state->params;

    // saveAll leaves the rule's preset running in the model.
    state->saveAll();
    EXPECT_EQ (state->presetName, "Warm Voice");
    EXPECT_EQ (state->params, ruleParams);

    // A fresh PropertiesFile opened on the same file shows what actually reached disk, not only
    // what the store holds in memory.
    juce::PropertiesFile::Options options;
    const juce::PropertiesFile onDisk (state->userSettings().getFile(), options);
    const auto stored = juce::JSON::parse (onDisk.getValue (settingsKeys::state));
    EXPECT_EQ (paramsFromJson (stored["params"]), before);
    EXPECT_EQ (stored["preset"].toString(), "Natural Studio");
    const auto profile = juce::JSON::parse (onDisk.getValue (profileKey ("USB Mic")));
    EXPECT_EQ (paramsFromJson (profile["params"]), before);
}

// A program picked from the menu of running programs, as the desktop lists them (a
// fake /proc), stored and matched on the next run. Its executable's name ends in a
// blank or holds bytes that are no UTF-8.
TEST_F (AppRules, AProgramPickedFromTheRunningListFiresOnTheNextRun)
{
    // A fake /proc holds one process directory, 4242, whose "exe" link points at the executable.
    // The second column is the name the program list is expected to show for that executable.
    test::TempDir proc;
    const std::pair<const char*, const char*> programs[] = {
        { "/usr/bin/OBS ", "obs" },
        { "/opt/game/Gam\xE9", "gam\xEF\xBF\xBD" },
    };
    for (const auto& [executable, shown] : programs)
    {
        std::filesystem::create_directories (proc.path() / "4242");
        // create_symlink fails if the link already exists, so the previous pass's link is removed
        // first. On the first pass there is nothing to remove.
        std::filesystem::remove (proc.path() / "4242" / "exe");
        std::filesystem::create_symlink (executable, proc.path() / "4242" / "exe");
        // Builds a state that reads programs from the fake /proc. The old state is destroyed
        // first, so it stores its settings before the new one reads them.
        const auto makeState = [&]
        {
            state.reset();
            state = std::make_unique<AppState> (engine.get(), std::make_unique<ProcfsProcessList> (proc.path()),
                                                std::make_unique<test::FakeDefaultSource> (soundServer));
        };

        // the menu's entries, made text as the desktop access makes them
        juce::StringArray offered;
        // The fake entries were created by this test process, so its own uid is the owner that
        // lists them.
        for (const auto& name : listUserPrograms (proc.path(), static_cast<unsigned> (::getuid()), {}))
            offered.add (juce::String::fromUTF8 (name.c_str()));
        ASSERT_EQ (offered.size(), 1) << executable;
        EXPECT_EQ (offered[0], juce::String::fromUTF8 (shown)) << executable;

        makeState();
        state->saveAppRules (test::rulesOf ({ { true, offered[0], "Warm Voice" } }));
        state->setAppAutoSwitch (true);
        EXPECT_EQ (state->presetName, "Warm Voice") << executable;
        // Switching off restores the user's state. The flag is then set straight in the settings,
        // so the next run starts with switching on.
        state->setAppAutoSwitch (false);
        state->userSettings().setValue ("appAutoSwitch", true);

        makeState();   // the next run
        // The stored rule, read back on the next run, is exactly the offered text, and three ticks
        // later it matches the running program again.
        EXPECT_EQ (state->loadAppRules()[0].process, juce::String::fromUTF8 (shown)) << executable;
        tick (3);
        EXPECT_EQ (state->presetName, "Warm Voice") << executable;
        EXPECT_EQ (state->appRuleSwitch().activeProcess(), juce::String::fromUTF8 (shown)) << executable;
        EXPECT_EQ (state->runningProcessNames(), offered) << "the same text on every run";
    }
}

// Names from the fake list come back as juce strings read from UTF-8, so "Ärger" keeps its umlaut.
TEST_F (AppRules, RunningProcessNamesComeFromTheList)
{
    *running = { "bash", "\xc3\x84rger", "obs" };
    EXPECT_EQ (state->runningProcessNames(), juce::StringArray (juce::Array<juce::String> { "bash", juce::String::fromUTF8 ("Ärger"), "obs" }));
}

} // namespace
} // namespace tvp
