/*
 * Tests AppState's model on a fixture that gives it a temporary home and an engine seeing only
 * virtual devices. It checks what the stored "state" setting holds and when it is written: at the
 * tick after a change, in the file a second later through the store's own timer, and at
 * destruction. It also checks how the modified and dirty flags follow each operation, and that
 * both engine chains get the macro-applied parameters before listeners are told. Further sections
 * cover listener order and removal during a notification, saving user presets, microphone
 * profiles, calibration and the user settings.
 */
#include "AppStateFixture.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/ParamsJson.h"
#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"
#include "engine/params/NormaliseParams.h"

namespace tvp
{
namespace
{

using test::LoggingListener;
using test::readBytes;

class AppStateModel : public test::AppStateFixture
{
protected:
    // The "state" setting as the file on disk holds it.
    juce::String stateInFile()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return juce::PropertiesFile (settingsFile(), options).getValue ("state", "<none>");
    }

    // Runs the settings store's own save timer, as its one-second delay would.
    void runStoreTimer() { ((juce::Timer&) settings()).timerCallback(); }
};

// A first start takes the first factory preset unchanged, has no noise data, creates the preset
// folder with its parents and runs a one-second timer.
TEST_F (AppStateModel, FreshStartIsNaturalStudioUnmodified)
{
    auto& s = makeState();
    EXPECT_EQ (s.presetName, "Natural Studio");
    EXPECT_EQ (s.params, factoryPresets().front().params);
    EXPECT_FALSE (s.modified);
    EXPECT_FALSE (s.dirty);
    EXPECT_EQ (s.noiseFloor, 0.0f);
    EXPECT_TRUE (s.noiseProfile.empty());
    EXPECT_TRUE (presetFolder().isDirectory()) << "the presets folder is created with its parents";
    EXPECT_TRUE (s.isTimerRunning());
    EXPECT_EQ (s.getTimerInterval(), 1000);
}

TEST_F (AppStateModel, StateIsStoredAtTheTickAfterAChangeAndTheFileASecondLater)
{
    auto& s = makeState();
    // A tick with no change writes nothing.
    s.timerCallback();
    EXPECT_FALSE (settings().containsKey ("state")) << "nothing changed, nothing written";

    s.updateParams ([] (ChainParams& p) { p.comp.ratio = 5.0f; });
    EXPECT_FALSE (settings().containsKey ("state")) << "not before the tick";

    // The tick stores params, preset and modified and clears dirty. The store only writes the file
    // at its own timer.
    s.timerCallback();
    EXPECT_FALSE (s.dirty);
    const auto stored = juce::JSON::parse (settings().getValue ("state"));
    EXPECT_EQ (paramsFromJson (stored["params"]).comp.ratio, 5.0f);
    EXPECT_EQ (stored["preset"].toString(), "Natural Studio");
    EXPECT_TRUE ((bool) stored["modified"]);
    EXPECT_FALSE (settingsFile().existsAsFile()) << "the store waits its second";

    // Running the store's timer stands in for its one-second delay, after which the file holds the
    // same XML text as the store.
    runStoreTimer();
    EXPECT_EQ (stateInFile(), settings().getValue ("state"));
    EXPECT_EQ (settingsFile().getParentDirectory(), dataFolder());
    EXPECT_TRUE (readBytes (settingsFile()).find ("<PROPERTIES>") != std::string::npos) << "XML";
}

// The state text must be one line with the members in the order params, preset, modified.
TEST_F (AppStateModel, StateIsOneLineWithMembersInOrder)
{
    auto& s = makeState();
    s.saveState();
    const auto text = settings().getValue ("state").toStdString();
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    const auto params = text.find ("\"params\":"), preset = text.find ("\"preset\":"), modified = text.find ("\"modified\":");
    EXPECT_LT (params, preset);
    EXPECT_LT (preset, modified);
    // find returns npos, the largest value, for a missing member, so the two orderings would still
    // pass without "modified". Only this check proves that it exists.
    EXPECT_NE (modified, std::string::npos);
}

// Destroying the state right after a change stores it without a tick. The non-ASCII preset name
// survives the round trip, and the next state starts with the change stored, so it is not dirty.
TEST_F (AppStateModel, QuittingRightAfterAChangeStoresIt)
{
    makeState().updateParams ([] (ChainParams& p) { p.output.gainDb = 3.5f; });
    state->presetName = juce::String::fromUTF8 ("Stimme – warm");
    state.reset();

    EXPECT_NE (stateInFile(), "<none>") << "written at destruction without a tick";

    auto& s = makeState();
    EXPECT_EQ (s.params.output.gainDb, 3.5f);
    EXPECT_EQ (s.presetName, juce::String::fromUTF8 ("Stimme – warm"));
    EXPECT_TRUE (s.modified);
    EXPECT_FALSE (s.dirty);
}

TEST_F (AppStateModel, StoredStateEdgeCases)
{
    // A ratio of 99 is out of range, so the expected value is whatever normaliseParams clamps it
    // to.
    auto clamped = defaultParamsWithEq();
    clamped.comp.ratio = 99.0f;
    normaliseParams (clamped);

    struct Case { const char* stored; ChainParams params; const char* preset; bool modified; };
    // Text that is not a JSON object gives the first factory preset. An object starts from
    // defaultParamsWithEq, with members read one by one: params are normalised, a missing preset
    // becomes empty text, a number preset becomes its text, and unknown members and non-object
    // params are ignored.
    const Case cases[] = {
        { "", factoryPresets().front().params, "Natural Studio", false },
        { "not json", factoryPresets().front().params, "Natural Studio", false },
        { "[1, 2]", factoryPresets().front().params, "Natural Studio", false },
        { R"({"preset": "Nur Name"})", defaultParamsWithEq(), "Nur Name", false },
        { R"({"params": {"comp.ratio": 99}, "modified": true})", clamped, "", true },
        { R"({"params": [], "preset": 5, "bogus": 1})", defaultParamsWithEq(), "5", false },
    };
    for (const auto& c : cases)
    {
        {
            // The value is written through a separate store and saved, and the block closes that
            // store before the new AppState reads the file.
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            juce::PropertiesFile file (settingsFile(), options);
            file.setValue ("state", c.stored);
            ASSERT_TRUE (file.save());
        }
        state.reset();
        // The state is built without an engine.
        state = std::make_unique<AppState> (nullptr);
        EXPECT_EQ (state->params, c.params) << c.stored;
        EXPECT_EQ (state->presetName, c.preset) << c.stored;
        EXPECT_EQ (state->modified, c.modified) << c.stored;
        state.reset(); // stores its state again: the next case writes its own
    }
}

TEST_F (AppStateModel, RemovedKeysStayRemoved)
{
    makeState();
    settings().setValue ("appRules", "[1]");
    makeState();
    settings().removeValue ("appRules");
    EXPECT_EQ (settings().getValue ("appRules", "gone"), "gone");
}

// ---- the two flags ----------------------------------------------------------------------

TEST_F (AppStateModel, ModifiedAndDirtyFollowTheirTable)
{
    // The calibration is marked valid with default contents. The profile "Mic" is stored first so
    // that loadMicProfile has something to load.
    makeState();
    CalibrationResult calibration;
    calibration.ok = true;
    state->saveMicProfile ("Mic");  // a profile stored while not modified

    struct Case
    {
        const char* operation;
        std::function<void (AppState&)> run;
        bool modified;  // from a clean, unmodified start
        bool dirty;
    };
    // The modified column is the result from an unmodified start. Dirty is expected whatever the
    // start. Cases run in order on the same state, and only the two flags are reset between runs.
    const Case cases[] = {
        { "updateParams", [] (AppState& s) { s.updateParams ([] (ChainParams& p) { p.gate.holdMs = 100.0f; }); }, true, true },
        { "setMuted", [] (AppState& s) { s.setMuted (true); }, true, true },
        { "setMacros", [] (AppState& s) { MacroParams m; m.bass = 70.0f; s.setMacros (m); }, false, true },
        { "setParamsKeepInput", [] (AppState& s) { s.setParamsKeepInput (defaultParamsWithEq(), "X"); }, false, true },
        { "applyPreset", [] (AppState& s) { s.applyPreset (loadPresets()[2]); }, false, true },
        { "saveUserPreset", [] (AppState& s) { EXPECT_EQ (s.saveUserPreset ("Mine", ""), ""); }, false, true },
        { "applyCalibration", [&] (AppState& s) { s.applyCalibration (calibration); }, false, true },
        { "loadMicProfile", [] (AppState& s) { EXPECT_TRUE (s.loadMicProfile ("Mic")); }, false, false },
        { "timerCallback", [] (AppState& s) { s.timerCallback(); }, false, false },
    };
    for (const auto& c : cases)
    {
        for (const bool startModified : { false, true })
        {
            auto& s = *state;
            s.modified = startModified;
            s.dirty = false;
            c.run (s);

            // setMacros and timerCallback leave modified as it was. Every other operation sets it
            // to its column's value from either start.
            const bool keepsModified = std::string (c.operation) == "setMacros" || std::string (c.operation) == "timerCallback";
            EXPECT_EQ (s.modified, keepsModified ? startModified : c.modified) << c.operation << " from " << startModified;
            EXPECT_EQ (s.dirty, c.dirty) << c.operation << " from " << startModified;
        }
    }
}

// A tick clears dirty, writes the state and counts itself in tickCount.
TEST_F (AppStateModel, TickClearsDirtyAndWritesTheState)
{
    auto& s = makeState();
    s.setMacros ({});
    ASSERT_TRUE (s.dirty);
    s.timerCallback();
    EXPECT_FALSE (s.dirty);
    EXPECT_TRUE (settings().containsKey ("state"));
    EXPECT_EQ (s.tickCount, 1);
}

// ---- publication and listeners ------------------------------------------------------------

TEST_F (AppStateModel, EngineGetsTheMacroAppliedCopyInBothChainsBeforeListeners)
{
    auto& s = makeState();
    std::vector<ChainParams> seenByListener;
    LoggingListener listener (log, "a");
    // The listener reads the live chain while it is being notified, which proves the engine
    // already had the new parameters by then.
    listener.onParams = [&] { seenByListener.push_back (publishedLive()); };
    s.addListener (&listener);

    s.updateParams ([] (ChainParams& p) { p.comp.ratio = 4.0f; });
    auto expected = s.params;
    // Published parameters are normalised. With macros at their default of 50 they equal the
    // stored parameters, so normalising alone gives the expected value.
    normaliseParams (expected);
    EXPECT_EQ (publishedAb(), expected) << "macros at 50 change nothing";
    ASSERT_EQ (seenByListener.size(), 1u);
    EXPECT_EQ (seenByListener[0], expected) << "the engine had them when listeners heard of it";

    MacroParams macros;
    macros.warmth = 90.0f;
    macros.compression = 10.0f;
    // Macros are stored in params, while the engine gets applyMacros of them. Warmth at 90 changes
    // the enhancer, so base and effective parameters really differ.
    s.setMacros (macros);
    EXPECT_EQ (s.params.macros, macros);
    EXPECT_EQ (s.effectiveParams(), applyMacros (s.params, macros));
    EXPECT_NE (s.effectiveParams().enhancer, s.params.enhancer);
    EXPECT_EQ (seenByListener.back(), s.effectiveParams());
    EXPECT_EQ (publishedAb(), s.effectiveParams());
    s.removeListener (&listener);
}

// Building a state must not publish: pickUp reports nothing new in either chain.
TEST_F (AppStateModel, ConstructionPublishesNothing)
{
    makeState();
    EXPECT_FALSE (engine->liveParams.pickUp());
    EXPECT_FALSE (engine->abParams.pickUp());
}

TEST_F (AppStateModel, ListenersInOrderAndRemovalDuringANotification)
{
    auto& s = makeState();
    // b removes itself during its own call. c removes d before d's turn, so d is never called.
    // Adding a twice must not call it twice.
    LoggingListener a (log, "a"), b (log, "b"), c (log, "c"), d (log, "d");
    b.onParams = [&] { s.removeListener (&b); };   // leaves during its own call
    c.onParams = [&] { s.removeListener (&d); };   // removes one that has not been called yet
    for (auto* l : { &a, &b, &c, &d })
        s.addListener (l);
    s.addListener (&a); // already there

    s.setMuted (true);
    EXPECT_EQ (log, (std::vector<std::string> { "a params", "b params", "c params" }));

    log.clear();
    // setUiMode notifies listeners of the mode and setCloseToTray notifies nobody. Only a and c
    // are still registered.
    s.setUiMode (1);
    s.setCloseToTray (false);
    s.setMuted (false);
    EXPECT_EQ (log, (std::vector<std::string> { "a mode", "c mode", "a params", "c params" }));

    s.removeListener (&a);
    s.removeListener (&c);
    log.clear();
    s.setMuted (true);
    EXPECT_TRUE (log.empty());
}

// Muting is an edit and marks the state modified. Macros do not.
TEST_F (AppStateModel, MutingMarksModifiedAndMacrosDoNot)
{
    auto& s = makeState();
    s.setMuted (true);
    EXPECT_TRUE (s.params.input.mute);
    EXPECT_TRUE (s.modified);

    s.modified = false;
    MacroParams m;
    m.clarity = 20.0f;
    s.setMacros (m);
    EXPECT_FALSE (s.modified);
}

// Applying a preset keeps the input's gain, channel and mute and all macros, takes everything else
// from the preset, names it and clears modified.
TEST_F (AppStateModel, PresetsKeepInputGainChannelMuteAndMacros)
{
    auto& s = makeState();
    s.updateParams ([] (ChainParams& p)
    {
        p.input.gainDb = 6.0f;
        p.input.channel = 1;
        p.input.mute = true;
        p.macros.noise = 0.5f;
    });

    const auto preset = loadPresets()[4];
    s.applyPreset (preset);

    auto expected = preset.params;
    expected.input = { 6.0f, 1, true };
    expected.macros = s.params.macros;
    EXPECT_EQ (s.params.macros.noise, 0.5f);
    EXPECT_EQ (s.params, expected);
    EXPECT_EQ (s.presetName, preset.name);
    EXPECT_FALSE (s.modified);
    EXPECT_EQ (publishedLive(), s.effectiveParams());
}

// ---- user presets -------------------------------------------------------------------------

class UserPresets : public test::AppStateFixture
{
protected:
    // Each UserPresets test starts with a fresh state.
    void SetUp() override { makeState(); }
};

TEST_F (UserPresets, SaveRefusesEmptyAndFactoryNames)
{
    LoggingListener listener (log, "a");
    state->addListener (&listener);
    // An empty edit marks the state modified, so a refused save can be seen leaving that flag as
    // it was.
    state->updateParams ([] (ChainParams&) {});
    log.clear();

    struct Case { const char* name; const char* error; };
    // Empty or blank names are refused, and so are factory names compared after trimming and
    // regardless of case. A refusal changes nothing: no notification, no file, no rename.
    const Case cases[] = {
        { "", "Bitte einen Namen eingeben." },
        { " \t ", "Bitte einen Namen eingeben." },
        { "natural studio", "Werkspresets können nicht überschrieben werden – bitte einen anderen Namen wählen." },
        { "  GAMING PRO ", "Werkspresets können nicht überschrieben werden – bitte einen anderen Namen wählen." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (state->saveUserPreset (c.name, "d"), juce::String::fromUTF8 (c.error)) << c.name;

    EXPECT_TRUE (state->modified);
    EXPECT_EQ (state->presetName, "Natural Studio");
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray());
    state->removeListener (&listener);
}

TEST_F (UserPresets, SaveTrimsTheNameAndStoresTheBaseParameters)
{
    LoggingListener listener (log, "a");
    state->addListener (&listener);
    state->updateParams ([] (ChainParams& p) { p.macros.warmth = 80.0f; p.comp.ratio = 6.0f; });
    state->dirty = false;
    log.clear();

    // The name is trimmed but the description is not. The file holds the base parameters,
    // including the warmth macro, and not the macro-applied ones. Saving names the state, clears
    // modified and sets dirty with one notification.
    ASSERT_EQ (state->saveUserPreset ("  Abend  ", " frei "), "");
    const auto file = presetFolder().getChildFile ("Abend.tvpreset");
    const auto json = juce::JSON::parse (file);
    EXPECT_EQ (json["name"].toString(), "Abend");
    EXPECT_EQ (json["description"].toString(), " frei ") << "not trimmed";
    EXPECT_EQ (json["format"].toString(), "TamsovoxPro-Preset");
    EXPECT_EQ ((int) json["version"], 1);
    EXPECT_EQ (paramsFromJson (json["params"]), state->params) << "stored, not effective parameters";
    EXPECT_FALSE (test::hasLoneLineFeed (readBytes (file)));

    EXPECT_EQ (state->presetName, "Abend");
    EXPECT_FALSE (state->modified);
    EXPECT_TRUE (state->dirty);
    EXPECT_EQ (log, std::vector<std::string> { "a params" });
    state->removeListener (&listener);
}

TEST_F (UserPresets, SaveKeepsTheNameButNotPathCharactersInTheFileName)
{
    // The file name drops "/", ":" and "?", but the preset keeps its full name inside the file,
    // and that name is what the list shows.
    ASSERT_EQ (state->saveUserPreset ("Live/Show: Teil 2?", ""), "");
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray { "LiveShow Teil 2.tvpreset" });
    EXPECT_EQ (loadPresets().getLast().name, "Live/Show: Teil 2?");
}

TEST_F (UserPresets, SaveReplacesAUserPresetOfTheSameName)
{
    // Saving "Mine" twice replaces the first file, so the list grows by one preset only and holds
    // the second description and ratio.
    ASSERT_EQ (state->saveUserPreset ("Mine", "one"), "");
    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 7.0f; });
    ASSERT_EQ (state->saveUserPreset ("Mine", "two"), "");

    const auto list = loadPresets();
    ASSERT_EQ ((size_t) list.size(), factoryPresets().size() + 1);
    EXPECT_EQ (list.getLast().description, "two");
    EXPECT_EQ (list.getLast().params.comp.ratio, 7.0f);
}

