/*
 * Tests creating a backup file from the settings and the user presets and restoring it through the
 * app state, on a fake platform fixture. Each test gets a built state from SetUp, writes presets
 * and settings, then checks the JSON the backup holds or what a restore changes; snapshot captures
 * settings, preset files and the model so a refused restore can be shown to change nothing.
 * Restore results are strings: empty on success, otherwise a message naming skipped settings or
 * presets. Several tests also call the helpers behind it, isRestorableSettingKey, readFileWithin
 * and readBackupPresets, directly.
 */
#include "FakePlatform.h"
#include "app/Backup.h"
#include "app/BoundedFile.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/ParamsJson.h"
#include "app/SettingsKeys.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/ParamMaps.h"

#include <cmath>
#include <filesystem>

#include <sys/stat.h>

namespace tvp
{
namespace
{

using test::readBytes;
using test::writeBytes;

// The message returned when a file is refused as a whole.
const juce::String invalidBackup = juce::String::fromUTF8 ("Keine gültige Sicherungsdatei.");

class Backup : public test::FakePlatformFixture
{
protected:
    // Every test starts with a state already built on the fake platform.
    void SetUp() override { makeFakeState(); }

    juce::File backupFile() const { return homeFolder().getChildFile ("TamsovoxPro-Sicherung.json"); }

    // Writes a preset file named after the preset unless fileName is given, failing the test when
    // the write fails.
    void writePreset (const juce::String& name, const ChainParams& params, const juce::String& fileName = {})
    {
        ASSERT_TRUE (writeJsonFile (toJsonDocument (makePresetObject (name, "Beschreibung", params)),
                                    presetFolder().getChildFile ((fileName.isEmpty() ? name : fileName) + ".tvpreset")));
    }

    // Copies every stored key and value into a sorted map, so two settings sets compare by content
    // regardless of order.
    std::map<juce::String, juce::String> storedSettings()
    {
        std::map<juce::String, juce::String> values;
        const auto& all = settings().getAllProperties();
        for (int i = 0; i < all.size(); ++i)
            values[all.getAllKeys()[i]] = all.getAllValues()[i];
        return values;
    }

    // Everything a restore could change, to show that a refused one changed nothing.
    std::string snapshot()
    {
        std::string text;
        for (const auto& [key, value] : storedSettings())
            text += (key + "=" + value + "\n").toStdString();
        // Each preset file is included with its full bytes.
        for (const auto& name : test::fileNamesIn (presetFolder()))
            text += name.toStdString() + ":" + readBytes (presetFolder().getChildFile (name)) + "\n";
        // The model's params and preset name end the text, so a restore that only touched the
        // model shows as well.
        return text + toJsonLine (paramsToJson (state->params)).toStdString() + state->presetName.toStdString();
    }

    // Writes the given bytes as the backup file and returns the restore's message.
    juce::String restoreJson (const std::string& json)
    {
        writeBytes (backupFile(), json);
        return state->restoreBackup (backupFile());
    }
};

TEST_F (Backup, FileHoldsEverySettingAsTextAndEveryUserPreset)
{
    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 6.0f; });
    state->saveState();
    settings().setValue ("uiMode", 2);
    settings().setValue ("closeToTray", true);
    state->saveAppRules (test::rulesOf ({ { true, "obs", "Radio Host" } }));
    auto params = defaultParamsWithEq();
    params.gate.holdMs = 300.0f;
    writePreset (juce::String::fromUTF8 ("Größe"), params);

    ASSERT_EQ (state->createBackup (backupFile()), "");
    const auto bytes = readBytes (backupFile());
    // Every line ends in CR LF, the first being "{" alone.
    EXPECT_FALSE (test::hasLoneLineFeed (bytes));
    EXPECT_EQ (bytes.substr (0, 3), "{\r\n");

    const auto json = juce::JSON::parse (backupFile());
    const auto& members = json.getDynamicObject()->getProperties();
    // Exactly four members, in this order.
    ASSERT_EQ (members.size(), 4);
    EXPECT_EQ (members.getName (0).toString(), "format");
    EXPECT_EQ (members.getName (1).toString(), "version");
    EXPECT_EQ (members.getName (2).toString(), "settings");
    EXPECT_EQ (members.getName (3).toString(), "presets");
    EXPECT_EQ (json["format"].toString(), "TamsovoxPro-Backup");
    EXPECT_TRUE (json["version"].isInt());
    EXPECT_EQ ((int) json["version"], 1);

