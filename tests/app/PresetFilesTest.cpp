/*
 * Covers three areas: conversion of parameters to and from JSON objects, the preset list that
 * loadPresets builds from the factory presets and the preset folder, and importing, exporting and
 * deleting preset files. The PresetFolder fixture builds on TempHome, creates the preset folder
 * before each test, writes raw bytes into it with writePreset and filters out factory entries with
 * userPresets. The file tests check that unreadable, non-object, too deeply nested, oversized and
 * non-UTF-8 files are passed over or refused with a fixed message. They also check that imports
 * never overwrite a file, clean the name used for the file and keep the source's members in their
 * order.
 */
#include "app/JsonFile.h"
#include "app/ParamsJson.h"
#include "app/PresetFiles.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "engine/params/ParamMaps.h"
#include "TempHome.h"

#include <sys/stat.h>

namespace tvp
{
namespace
{

using test::readBytes;
using test::writeBytes;

// ---- parameters as JSON ---------------------------------------------------------------

TEST (ParamsJson, HoldsEveryTableKeyInKeyOrder)
{
    // The object's properties keep insertion order, so index i can be matched against the i-th
    // entry that paramsToMap yields.
    const auto json = paramsToJson (defaultParamsWithEq());
    const auto& props = json.getDynamicObject()->getProperties();

    const auto map = paramsToMap (defaultParamsWithEq());
    // Same key count, so no key of the table is missing or doubled.
    ASSERT_EQ ((size_t) props.size(), map.size());
    int i = 0;
    for (const auto& [key, value] : map)
    {
        EXPECT_EQ (props.getName (i).toString().toStdString(), key);
        EXPECT_TRUE (props.getValueAt (i).isDouble()) << key;
        // Exact equality: each value must pass through as a double without rounding.
        EXPECT_EQ ((double) props.getValueAt (i), value) << key;
        ++i;
    }
    // The first and last names pin the order at both ends.
    EXPECT_EQ (props.getName (0).toString(), "comp.attackMs");
    EXPECT_EQ (props.getName (props.size() - 1).toString(), "output.gainDb");
}

TEST (ParamsJson, RoundTripsThroughText)
{
    // Factory preset 3 with three fields changed, then normalised, so that the value read back can
    // be compared with == as a whole.
    auto params = factoryPresets()[3].params;
    params.input.gainDb = 7.25f;
    params.macros.warmth = 12.5f;
    params.eq.bands[4].q = 0.7f;
    normaliseParams (params);

    // Object, then a line of text, then parsed again, then back to parameters.
    const auto back = paramsFromJson (juce::JSON::parse (toJsonLine (paramsToJson (params))));
    EXPECT_EQ (back, params);
}

// Each member is converted as a JUCE var converts to a number: booleans give 0 or 1, text gives
// its leading number, and null or an array gives 0. An enum above its range is clamped (9 becomes
// 6), and unknown keys are ignored.
TEST (ParamsJson, ReadsMembersTheFrameworkWay)
{
    struct Case { const char* json; const char* key; double expected; };
    const Case cases[] = {
        { R"({"comp.ratio": 4})", "comp.ratio", 4.0 },
        { R"({"comp.ratio": "5.5 to one"})", "comp.ratio", 5.5 },         // a text by its leading number
        { R"({"gate.enabled": false})", "gate.enabled", 0.0 },
        { R"({"hum.enabled": true})", "hum.enabled", 1.0 },
        { R"({"eq.band0.type": 9})", "eq.band0.type", 6.0 },              // clamped
        { R"({"input.gainDb": null})", "input.gainDb", 0.0 },
        { R"({"input.gainDb": [3]})", "input.gainDb", 0.0 },
        { R"({"comp.ratio": 4, "no.such.key": 7})", "comp.ratio", 4.0 },  // unknown ignored
    };
    for (const auto& c : cases)
    {
        const auto params = paramsFromJson (juce::JSON::parse (c.json));
        EXPECT_EQ (paramsToMap (params).at (c.key), c.expected) << c.json;

        // every other key keeps the base value
        auto map = paramsToMap (params);
        auto baseMap = paramsToMap (defaultParamsWithEq());
        map.erase (c.key);
        baseMap.erase (c.key);
        EXPECT_EQ (map, baseMap) << c.json;
    }
}

TEST (ParamsJson, NonObjectGivesDefaultsWithEq)
{
    // A null, a number, a string and an array each give exactly the defaults with EQ.
    for (const auto& v : { juce::var(), juce::var (3), juce::var ("x"), juce::JSON::parse ("[1,2]") })
        EXPECT_EQ (paramsFromJson (v), defaultParamsWithEq());
}

// ---- the preset list ------------------------------------------------------------------

class PresetFolder : public test::TempHome
{
protected:
    // Each test starts with an existing, empty preset folder.
    void SetUp() override { presetFolder().createDirectory(); }