// Names that differ only in characters a file name cannot hold share a file name; each
// keeps its own file, and saving a name again replaces only that name's file.
TEST_F (UserPresets, NamesSharingAFileNameKeepTheirOwnFiles)
{
    struct Step { const char* name; const char* description; const char* file; };
    // Colliding names get "2", "3" and so on after the base name, or "_2" when the base already
    // ends in a digit ("Take 1_2"). Saving a name again finds its own file by the name stored
    // inside it.
    const Step steps[] = {
        { "Talk Loud", "a", "Talk Loud.tvpreset" },
        { "Talk: Loud", "b", "Talk Loud2.tvpreset" },
        { "Talk/ Loud", "c", "Talk Loud3.tvpreset" },
        { "Talk: Loud", "b2", "Talk Loud2.tvpreset" },   // saved again: its own file
        { "Talk Loud", "a2", "Talk Loud.tvpreset" },
        { "Take 1", "t", "Take 1.tvpreset" },
        { "Take: 1", "u", "Take 1_2.tvpreset" },
    };
    for (const auto& step : steps)
    {
        ASSERT_EQ (state->saveUserPreset (step.name, step.description), "") << step.name;
        const auto json = juce::JSON::parse (presetFolder().getChildFile (step.file));
        EXPECT_EQ (json["name"].toString(), step.name) << step.file;
        EXPECT_EQ (json["description"].toString(), step.description) << step.file;
    }
    EXPECT_EQ (test::fileNamesIn (presetFolder()),
               (juce::StringArray { "Take 1.tvpreset", "Take 1_2.tvpreset",
                                    "Talk Loud.tvpreset", "Talk Loud2.tvpreset", "Talk Loud3.tvpreset" }));
}