    const auto& stored = json["settings"].getDynamicObject()->getProperties();
    const auto expected = storedSettings();
    // One member per stored key, each as text: 2 becomes "2" and true becomes "1".
    ASSERT_EQ ((size_t) stored.size(), expected.size());
    for (const auto& member : stored)
    {
        EXPECT_TRUE (member.value.isString()) << member.name.toString();
        EXPECT_EQ (member.value.toString(), expected.at (member.name.toString())) << member.name.toString();
    }
    EXPECT_EQ (json["settings"]["uiMode"].toString(), "2");
    EXPECT_EQ (json["settings"]["closeToTray"].toString(), "1");
    // The state is JSON kept inside a string, so it is parsed a second time to reach comp.ratio 6.
    EXPECT_EQ (paramsFromJson (juce::JSON::parse (json["settings"]["state"].toString())["params"]).comp.ratio, 6.0f);

    ASSERT_TRUE (json["presets"].isArray());
    // Only the user preset written here goes in, not the factory ones.
    ASSERT_EQ (json["presets"].size(), 1);
    EXPECT_EQ (json["presets"][0]["name"].toString(), juce::String::fromUTF8 ("Größe"));
    EXPECT_EQ (json["presets"][0]["format"].toString(), "TamsovoxPro-Preset");
    EXPECT_EQ (paramsFromJson (json["presets"][0]["params"]), params);
}

TEST_F (Backup, RoundTripBringsBackSettingsPresetsAndTheModel)
{
    addInput ("USB Mic");
    state->setInputDevice ("USB Mic");
    state->updateParams ([] (ChainParams& p) { p.comp.ratio = 6.0f; p.input.gainDb = 4.0f; });
    state->noiseFloor = -70.0f;
    state->saveMicProfile ("USB Mic");
    state->saveState();
    state->setAppAutoSwitch (true);
    // serverUrl is set before the backup so the restore can be shown to leave the later address in
    // place.
    settings().setValue ("serverUrl", "https://example.invalid");
    auto mine = defaultParamsWithEq();
    mine.gate.holdMs = 300.0f;
    writePreset ("Mein Sound", mine);
    writePreset ("Zweiter", defaultParamsWithEq());
    ASSERT_EQ (state->createBackup (backupFile()), "");
    const auto before = storedSettings();
    const auto savedParams = state->params;

    // the machine moves on: other values, a lost preset, a changed one
    state->applyPreset (loadPresets()[1]);
    state->noiseFloor = 0.0f;
    state->saveMicProfile ("USB Mic");
    state->saveState();
    settings().setValue ("appAutoSwitch", false);
    settings().setValue ("serverUrl", "https://mine.example");
    presetFolder().getChildFile ("Zweiter.tvpreset").deleteFile();
    writePreset ("Mein Sound", defaultParamsWithEq());
    writePreset ("Nur hier", defaultParamsWithEq());
    log.clear();
    test::LoggingListener listener (log, "a");
    state->addListener (&listener);

    EXPECT_EQ (state->restoreBackup (backupFile()), "");
    state->removeListener (&listener);

    auto after = storedSettings();
    EXPECT_EQ (after.at ("serverUrl"), "https://mine.example") << "the sign-in address is never restored";
    // With serverUrl put back, every other setting equals the one at backup time.
    after["serverUrl"] = before.at ("serverUrl");
    EXPECT_EQ (after, before);

    // Presets are merged: "Nur hier" stays, "Zweiter" comes back and "Mein Sound" is overwritten
    // with the saved params.
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray ({ "Mein Sound.tvpreset", "Nur hier.tvpreset", "Zweiter.tvpreset" }));
    for (const auto& p : loadPresets())
        if (p.name == "Mein Sound")
        {
            EXPECT_EQ (p.params, mine);
        }

    // the model took the restored state and microphone profile at once
    EXPECT_EQ (state->params, savedParams);
    // Preset name and modified flag come from the restored state setting.
    EXPECT_EQ (state->presetName, "Natural Studio");
    EXPECT_TRUE (state->modified);
    // -70 came back through the USB Mic profile after it had been set to 0.
    EXPECT_EQ (state->noiseFloor, -70.0f);
    EXPECT_EQ (publishedLive(), state->effectiveParams());
    EXPECT_FALSE (log.empty());
    EXPECT_FALSE (settingsFile().loadFileAsString().isEmpty()) << "saved at once";

    // and shut-down keeps them
    state.reset();
    auto& next = makeFakeState();
    EXPECT_EQ (next.params, savedParams);
    // The restored profile was written to disk, so a new state reads -70 from it.
    const auto profile = juce::JSON::parse (next.userSettings().getValue (profileKey ("USB Mic")));
    EXPECT_EQ ((double) profile["noiseFloor"], -70.0);
}