    // Writes the bytes unchanged, with no JSON check, and returns the file so that a test can
    // refer to it.
    juce::File writePreset (const juce::String& fileName, const std::string& bytes) const
    {
        const auto file = presetFolder().getChildFile (fileName);
        writeBytes (file, bytes);
        return file;
    }

    // loadPresets returns factory entries too; only the entries read from files are kept.
    static juce::Array<Preset> userPresets()
    {
        juce::Array<Preset> users;
        for (const auto& p : loadPresets())
            if (! p.isFactory)
                users.add (p);
        return users;
    }
};

// With no files, the list is exactly the factory table in order, with an empty file path and the
// description decoded from UTF-8.
TEST_F (PresetFolder, EmptyFolderListsTheFactoryPresetsInOrder)
{
    const auto list = loadPresets();
    ASSERT_EQ ((size_t) list.size(), factoryPresets().size());
    for (int i = 0; i < list.size(); ++i)
    {
        const auto& factory = factoryPresets()[(size_t) i];
        EXPECT_EQ (list[i].name, juce::String (factory.name));
        EXPECT_EQ (list[i].description, juce::String::fromUTF8 (factory.description.c_str()));
        EXPECT_TRUE (list[i].isFactory);
        EXPECT_TRUE (list[i].file.isEmpty());
        EXPECT_EQ (list[i].params, factory.params);
    }
    EXPECT_EQ (list[0].name, "Natural Studio");
}

TEST_F (PresetFolder, MissingFolderListsTheFactoryPresets)
{
    // A missing folder is not an error; only the factory entries are listed.
    presetFolder().deleteRecursively();
    EXPECT_EQ ((size_t) loadPresets().size(), factoryPresets().size());
}

TEST_F (PresetFolder, ListsOnlyReadableObjectFiles)
{
    // Of these, only "empty.tvpreset" and "band.tvpreset" are expected: an array, broken JSON,
    // bytes that are no text, another extension, a hidden temporary name and a directory with the
    // extension are all passed over.
    writePreset ("array.tvpreset", "[]");
    writePreset ("broken.tvpreset", "{\"name\": ");
    writePreset ("binary.tvpreset", std::string ("\xff\xfe\x00\x01", 4));
    writePreset ("empty.tvpreset", "{}");
    writePreset ("other.json", R"({"name": "Other"})");
    writePreset ("band.tvpreset", R"({"name": "Band", "description": "d", "params": {"eq.band0.type": 9, "bogus": 1}})");
    writePreset (".Leftover.tvpreset_temp1a2b.tmp", R"({"name": "Leftover"})");
    presetFolder().getChildFile ("folder.tvpreset").createDirectory();

    const auto users = userPresets();
    ASSERT_EQ (users.size(), 2);

    // The order of user entries is not fixed, so the two are told apart by whether the name is
    // empty.
    const auto& empty = users[users[0].name.isEmpty() ? 0 : 1];
    const auto& band = users[users[0].name.isEmpty() ? 1 : 0];

    EXPECT_TRUE (empty.name.isEmpty());
    EXPECT_TRUE (empty.description.isEmpty());
    // An empty object gives an unnamed preset with default parameters and the file's full path.
    EXPECT_EQ (empty.params, defaultParamsWithEq());
    EXPECT_EQ (empty.file, presetFolder().getChildFile ("empty.tvpreset").getFullPathName());

    EXPECT_EQ (band.name, "Band");
    EXPECT_EQ (band.description, "d");
    // Type 9 is clamped to 6 and the unknown "bogus" key is dropped, as paramsFromJson does.
    EXPECT_EQ (band.params.eq.bands[0].type, 6);
    EXPECT_FALSE (band.isFactory);
}

// Preset files come from anywhere (downloads, old backups): a file nested deep enough to
// exhaust the parser's stack, or far too large for a preset, is passed over.
TEST_F (PresetFolder, SkipsTooDeepAndTooLargeFiles)
{
    // 200000 opening brackets would exhaust a recursive parser's stack. "nested" has 65 arrays
    // inside the object and is skipped, while "fine" has 60 and is kept, so the depth limit lies
    // between those. "huge" carries a 2 MiB string.
    writePreset ("deep.tvpreset", R"({"name": "Deep", "params": )" + std::string (200000, '[') + "}");
    writePreset ("nested.tvpreset", R"({"name": "Nested", "x": )" + std::string (65, '[') + std::string (65, ']') + "}");
    writePreset ("huge.tvpreset", R"({"name": "Huge", "pad": ")" + std::string (2 * 1024 * 1024, 'x') + "\"}");
    writePreset ("fine.tvpreset", R"({"name": "Fine", "x": )" + std::string (60, '[') + std::string (60, ']') + "}");