TEST_F (UserPresets, SaveNeverReplacesAnUnreadableFile)
{
    const auto file = presetFolder().getChildFile ("Mine.tvpreset");
    // A file that cannot be parsed is never overwritten. Saving "Mine" goes to "Mine2" instead.
    test::writeBytes (file, "{\"name\": ");
    ASSERT_EQ (state->saveUserPreset ("Mine", ""), "");
    EXPECT_EQ (readBytes (file), "{\"name\": ");
    EXPECT_EQ (juce::JSON::parse (presetFolder().getChildFile ("Mine2.tvpreset"))["name"].toString(), "Mine");
}

TEST_F (UserPresets, FailedSaveKeepsTheOldFileAndTheModel)
{
    ASSERT_EQ (state->saveUserPreset ("Mine", "old"), "");
    const auto file = presetFolder().getChildFile ("Mine.tvpreset");
    const auto before = readBytes (file);

    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 7.0f; });
    state->presetName = "Davor";
    juce::String error;
    {
        // The limit of 512 bytes makes the write fail while it is in force. It is lifted at the
        // end of the block.
        const test::FileSizeLimit limit (512);
        error = state->saveUserPreset ("Mine", "new");
    }

    // The failure is reported with the file's path. The old file, the folder's contents, the
    // preset name and the modified flag are all left as they were.
    EXPECT_EQ (error, "Speichern fehlgeschlagen: " + file.getFullPathName());
    EXPECT_EQ (readBytes (file), before);
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray { "Mine.tvpreset" });
    EXPECT_EQ (state->presetName, "Davor");
    EXPECT_TRUE (state->modified);
}