TEST_F (Backup, WithoutUserPresetsThePresetsFolderIsLeftAlone)
{
    ASSERT_EQ (state->createBackup (backupFile()), "");
    // The presets member is an empty array, not missing.
    EXPECT_EQ (juce::JSON::parse (backupFile())["presets"].size(), 0);
    EXPECT_TRUE (juce::JSON::parse (backupFile())["presets"].isArray());

    writePreset ("Danach", defaultParamsWithEq());
    // A restore without presets deletes no preset written since the backup.
    EXPECT_EQ (state->restoreBackup (backupFile()), "");
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray ({ "Danach.tvpreset" }));
}

TEST_F (Backup, OnlyTheProgramsOwnKeysAreRestored)
{
    struct Case { const char* key; bool restored; };
    // Own keys match exactly, with case and without spaces; a profile key needs 1 to 16 lowercase
    // hex digits, so 16 f's pass while a 17th digit or capitals fail.
    const Case cases[] = {
        { "state", true }, { "uiMode", true }, { "inputDevice", true }, { "appRules", true },
        { "appAutoSwitch", true }, { "prevDefaultMicId", true }, { "prevDefaultMicName", true },
        { "windowState", true }, { "trayHintShown", true }, { "cloudLastSync", true },
        { "profile_1a2b3c", true }, { "profile_ffffffffffffffff", true },
        { "serverUrl", false }, { "ServerUrl", false }, { "serverUrl ", false },
        { "UIMODE", false }, { "profile_", false }, { "profile_XYZ", false }, { "profile_1A2B", false },
        { "profile_1ffffffffffffffff", false }, { "somethingElse", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isRestorableSettingKey (c.key), c.restored) << c.key;

    const auto error = restoreJson (R"({"format": "TamsovoxPro-Backup", "settings": {
        "serverUrl": "https://evil.example", "cableDevice": "CABLE Input", "sampleRate": 44100,
        "closeToTray": true, "monitorVolume": 0.25, "deviceType": {"x": 1}, "bufferSize": [128],
        "somethingElse": "x"}})");
    // keys of no concern pass silently; a value without a text form is named
    EXPECT_EQ (error, juce::String::fromUTF8 ("Wiederhergestellt, aber diese Einstellungen waren ungültig und wurden "
                                              "übersprungen: deviceType, bufferSize."));
    EXPECT_FALSE (settings().containsKey ("serverUrl"));
    EXPECT_FALSE (settings().containsKey ("somethingElse"));
    EXPECT_FALSE (settings().containsKey ("deviceType")) << "an object has no text form";
    EXPECT_FALSE (settings().containsKey ("bufferSize"));
    EXPECT_EQ (settings().getValue ("cableDevice"), "CABLE Input");
    // Numbers and booleans are stored in text form: 44100 as "44100", true as "1".
    EXPECT_EQ (settings().getValue ("sampleRate"), "44100");
    EXPECT_EQ (settings().getValue ("closeToTray"), "1");
    EXPECT_EQ (settings().getValue ("monitorVolume"), "0.25");
}

TEST_F (Backup, EveryRegisteredKeySurvivesARoundTrip)
{
    // a value of its own per key that passes the key's check, so a key restored into
    // another's place shows too
    const auto valueFor = [] (const juce::String& key) -> juce::String
    {
        // Keys with a check of their own get a value that passes it, such as bufferSize 480; every
        // other key gets "Wert von" plus its name, so a swapped key shows.
        const std::map<juce::String, juce::String> special {
            { "state", R"({"preset":"Wert von state"})" }, { "sampleRate", "44100.0" }, { "bufferSize", "480" },
            { "monitorVolume", "0.25" }, { "monitorProcessed", "0" }, { "cableRouting", "1" }, { "uiMode", "2" },
            { "closeToTray", "true" }, { "trayHintShown", "1" }, { "appAutoSwitch", "false" },
            { "appRules", R"([{"process":"obs","preset":"Wert von appRules"}])" }, { "cloudLastSync", "1765000000000" },
        };
        const auto found = special.find (key);
        return found != special.end() ? found->second : "Wert von " + key;
    };
    // A profile key is set alongside the registered ones.
    const auto profile = profileKey ("Irgendein Mikrofon");
    const juce::String profileText = R"({"mic":"Irgendein Mikrofon","noiseFloor":-60})";
    for (const auto& entry : settingsKeys::registered)
        settings().setValue (entry.name, valueFor (entry.name));
    settings().setValue (profile, profileText);
    ASSERT_EQ (state->createBackup (backupFile()), "");

    // All removed first, so any value found after the restore came from the file.
    for (const auto& entry : settingsKeys::registered)
        settings().removeValue (entry.name);
    settings().removeValue (profile);
    ASSERT_EQ (state->restoreBackup (backupFile()), "");

    // Keys not marked restorable stay absent, "<fehlt>" being the default for a missing key.
    for (const auto& entry : settingsKeys::registered)
        EXPECT_EQ (settings().getValue (entry.name, "<fehlt>"), entry.restorable ? valueFor (entry.name) : "<fehlt>")
            << entry.name;
    EXPECT_EQ (settings().getValue (profile), profileText);
}