    const auto users = userPresets();
    ASSERT_EQ (users.size(), 1);
    EXPECT_EQ (users[0].name, "Fine");
}

// A file may reuse a factory name: both entries are listed, and the factory one stays first.
TEST_F (PresetFolder, FactoryNameInAFileIsListedTwice)
{
    writePreset ("x.tvpreset", R"({"name": "Natural Studio"})");
    const auto list = loadPresets();
    int count = 0;
    for (const auto& p : list)
        count += p.name == "Natural Studio" ? 1 : 0;
    EXPECT_EQ (count, 2);
    EXPECT_TRUE (list[0].isFactory) << "the factory entry comes first";
}

// Factory names match ignoring case only: extra, trailing or doubled spaces and other suffixes
// make a different name, and the empty name is no factory name.
TEST (PresetNames, FactoryNamesIgnoringCaseOnly)
{
    struct Case { const char* name; bool factory; };
    const Case cases[] = {
        { "Natural Studio", true },
        { "natural studio", true },
        { "NATURAL STUDIO", true },
        { "Custom Studio", true },
        { "Natural Studio ", false },   // callers trim first
        { "Natural  Studio", false },
        { "Natural Studios", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isFactoryPresetName (c.name), c.factory) << c.name;
}

// ---- export, import, delete -------------------------------------------------------------

TEST_F (PresetFolder, ExportWritesThePresetFileAsChosen)
{
    // Fields in order: name, description, isFactory, file path, params.
    Preset preset { juce::String::fromUTF8 ("Mein Preset ä"), "Beschreibung", false, {}, factoryPresets()[1].params };
    const auto target = homeFolder().getChildFile ("export.txt");
    // The target already exists, so export must replace its content.
    writeBytes (target, "old");

    ASSERT_EQ (exportPresetFile (preset, target), "");
    const auto text = readBytes (target);
    // rfind at position 0 is a prefix test. The file starts with format, version, name,
    // description and params in that order, with CRLF line ends, a two-space indent and "ä" kept
    // as UTF-8.
    EXPECT_EQ (text.rfind ("{\r\n  \"format\": \"TamsovoxPro-Preset\",\r\n  \"version\": 1,\r\n"
                           "  \"name\": \"Mein Preset ä\",\r\n  \"description\": \"Beschreibung\",\r\n"
                           "  \"params\": {\r\n    \"comp.attackMs\": ", 0), 0u) << text;
    // The last 8 bytes close params and the object, with no line end after the final brace.
    EXPECT_EQ (text.substr (text.size() - 8), "\r\n  }\r\n}");
    EXPECT_EQ (paramsFromJson (juce::JSON::parse (target).getProperty ("params", {})), preset.params);
}

TEST_F (PresetFolder, ExportToAMissingFolderFails)
{
    // Parent folders are not created; the failure comes back as a message instead of an empty
    // string.
    EXPECT_EQ (exportPresetFile ({}, homeFolder().getChildFile ("no/such/x.tvpreset")), "Export fehlgeschlagen.");
}

TEST_F (PresetFolder, ImportCompletesParamsAndKeepsOtherMembers)
{
    const auto source = homeFolder().getChildFile ("Quelle.json");
    // Members in an unusual order, extra members, a padded name and an out-of-range type, to show
    // what import keeps and what it completes.
    writeBytes (source, R"({"extra": [1, 2], "format": "TamsovoxPro-Preset", "params": {"comp.ratio": 4.5, "eq.band0.type": 9}, "name": "  Weich  ", "zzz": "last"})");

    ASSERT_EQ (importPresetFile (source), "");
    // The file is named after the trimmed name.
    const auto file = presetFolder().getChildFile ("Weich.tvpreset");
    ASSERT_TRUE (file.existsAsFile());

    const auto json = juce::JSON::parse (file);
    const auto& props = json.getDynamicObject()->getProperties();
    const juce::StringArray order { "extra", "format", "params", "name", "zzz" };
    // Every source member survives, in the source's order.
    ASSERT_EQ (props.size(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);

    EXPECT_EQ (json["name"].toString(), "  Weich  ") << "the member itself is not changed";
    // params is completed to every key of the table (paramsToMap of default parameters gives the
    // full count).
    EXPECT_EQ (json["params"].getDynamicObject()->getProperties().size(), (int) paramsToMap ({}).size());
    auto expected = defaultParamsWithEq();
    expected.comp.ratio = 4.5f;
    // Keys missing from the source take defaults, and 9 is clamped to 6.
    expected.eq.bands[0].type = 6;
    EXPECT_EQ (paramsFromJson (json["params"]), expected);
    // Every line feed in the written file follows a carriage return.
    EXPECT_FALSE (test::hasLoneLineFeed (readBytes (file)));
}

TEST_F (PresetFolder, ImportNeverReplacesAPreset)
{
    const auto source = homeFolder().getChildFile ("a.tvpreset");
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "Take 1"})");

    // Importing the same source three times must give three files, not replace one.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (importPresetFile (source), "");

    // A name ending in a digit gets "_2", "_3" appended, while the name inside each file stays
    // "Take 1".
    EXPECT_EQ (test::fileNamesIn (presetFolder()),
               (juce::StringArray { "Take 1.tvpreset", "Take 1_2.tvpreset", "Take 1_3.tvpreset" }));
    for (const auto& p : userPresets())
        EXPECT_EQ (p.name, "Take 1");

    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "Solo"})");
    ASSERT_EQ (importPresetFile (source), "");
    ASSERT_EQ (importPresetFile (source), "");
    // A name not ending in a digit gets the number appended directly: the second "Solo" becomes
    // "Solo2".
    EXPECT_TRUE (presetFolder().getChildFile ("Solo2.tvpreset").existsAsFile());
}