// ---- microphone profiles ------------------------------------------------------------------

TEST_F (AppStateModel, ProfileHoldsTheWholeStateAsOneLine)
{
    // A profile is one line whose members come in a fixed order. The noise profile is stored as
    // comma-separated text, for example {1e-10, 0.5} becomes "1e-10,0.5".
    auto& s = makeState();
    s.updateParams ([] (ChainParams& p) { p.input.gainDb = -3.0f; p.macros.output = 61.0f; });
    s.presetName = "P";
    s.noiseFloor = -66.25f;
    s.noiseRate = 44100.0;
    s.noiseProfile = { 1.0e-10f, 0.5f };
    s.saveMicProfile (juce::String::fromUTF8 ("Mikrofon – Größe"));

    const auto text = settings().getValue (profileKey (juce::String::fromUTF8 ("Mikrofon – Größe")));
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto json = juce::JSON::parse (text);
    const auto& props = json.getDynamicObject()->getProperties();
    const juce::StringArray order { "mic", "params", "preset", "modified", "noiseFloor", "noiseRate", "noiseProfile" };
    ASSERT_EQ (props.size(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);
    EXPECT_EQ (json["mic"].toString(), juce::String::fromUTF8 ("Mikrofon – Größe"));
    EXPECT_EQ (json["noiseProfile"].toString(), "1e-10,0.5");
    EXPECT_EQ ((double) json["noiseFloor"], -66.25);

    // An empty microphone name stores no profile.
    s.saveMicProfile ({});
    EXPECT_FALSE (settings().containsKey (profileKey ({}))) << "an empty name writes nothing";
}

TEST_F (AppStateModel, LoadingAProfileReplacesTheStateWithoutDirtying)
{
    auto& s = makeState();
    LoggingListener listener (log, "a");
    s.addListener (&listener);
    const auto before = s.params;

    struct Case { const char* stored; bool loads; };
    // Loading fails for a missing key, empty text, text that is not JSON, an array, a noise list
    // with a non-number entry, and a noise floor of 1e999, which is out of double range. A failed
    // load changes nothing and notifies nobody.
    for (const Case c : { Case { nullptr, false }, Case { "", false }, Case { "kaputt", false }, Case { "[]", false },
                          Case { R"({"preset": "P", "noiseProfile": "0.25,x,,1e-3,"})", false },
                          Case { R"({"preset": "P", "noiseFloor": 1e999})", false } })
    {
        if (c.stored != nullptr)
            settings().setValue (profileKey ("Mic"), c.stored);
        EXPECT_FALSE (s.loadMicProfile ("Mic")) << (c.stored ? c.stored : "none");
    }
    EXPECT_EQ (s.params, before);
    EXPECT_TRUE (log.empty());

    s.noiseProfile = { 1.0f };
    s.noiseFloor = -50.0f;
    std::vector<float> bins (129, 0.25f);
    bins[1] = 0.001f;
    // 129 bins, one of them 0.001, followed by a trailing comma that loading accepts.
    settings().setValue (profileKey ("Mic"), R"({"preset": "P", "noiseProfile": ")" + formatNoiseProfile (bins) + ",\"}");
    EXPECT_TRUE (s.loadMicProfile ("Mic"));
    // Members the profile leaves out take their defaults: defaultParamsWithEq, and 0 for noise
    // floor and rate. The loaded state is unmodified and not dirty, is published, and sends one
    // notification.
    EXPECT_EQ (s.params, defaultParamsWithEq());
    EXPECT_EQ (s.presetName, "P");
    EXPECT_FALSE (s.modified);
    EXPECT_EQ (s.noiseFloor, 0.0f);
    EXPECT_EQ (s.noiseRate, 0.0);
    EXPECT_EQ (s.noiseProfile, bins);
    EXPECT_FALSE (s.dirty);
    EXPECT_EQ (log, std::vector<std::string> { "a params" });
    EXPECT_EQ (publishedLive(), s.effectiveParams());
    s.removeListener (&listener);
}