TEST_F (Backup, HostileFilesAreRefusedAndChangeNothing)
{
    settings().setValue ("uiMode", 1);
    writePreset ("Bleibt", defaultParamsWithEq());
    const auto before = snapshot();

    struct Case { const char* what; std::string bytes; };
    // Empty text, non-JSON, a top-level array, a missing, case-changed, foreign or non-text
    // format, a cut-off document and 100000 levels of nesting each give the invalid message.
    const Case cases[] = {
        { "empty", "" },
        { "not JSON", "Hallo" },
        { "an array", R"([{"format": "TamsovoxPro-Backup"}])" },
        { "no format", R"({"settings": {"uiMode": "2"}})" },
        { "format in other case", R"({"format": "tamsovoxpro-backup", "settings": {"uiMode": "2"}})" },
        { "a preset file", R"({"format": "TamsovoxPro-Preset", "name": "x", "params": {}})" },
        { "format an object", R"({"format": {"TamsovoxPro-Backup": 1}, "settings": {"uiMode": "2"}})" },
        { "cut short", R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2")" },
        { "deep nesting", R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2"}, "x": )"
                              + std::string (100000, '[') + std::string (100000, ']') + "}" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (restoreJson (c.bytes), invalidBackup) << c.what;
        EXPECT_EQ (snapshot(), before) << c.what;
    }

    // A missing file and a folder are refused the same way.
    EXPECT_EQ (state->restoreBackup (homeFolder().getChildFile ("missing.json")), invalidBackup);
    EXPECT_EQ (state->restoreBackup (presetFolder()), invalidBackup) << "a folder";

    // far larger than any backup: refused without being read
    writeBytes (backupFile(), R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2"}})");
    // resize_file pads the valid file to one byte past the limit, so only its size can refuse it.
    std::filesystem::resize_file (backupFile().getFullPathName().toStdString(), (uintmax_t) maxBackupFileBytes + 1);
    EXPECT_EQ (state->restoreBackup (backupFile()), invalidBackup);
    EXPECT_EQ (snapshot(), before);
}

// A file that claims no size but never ends (a link to /dev/zero), one that never opens
// for reading (a FIFO) and one that is not UTF-8: refused at once, nothing changed.
TEST_F (Backup, FilesThatAreNoPlainTextAreRefusedWithoutReadingThemWhole)
{
    settings().setValue ("uiMode", 1);
    writePreset ("Bleibt", defaultParamsWithEq());
    const auto before = snapshot();

    const auto zero = homeFolder().getChildFile ("zero.json");
    // A symbolic link to /dev/zero.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    EXPECT_EQ (state->restoreBackup (zero), invalidBackup);

    const auto fifo = homeFolder().getChildFile ("fifo.json");
    // mkfifo returns 0 on success; the pipe has no writer.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (state->restoreBackup (fifo), invalidBackup);

    // The literal is split so the hex escape cannot swallow "B"; each 0xCD lead byte is followed
    // by another lead byte or "B" instead of a continuation byte, which makes the text invalid
    // UTF-8.
    EXPECT_EQ (restoreJson ("{\"format\": \"TamsovoxPro-Backup\", \"settings\": {\"uiMode\": \"A\xCD\xCD" "B\"}}"),
               invalidBackup);
    EXPECT_EQ (snapshot(), before);

    // the reader behind it stops past its limit whatever the file claims
    juce::MemoryBlock data;
    // /proc/self/status has content despite a reported size of 0; with a 16-byte limit the reader
    // stops with the too-large message and leaves the block empty.
    EXPECT_EQ (readFileWithin (juce::File ("/proc/self/status"), 16, data), juce::String::fromUTF8 ("Die Datei ist zu groß."));
    EXPECT_EQ (data.getSize(), 0u);
    // The link to /dev/zero is not a regular file and is refused before reading.
    EXPECT_EQ (readFileWithin (zero, 1 << 20, data), "Das ist keine normale Datei.");
}

// Each value is checked as the cloud checks its own: a refused one is skipped and named,
// the others are restored.
TEST_F (Backup, RestoredValuesAreCheckedAndRefusedOnesNamed)
{
    const auto mic = profileKey ("USB Mic");
    struct Case { const char* key; std::string json; bool restored; };
    // Non-finite, out-of-range or hex numbers, spaces, a fractional buffer size, a nesting bomb
    // and a profile for another device are refused; "5e-1" and a zero with a long exponent pass.
    const Case cases[] = {
        { "sampleRate", R"("48000.0")", true },
        { "sampleRate", R"("nan")", false },
        { "sampleRate", R"("0x10")", false },
        { "sampleRate", "1e308", false },
        { "bufferSize", "256", true },
        { "bufferSize", R"("9999999999")", false },   // would wrap to 1410065407
        { "bufferSize", "256.5", false },
        { "monitorVolume", "1e308", false },
        { "monitorVolume", R"("0e639")", false },     // the program would read it as no number
        { "monitorVolume", R"("5e-1")", true },
        { "monitorVolume", R"("0e0000000000000001")", true },
        { "monitorVolume", R"("0e66000000000")", false },   // more than the reader's exponent holds
        { "bufferSize", R"("1e3")", false },          // the program would read it as 1
        { "monitorVolume", R"("-0.1")", false },
        { "monitorVolume", R"(" 0.5")", false },
        { "uiMode", R"("3")", false },
        { "closeToTray", R"("vielleicht")", false },
        { "cloudLastSync", R"("-5")", false },
        { "inputDevice", R"("USB\r\nMic")", false },
        { "inputDevice", R"("USB Mic")", true },
        { "appRules", R"("[{\"process\":\"obs\"}]")", true },
        { "appRules", R"("[1]")", false },
        { "appRules", "\"" + std::string (60000, '[') + "\"", false },
        { "state", R"("{\"params\":7}")", false },
        { "profile", R"("{\"mic\":\"USB Mic\",\"noiseFloor\":-70}")", true },
        { "profile", R"("{\"mic\":\"USB Mic\",\"noiseFloor\":1e999}")", false },     // reads as infinity
        { "profile", R"("{\"mic\":\"USB Mic\",\"noiseRate\":-1e999}")", false },
        { "profile", R"("{\"mic\":\"USB Mic\",\"noiseProfile\":\"0x10,1\"}")", false },
        { "profile", R"("{\"mic\":\"Other Mic\"}")", false },                       // not this key's device
        { "profile", R"("{\"noiseFloor\":-70}")", false },
    };
    for (const auto& c : cases)
    {
        // "profile" stands for the USB Mic profile key.
        const juce::String key = std::string (c.key) == "profile" ? mic : juce::String (c.key);
        settings().removeValue (key);
        // windowState is restored beside every case, showing that a bad value skips only its own
        // key.
        settings().removeValue ("windowState");
        const auto error = restoreJson ("{\"format\": \"TamsovoxPro-Backup\", \"settings\": {\"windowState\": \"fs 1 2 3 4\", \""
                                        + key.toStdString() + "\": " + c.json + "}}");
        EXPECT_EQ (settings().getValue ("windowState"), "fs 1 2 3 4") << "the rest is restored";
        EXPECT_EQ (settings().containsKey (key), c.restored) << c.key << " " << c.json.substr (0, 60);
        EXPECT_EQ (error, c.restored ? juce::String()
                                     : juce::String::fromUTF8 ("Wiederhergestellt, aber diese Einstellungen waren "
                                                               "ungültig und wurden übersprungen: ") + key + ".")
            << c.json.substr (0, 60);
    }
}

TEST_F (Backup, AProfileWithInfiniteNoiseValuesNeverReachesTheModel)
{
    addInput ("USB Mic");
    state->setInputDevice ("USB Mic");
    state->noiseFloor = -70.0f;
    state->saveMicProfile ("USB Mic");
    const auto stored = settings().getValue (profileKey ("USB Mic"));

    const auto error = restoreJson ("{\"format\": \"TamsovoxPro-Backup\", \"settings\": {\"" + profileKey ("USB Mic").toStdString()
                                    + R"(": "{\"mic\":\"USB Mic\",\"noiseFloor\":1e999,\"noiseRate\":-1e999}"}})");
    // The error names the profile key, and the stored profile and the model both keep -70.
    EXPECT_TRUE (error.endsWith (profileKey ("USB Mic") + ".")) << error;
    EXPECT_EQ (settings().getValue (profileKey ("USB Mic")), stored);
    EXPECT_EQ (state->noiseFloor, -70.0f);
    EXPECT_TRUE (std::isfinite (state->noiseRate));
}

TEST_F (Backup, PresetNamesLoseControlCharactersAndReorderingMarks)
{
    const auto error = restoreJson (R"({"format": "TamsovoxPro-Backup", "presets": [
        {"format": "TamsovoxPro-Preset", "name": "Natural\u202E Studio\r\n", "params": {}},
        {"format": "TamsovoxPro-Preset", "name": "Tab\tName\u000F", "params": {}}
    ]})");
    EXPECT_EQ (error, "");
    juce::StringArray names;
    for (const auto& p : loadPresets())
        if (! p.isFactory)
            names.add (p.name);
    // A case-sensitive sort gives a fixed order to compare against.
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { "Natural Studio", "TabName" }));
}

TEST_F (Backup, SettingsTheProgramWouldReadLaterStayHarmless)
{
    // values that are parsed again at the next start, rule check or cloud sync: a value
    // the reader would refuse is refused by the restore already
    const std::string deep = std::string (100000, '[');
    const auto error = restoreJson (R"({"format": "TamsovoxPro-Backup", "settings": {"appRules": ")" + deep
                                    + R"(", "state": ")" + deep + R"("}})");
    EXPECT_EQ (error, juce::String::fromUTF8 ("Wiederhergestellt, aber diese Einstellungen waren ungültig und wurden "
                                              "übersprungen: appRules, state."));
    EXPECT_FALSE (settings().containsKey ("appRules"));
    // Absent rules read as an empty list.
    EXPECT_TRUE (state->loadAppRules().isEmpty());
    // Turning on auto-switch with no rules leaves the default preset in place.
    state->setAppAutoSwitch (true);
    EXPECT_EQ (state->presetName, "Natural Studio");

    state.reset();
    EXPECT_EQ (makeFakeState().presetName, "Natural Studio") << "a broken state is read as none";
}

TEST_F (Backup, PresetElements)
{
    writePreset ("Bleibt", defaultParamsWithEq());
    writePreset ("Ersetzt", defaultParamsWithEq());
    // A backup version of 7 is accepted; the last two entries, a number and a text, are no
    // objects.
    const auto error = restoreJson (R"({"format": "TamsovoxPro-Backup", "version": 7, "presets": [
        {"format": "TamsovoxPro-Preset", "version": 1, "name": "Ersetzt", "extra": [1, 2], "params": {"comp.ratio": 9}},
        {"format": "TamsovoxPro-Preset", "params": {"comp.ratio": 2}},
        {"format": "TamsovoxPro-Preset", "params": {"comp.ratio": 3}},
        {"format": "TamsovoxPro-Preset", "name": "a/b:c", "params": {}},
        {"format": "TamsovoxPro-Preset", "name": "..", "params": {}},
        {"format": "TamsovoxPro-Preset", "name": {"x": 1}, "params": {}},
        42,
        "Text"
    ]})");
    // Entries count from 1, so 42 is entry 7 and "Text" entry 8; "a/b:c" is written as
    // abc.tvpreset without its slash and colon.
    EXPECT_EQ (error, "Wiederhergestellt, aber diese Presets konnten nicht gespeichert werden: Eintrag 7, Eintrag 8. "
                      "Bitte Tamsovox Pro neu starten.");

    // The preset of the same name is replaced; every other entry keeps a file of its own,
    // the three unnamed ones (the object name has no text) and ".." included.
    EXPECT_EQ (test::fileNamesIn (presetFolder()),
               juce::StringArray ({ "Bleibt.tvpreset", "Ersetzt.tvpreset", "Preset.tvpreset", "Preset2.tvpreset",
                                    "Preset3.tvpreset", "Preset4.tvpreset", "abc.tvpreset" }));
    const auto replaced = juce::JSON::parse (presetFolder().getChildFile ("Ersetzt.tvpreset"));
    EXPECT_EQ (replaced["extra"].size(), 2) << "other members stay as they were";
    EXPECT_EQ ((int) replaced["params"]["comp.ratio"], 9);
    const auto ratioIn = [this] (const char* file)
    {
        return (int) juce::JSON::parse (presetFolder().getChildFile (file))["params"]["comp.ratio"];
    };
    // Unnamed entries get "Preset" and then numbered file names in list order: ratio 2 in Preset,
    // 3 in Preset2.
    EXPECT_EQ (ratioIn ("Preset.tvpreset"), 2);
    EXPECT_EQ (ratioIn ("Preset2.tvpreset"), 3);
    // ".." keeps its name inside the file but gets a numbered file name.
    EXPECT_EQ (juce::JSON::parse (presetFolder().getChildFile ("Preset3.tvpreset"))["name"], juce::var (".."));
    const auto unnamed = juce::JSON::parse (presetFolder().getChildFile ("Preset4.tvpreset"));
    EXPECT_TRUE (unnamed["name"].isString());
    // The object name becomes an empty text.
    EXPECT_EQ (unnamed["name"].toString(), "");
}