TEST_F (PresetFolder, ImportNamesTheFileAfterTheSourceWhenUnnamed)
{
    const auto source = homeFolder().getChildFile ("Ohne Namen.preset");
    // A blank name falls back to the source file's name without its extension.
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "   "})");
    ASSERT_EQ (importPresetFile (source), "");
    EXPECT_TRUE (presetFolder().getChildFile ("Ohne Namen.tvpreset").existsAsFile());
}

TEST_F (PresetFolder, ImportStripsPathCharactersFromTheFileName)
{
    const auto source = homeFolder().getChildFile ("x.json");
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "../../etc/a:b?"})");
    ASSERT_EQ (importPresetFile (source), "");
    // "/", ":", "?" and the dots are dropped, leaving "etcab": the file lands in the preset folder
    // and its name does not start with a dot.
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray { "etcab.tvpreset" }) << "no hidden file";
}

TEST_F (PresetFolder, ImportOfAnInvalidFileFailsAndChangesNothing)
{
    writePreset ("Keep.tvpreset", R"({"name": "Keep"})");
    const auto before = test::fileNamesIn (presetFolder());

    // The format must match exactly (case and trailing space count), the root must be an object
    // that parses, and empty text fails; each gets the same message.
    const char* const sources[] = {
        R"({"format": "tamsovoxpro-preset", "name": "A"})",
        R"({"format": "TamsovoxPro-Preset ", "name": "A"})",
        R"({"name": "A"})",
        R"([{"format": "TamsovoxPro-Preset"}])",
        R"({"format": "TamsovoxPro-Preset", )",
        "",
    };
    const auto source = homeFolder().getChildFile ("in.tvpreset");
    for (const auto* text : sources)
    {
        writeBytes (source, text);
        EXPECT_EQ (importPresetFile (source), juce::String::fromUTF8 ("Keine gültige Tamsovox-Pro-Presetdatei.")) << text;
    }
    EXPECT_EQ (importPresetFile (homeFolder().getChildFile ("missing.tvpreset")),
               juce::String::fromUTF8 ("Keine gültige Tamsovox-Pro-Presetdatei."));
    // No failed import leaves a file behind.
    EXPECT_EQ (test::fileNamesIn (presetFolder()), before);
}

TEST_F (PresetFolder, ImportRejectsTooDeepAndTooLargeFiles)
{
    const std::string head = R"({"format": "TamsovoxPro-Preset", "name": "A", )";
    // 200000 brackets, 65 nested objects inside the root, and a 2 MiB string are each refused with
    // the invalid-file message.
    const std::string sources[] = {
        head + R"("x": )" + std::string (200000, '[') + "}",
        head + R"("x": )" + std::string (65, '{') + "}",
        head + R"("pad": ")" + std::string (2 * 1024 * 1024, 'x') + "\"}",
    };
    const auto source = homeFolder().getChildFile ("in.tvpreset");
    for (const auto& text : sources)
    {
        writeBytes (source, text);
        EXPECT_EQ (importPresetFile (source), juce::String::fromUTF8 ("Keine gültige Tamsovox-Pro-Presetdatei.")) << text.size();
    }
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray());

    // nesting within the limit still imports
    writeBytes (source, head + R"("x": )" + std::string (60, '[') + std::string (60, ']') + "}");
    EXPECT_EQ (importPresetFile (source), "");
}