TEST_F (AppStateModel, NamesDifferingInCaseKeepSeparateProfiles)
{
    auto& s = makeState();
    // Profile names are case-sensitive, so "Mic" and "MIC" keep their own gain.
    for (const auto& [name, gain] : { std::pair { "Mic", 3.0f }, std::pair { "MIC", -3.0f } })
    {
        s.updateParams ([gain] (ChainParams& p) { p.input.gainDb = gain; });
        s.saveMicProfile (name);
    }
    for (const auto& [name, gain] : { std::pair { "Mic", 3.0f }, std::pair { "MIC", -3.0f } })
    {
        ASSERT_TRUE (s.loadMicProfile (name));
        EXPECT_EQ (s.params.input.gainDb, gain) << name;
    }
}

TEST_F (AppStateModel, DestructionStoresTheCurrentMicrophonesProfile)
{
    // The "inputDevice" setting names the current microphone. Destroying the state stores that
    // microphone's profile, which the next state can load.
    makeState();
    settings().setValue ("inputDevice", "Mic");
    state->updateParams ([] (ChainParams& p) { p.input.gainDb = 2.0f; });
    makeState();
    ASSERT_TRUE (state->loadMicProfile ("Mic"));
    EXPECT_EQ (state->params.input.gainDb, 2.0f);
}