// A restore takes a preset entry only where the preset import would take the file, and
// stores it as the import would: the preset list shows it and the cloud carries it.
TEST_F (Backup, PresetEntriesTheImportWouldRefuseAreSkippedAndNamed)
{
    writePreset ("Bleibt", defaultParamsWithEq());
    const auto error = restoreJson (R"({"format": "TamsovoxPro-Backup", "presets": [
        {"name": "ohne Format"},
        {"format": "TamsovoxPro-Backup", "name": "Fremdes Format", "params": {}},
        {"format": "tamsovoxpro-preset", "name": "Kleinschreibung\u202e", "params": {}},
        {"params": {"comp.ratio": 2}},
        {"format": "TamsovoxPro-Preset", "name": "Nur Format"},
        {"format": "TamsovoxPro-Preset", "name": 5, "params": 7}
    ]})");
    // A refused entry is named by its name where that is text, with control marks dropped as in
    // "Kleinschreibung", otherwise by its position, as entry 4.
    EXPECT_EQ (error, "Wiederhergestellt, aber diese Presets konnten nicht gespeichert werden: ohne Format, "
                      "Fremdes Format, Kleinschreibung, Eintrag 4. Bitte Tamsovox Pro neu starten.");

    // The number 5 becomes the text "5", and a missing params member becomes the full default set.
    EXPECT_EQ (test::fileNamesIn (presetFolder()),
               juce::StringArray ({ "5.tvpreset", "Bleibt.tvpreset", "Nur Format.tvpreset" }));
    for (const auto* name : { "5", "Nur Format" })
    {
        const auto json = juce::JSON::parse (presetFolder().getChildFile (juce::String (name) + ".tvpreset"));
        EXPECT_EQ (json["name"], juce::var (name)) << "the name as a text";
        ASSERT_TRUE (json["params"].isObject()) << name;
        EXPECT_EQ (paramsFromJson (json["params"]), defaultParamsWithEq());
        // Every parameter the map knows is written, not only those given in the entry.
        EXPECT_EQ (json["params"].getDynamicObject()->getProperties().size(), (int) paramsToMap ({}).size())
            << "every parameter present";
    }
}