// A file that claims no size and never ends, one that never opens for reading, and one
// that is not UTF-8: refused at once, in the folder and as an import.
TEST_F (PresetFolder, FilesThatAreNoPlainTextAreRefusedWithoutReadingThemWhole)
{
    // /dev/zero has no size and never ends; a FIFO with no writer would block an open for reading;
    // the third file holds bytes that are no valid UTF-8. All three are refused without hanging.
    const auto zero = homeFolder().getChildFile ("zero.tvpreset");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto fifo = homeFolder().getChildFile ("fifo.tvpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto broken = homeFolder().getChildFile ("broken.tvpreset");
    writeBytes (broken, "{\"format\": \"TamsovoxPro-Preset\", \"name\": \"A\xCD\xCD" "B\"}");

    for (const auto& source : { zero, fifo, broken })
        EXPECT_EQ (importPresetFile (source), juce::String::fromUTF8 ("Keine gültige Tamsovox-Pro-Presetdatei."))
            << source.getFileName();
    EXPECT_EQ (test::fileNamesIn (presetFolder()), juce::StringArray());

    // The same endless file inside the preset folder is passed over while a normal file next to it
    // still lists.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (presetFolder().getChildFile ("zero.tvpreset"), true));
    writePreset ("fine.tvpreset", R"({"name": "Fine"})");
    const auto users = userPresets();
    ASSERT_EQ (users.size(), 1);
    EXPECT_EQ (users[0].name, "Fine");
}

TEST_F (PresetFolder, ImportedNamesLoseControlCharactersAndReorderingMarks)
{
    const auto source = homeFolder().getChildFile ("in.tvpreset");
    // The reordering mark, the CR LF and the control character are removed, leaving "Natural
    // Studio", which a user preset may share with the factory one.
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "Natural\u202e Studio\r\n\u000f", "params": {}})");
    ASSERT_EQ (importPresetFile (source), "");
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "~Heim", "params": {}})");
    ASSERT_EQ (importPresetFile (source), "");

    juce::StringArray names;
    for (const auto& p : userPresets())
        names.add (p.name);
    // A case-sensitive sort gives a fixed order for the comparison.
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { "Natural Studio", "~Heim" }));
    // A leading "~" is kept in the file name, and the file is found through "./" inside the
    // folder.
    EXPECT_TRUE (presetFolder().getChildFile ("./~Heim.tvpreset").existsAsFile()) << "inside the folder";
}

TEST_F (PresetFolder, ImportWithoutPresetFolderFails)
{
    presetFolder().deleteRecursively();
    const auto source = homeFolder().getChildFile ("in.tvpreset");
    writeBytes (source, R"({"format": "TamsovoxPro-Preset", "name": "A"})");
    // Without the preset folder, import fails with its own message instead of the invalid-file
    // one.
    EXPECT_EQ (importPresetFile (source), "Import fehlgeschlagen.");
}

TEST_F (PresetFolder, DeleteOnlyExistingUserFiles)
{
    const auto file = writePreset ("Mine.tvpreset", R"({"name": "Mine"})");
    const auto sub = presetFolder().getChildFile ("Sub.tvpreset");
    sub.createDirectory();

    struct Case { Preset preset; bool deleted; };
    // Fields as above: name, description, isFactory, file, params. Deletion is refused for a
    // factory entry (even one pointing at a real user file), an empty path, a missing file, a
    // directory and a relative path.
    const Case cases[] = {
        { { "Natural Studio", {}, true, {}, {} }, false },
        { { "Mine", {}, true, file.getFullPathName(), {} }, false },   // factory flag wins
        { { "x", {}, false, {}, {} }, false },
        { { "x", {}, false, presetFolder().getChildFile ("Gone.tvpreset").getFullPathName(), {} }, false },
        { { "x", {}, false, sub.getFullPathName(), {} }, false },
        { { "x", {}, false, "relative.tvpreset", {} }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (deleteUserPreset (c.preset), c.deleted) << c.preset.file;
    // None of the refused calls touched the real file or the directory.
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (sub.isDirectory());

    // Only a non-factory entry with the absolute path of an existing file is deleted, and the call
    // returns true.
    EXPECT_TRUE (deleteUserPreset ({ "Mine", {}, false, file.getFullPathName(), {} }));
    EXPECT_FALSE (file.exists());
}

} // namespace
} // namespace tvp