// ---- calibration and user settings --------------------------------------------------------

TEST_F (AppStateModel, CalibrationKeepsMacrosAndStoresTheProfileAtOnce)
{
    auto& s = makeState();
    s.userSettings().setValue ("inputDevice", "Mic");
    // The user's macro presence of 33 must survive calibration, while the input gain comes from
    // the suggestion.
    s.updateParams ([] (ChainParams& p) { p.macros.presence = 33.0f; p.input.gainDb = -4.0f; });
    LoggingListener listener (log, "a");
    s.addListener (&listener);

    CalibrationResult result;
    result.ok = true;
    result.suggested = factoryPresets()[6].params;
    result.suggested.input.gainDb = 9.0f;
    result.suggested.macros.presence = 80.0f;
    result.suggestedGainDb = 9.0f;
    result.noiseFloorDb = -70.0f;
    result.noiseProfile = std::vector<float> (257, 2.5e-9f);
    // A valid result applies the suggested parameters with the user's macros, names the state
    // "Kalibriert", and sets the noise data: -61 here, from a measured -70 with 9 dB suggested
    // gain. It notifies once and stores the "Mic" profile at once.
    s.applyCalibration (result);

    auto expected = result.suggested;
    expected.macros.presence = 33.0f;
    EXPECT_EQ (s.params, expected);
    EXPECT_EQ (s.presetName, "Kalibriert");
    EXPECT_FALSE (s.modified);
    EXPECT_TRUE (s.dirty);
    EXPECT_EQ (s.noiseFloor, -61.0f);
    EXPECT_EQ (s.noiseProfile, result.noiseProfile);
    EXPECT_EQ (publishedLive(), s.effectiveParams());
    EXPECT_EQ (log, std::vector<std::string> { "a params" });

    const auto profile = juce::JSON::parse (s.userSettings().getValue (profileKey ("Mic")));
    EXPECT_EQ (profile["preset"].toString(), "Kalibriert");
    EXPECT_EQ (paramsFromJson (profile["params"]), s.params);

    log.clear();
    // An invalid result is ignored even though its suggestion differs.
    result.ok = false;
    result.suggested.comp.ratio = 10.0f;
    s.applyCalibration (result);
    EXPECT_EQ (s.params, expected) << "an invalid result changes nothing";
    EXPECT_TRUE (log.empty());
    s.removeListener (&listener);
}