TEST_F (Backup, PresetThatCannotBeWrittenIsReported)
{
    const auto json = R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2"}, "presets": [
        {"format": "TamsovoxPro-Preset", "name": "Eins", "params": {}},
        {"format": "TamsovoxPro-Preset", "name": "Zwei", "params": {}}]})";
    writeBytes (backupFile(), json);
    // a preset file's folder that is a file
    presetFolder().deleteRecursively();
    // A plain file where the preset folder should be, so every preset write fails.
    writeBytes (presetFolder(), "kein Ordner");

    EXPECT_EQ (state->restoreBackup (backupFile()),
               "Wiederhergestellt, aber diese Presets konnten nicht gespeichert werden: Eins, Zwei. Bitte Tamsovox Pro neu starten.");
    EXPECT_EQ (settings().getValue ("uiMode"), "2") << "the settings are restored all the same";
}

TEST_F (Backup, SettingsThatCannotBeSavedAreReported)
{
    // the settings file's place is taken by a folder that cannot be replaced
    settingsFile().deleteFile();
    // A file inside a folder at the settings path keeps that folder from being replaced by a file.
    writeBytes (settingsFile().getChildFile ("inhalt"), "x");

    struct Case { const char* json; const char* error; };
    const Case cases[] = {
        { R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "2"}})",
          "Wiederhergestellt, aber die Einstellungen konnten nicht gespeichert werden." },
        { R"({"format": "TamsovoxPro-Backup", "settings": {"uiMode": "1"}, "presets": [7]})",
          "Wiederhergestellt, aber die Einstellungen und diese Presets konnten nicht gespeichert werden: Eintrag 1." },
    };
    // When presets fail as well, both failures are joined into one message.
    for (const auto& c : cases)
        EXPECT_EQ (restoreJson (c.json), c.error) << c.json;
}