TEST_F (AppStateModel, UiModeNotifiesEveryTimeCloseToTrayNever)
{
    auto& s = makeState();
    LoggingListener listener (log, "a");
    s.addListener (&listener);

    // Every setUiMode call notifies, even when the mode does not change. setCloseToTray stores its
    // value without notifying.
    s.setUiMode (2);
    s.setUiMode (2);
    s.setCloseToTray (false);
    EXPECT_EQ (log, (std::vector<std::string> { "a mode", "a mode" }));
    EXPECT_EQ (s.userSettings().getIntValue ("uiMode", -1), 2);
    EXPECT_FALSE (s.userSettings().getBoolValue ("closeToTray", true));
    s.removeListener (&listener);
}

TEST_F (AppStateModel, RecordingsFolderFromTheSetting)
{
    auto& s = makeState();
    // A missing or relative setting falls back to this folder under the home directory. Only an
    // absolute path is used as given.
    const auto fallback = homeFolder().getChildFile ("Documents/Tamsovox Pro Aufnahmen");
    EXPECT_EQ (s.recordingsFolder(), fallback);
    s.userSettings().setValue ("recordingsFolder", "Aufnahmen/relativ");
    EXPECT_EQ (s.recordingsFolder(), fallback);
    s.userSettings().setValue ("recordingsFolder", homeFolder().getChildFile ("Rec").getFullPathName());
    EXPECT_EQ (s.recordingsFolder(), homeFolder().getChildFile ("Rec"));
    EXPECT_EQ (AppState::appDataFolder(), dataFolder());
}

} // namespace
} // namespace tvp