// The preset list is a snapshot: a file changed or removed after it was made is left
// out of the backup and named, never written as null.
TEST_F (Backup, PresetFilesThatNoLongerReadAreLeftOutAndNamed)
{
    writePreset ("Gut", defaultParamsWithEq());
    writePreset ("Weg", defaultParamsWithEq());
    writePreset ("Kaputt", defaultParamsWithEq());
    writePreset ("Liste", defaultParamsWithEq());
    // The list is taken before the files are broken, so it still names all four.
    const auto list = loadPresets();

    presetFolder().getChildFile ("Weg.tvpreset").deleteFile();
    writeBytes (presetFolder().getChildFile ("Kaputt.tvpreset"), "{\"name\": ");
    writeBytes (presetFolder().getChildFile ("Liste.tvpreset"), "[1, 2]");

    juce::StringArray unreadable;
    // Only "Gut" reads back; "Weg" is gone, "Kaputt" is cut-off JSON and "Liste" an array, and all
    // three are named.
    const auto contents = readBackupPresets (list, unreadable);
    ASSERT_EQ (contents.size(), 1);
    EXPECT_EQ (contents[0]["name"].toString(), "Gut");
    unreadable.sort (false);
    EXPECT_EQ (unreadable, (juce::StringArray { "Kaputt", "Liste", "Weg" }));

    // the file on disk as it stands: only the readable presets, and a note that says so
    writeBytes (presetFolder().getChildFile ("Kaputt.tvpreset"), "{\"name\": ");
    EXPECT_EQ (state->createBackup (backupFile()), "");   // broken files are not in the list at all
    EXPECT_EQ (juce::JSON::parse (backupFile())["presets"].size(), 1);
}

TEST_F (Backup, RestoredStateEndsARuleThatIsInEffect)
{
    *running = { "obs" };
    state->saveAppRules (test::rulesOf ({ { true, "obs", "Radio Host" } }));
    state->setAppAutoSwitch (true);
    // The rule for the running program is in effect before the restore.
    ASSERT_EQ (state->appRuleSwitch().activeProcess(), "obs");

    auto restored = defaultParamsWithEq();
    restored.comp.ratio = 3.0f;
    // The state setting is JSON text with params, preset name and modified flag, put on one line.
    const auto stateText = toJsonLine (juce::JSON::parse ("{\"params\": " + toJsonLine (paramsToJson (restored))
                                                          + ", \"preset\": \"Zurueck\", \"modified\": false}"));
    // Built as objects so the JSON writer escapes the nested state text.
    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
    root->setProperty ("format", "TamsovoxPro-Backup");
    auto settingsObject = juce::DynamicObject::Ptr (new juce::DynamicObject());
    settingsObject->setProperty ("state", stateText);
    root->setProperty ("settings", juce::var (settingsObject.get()));
    EXPECT_EQ (restoreJson (toJsonDocument (juce::var (root.get())).toStdString()), "");

    EXPECT_EQ (state->presetName, "Zurueck");
    EXPECT_EQ (state->params.comp.ratio, 3.0f);
    // The restore ends the rule's switch and drops the state it had saved, so ending the rule
    // later cannot bring back the sound from before the restore.
    EXPECT_EQ (state->appRuleSwitch().activeProcess(), "");
    EXPECT_FALSE (state->appRuleSwitch().hasSavedState());

    // the running program's rule applies again on top, and ends back at the restored state
    state->checkAppRules();
    EXPECT_EQ (state->presetName, "Radio Host");
    *running = {};
    // With the program gone the rule ends and returns to "Zurueck", the restored state.
    state->checkAppRules();
    EXPECT_EQ (state->presetName, "Zurueck");
    EXPECT_EQ (state->params.comp.ratio, 3.0f);
}

TEST_F (Backup, UnwritableTargetFails)
{
    // A missing parent folder makes the backup fail with its generic message.
    EXPECT_EQ (state->createBackup (homeFolder().getChildFile ("no/such/folder/b.json")), "Sicherung fehlgeschlagen.");
}

} // namespace
} // namespace tvp
