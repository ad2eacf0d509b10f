/*
 * Tests the factory presets. It covers the equaliser base returned by defaultParamsWithEq, the
 * fixed display order and texts of the list, the rules for ids and ranges, and a parameterised
 * table that lists, for each preset, exactly which members differ from the base. A record counts
 * as in range when normaliseParams leaves it unchanged, checked by comparing it with its
 * normalised copy. Differences are checked through expectChangedOnly using dotted member keys and
 * zero tolerance.
 */
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "ParamDiff.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tvp;

namespace
{
// Works on a copy, so the caller's record is not changed; equality with the input then means the
// record was already in range.
ChainParams normalised (ChainParams p)
{
    normaliseParams (p);
    return p;
}
}

TEST (DefaultParamsWithEq, LaysTheFactoryEqualiserOverTheDefaults)
{
    struct BandCase
    {
        int type;
        float freq;
        float q;
    };
    // Band type 1 sits on the lowest band and type 2 on the highest, with type 0 between; Q is 0.7
    // at both ends, 1.0 on the 200 Hz band and 1.2 elsewhere. The meaning of the type codes is not
    // asserted here.
    const BandCase bands[EqParams::numBands] = {
        { 1, 100, 0.7f }, { 0, 200, 1.0f },  { 0, 350, 1.2f },  { 0, 500, 1.2f },  { 0, 800, 1.2f },
        { 0, 1500, 1.2f }, { 0, 3000, 1.2f }, { 0, 5000, 1.2f }, { 0, 8000, 1.2f }, { 2, 12000, 0.7f },
    };

    const ChainParams p = defaultParamsWithEq();
    EXPECT_TRUE (p.eq.enabled);
    for (size_t i = 0; i < std::size (bands); ++i)
    {
        SCOPED_TRACE ("band " + std::to_string (i));
        EXPECT_TRUE (p.eq.bands[i].enabled);
        EXPECT_EQ (p.eq.bands[i].type, bands[i].type);
        EXPECT_EQ (p.eq.bands[i].freq, bands[i].freq);
        EXPECT_EQ (p.eq.bands[i].gainDb, 0.0f);
        EXPECT_EQ (p.eq.bands[i].q, bands[i].q);
    }

    // Apart from the bands it is the plain default record, and already in range.
    ChainParams withoutBands = p;
    // Copies the default bands over p's bands, so the comparison below proves the bands are the
    // only difference; it also means eq.enabled, asserted true above, must be true in the default
    // record as well.
    withoutBands.eq.bands = ChainParams {}.eq.bands;
    EXPECT_EQ (withoutBands, ChainParams {});
    EXPECT_EQ (normalised (p), p);
}

TEST (FactoryPresets, ListInDisplayOrder)
{
    struct Entry
    {
        const char* id;
        const char* name;
        const char* description;
    };
    // The last entry, custom-studio, is the one CustomStudioIsTheEqualiserBase reaches through
    // back().
    const Entry expected[] = {
        { "natural-studio", "Natural Studio", "Klar, ausgewogen und natürlich." },
        { "deep-broadcast", "Deep Broadcast", "Voll, warm, kräftig und radiotauglich." },
        { "podcast-pro", "Podcast Professional", "Konstante Lautstärke und hohe Verständlichkeit." },
        { "gaming-pro", "Gaming Pro", "Deutlich, direkt, ohne starke Nebengeräusche." },
        { "streaming-studio", "Streaming Studio", "Präsente Stimme für Livestreams." },
        { "warm-voice", "Warm Voice", "Mehr Wärme und Körper." },
        { "crystal-clear", "Crystal Clear", "Besonders deutliche Artikulation." },
        { "radio-host", "Radio Host", "Verdichteter Broadcast-Sound." },
        { "voiceover", "Voiceover", "Natürlich, sauber und professionell." },
        { "quiet-room", "Quiet Room", "Stärkere Geräuschreduzierung für laute Umgebungen." },
        { "soft-vocal", "Soft Vocal", "Sanfte, wenig aggressive Dynamikbearbeitung." },
        { "custom-studio", "Custom Studio", "Ausgangspunkt für dein eigenes Profil." },
    };

    const auto& presets = factoryPresets();
    // ASSERT stops the test before the loop could index past the end of expected.
    ASSERT_EQ (presets.size(), std::size (expected));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].id, expected[i].id) << i;
        EXPECT_EQ (presets[i].name, expected[i].name) << i;
        EXPECT_EQ (presets[i].description, expected[i].description) << i;
    }
}

TEST (FactoryPresets, SameListObjectOnEveryCall)
{
    const auto& first = factoryPresets();
    const auto& second = factoryPresets();
    // The same object address and the same data pointer show the list is built once and returned
    // by reference, so callers may keep references across calls.
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (first.data(), second.data());
}

TEST (FactoryPresets, IdsAreUniqueLowerCaseWithHyphens)
{
    std::set<std::string> seen;
    for (const auto& preset : factoryPresets())
    {
        // set::insert reports false in .second for an id already seen, which flags duplicates;
        // find_first_not_of allows only a–z and the hyphen, so digits and capital letters fail.
        EXPECT_TRUE (seen.insert (preset.id).second) << preset.id;
        EXPECT_EQ (preset.id.find_first_not_of ("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << preset.id;
    }
}

TEST (FactoryPresets, EveryPresetIsInRangeWithTheFullEqualiser)
{
    const ChainParams base = defaultParamsWithEq();
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        EXPECT_EQ (normalised (preset.params), preset.params);
        EXPECT_TRUE (preset.params.eq.enabled);
        for (size_t i = 0; i < preset.params.eq.bands.size(); ++i)
        {
            EXPECT_TRUE (preset.params.eq.bands[i].enabled) << i;
            // Band 2 is the only band a preset may retune, as deep-broadcast and crystal-clear do;
            // every other band must equal the base exactly, field for field.
            if (i != 2)
            {
                EXPECT_EQ (preset.params.eq.bands[i], base.eq.bands[i]) << i;
            }
        }
    }
}

TEST (FactoryPresets, CustomStudioIsTheEqualiserBase)
{
    const auto& presets = factoryPresets();
    // back() is custom-studio, according to the display order checked above.
    EXPECT_EQ (presets.back().params, defaultParamsWithEq());
}

TEST (FactoryPresets, MakeFactoryPresetNormalisesAfterTheModifier)
{
    // The modifier pushes the output gain to 99, out of range, and sets an in-range band gain. The
    // result has 24 and 3, which shows that normalisation runs after the modifier. The non-ASCII
    // description must come back unchanged.
    const auto preset = makeFactoryPreset ("x", "X", "Ä", [] (ChainParams& p) {
        p.output.gainDb = 99.0f;
        p.eq.bands[4].gainDb = 3.0f;
    });
    EXPECT_EQ (preset.id, "x");
    EXPECT_EQ (preset.name, "X");
    EXPECT_EQ (preset.description, "Ä");
    expectChangedOnly (preset.params, defaultParamsWithEq(),
                       { { "output.gainDb", 24.0 }, { "eq.band4.gainDb", 3.0 } }, 0.0);
}

struct PresetCase
{
    const char* id;
    std::vector<KeyValue> assignments; // float values, compared exactly
};

// Gives gtest the preset id to print in failure messages, instead of a byte dump of the struct.
void PrintTo (const PresetCase& c, std::ostream* os) { *os << c.id; }

// Each preset must differ from the equaliser base in exactly the members it sets.
class FactoryPresetValues : public ::testing::TestWithParam<PresetCase> {};

// The linear search keeps the last match; ids are unique according to the test above, so at most
// one preset matches. ASSERT_NE stops the test before a missing id would be dereferenced.
TEST_P (FactoryPresetValues, DifferFromTheBaseOnlyWhereSet)
{
    const auto& c = GetParam();
    const FactoryPreset* preset = nullptr;
    for (const auto& p : factoryPresets())
        if (p.id == c.id)
            preset = &p;
    ASSERT_NE (preset, nullptr);
    expectChangedOnly (preset->params, defaultParamsWithEq(), c.assignments, 0.0);
}

// custom-studio has no assignments, so it must equal the base exactly. Switches such as
// leveler.enabled and hum.enabled are written as 1, and satType and comp.style as plain numbers,
// all compared as values.
INSTANTIATE_TEST_SUITE_P (
    AllPresets, FactoryPresetValues,
    ::testing::Values (
        PresetCase { "natural-studio",
                     { { "noise.level", 2 }, { "gate.thresholdDb", -48 }, { "comp.thresholdDb", -20 },
                       { "comp.ratio", 2.5 }, { "comp.makeupDb", 2.5 }, { "enhancer.presenceDb", 1 },
                       { "enhancer.airDb", 1 }, { "enhancer.warmthDb", 0.5 } } },
        PresetCase { "deep-broadcast",
                     { { "highPass.freq", 70 }, { "enhancer.bassDb", 3 }, { "enhancer.warmthDb", 2.5 },
                       { "enhancer.presenceDb", 2 }, { "enhancer.saturation", 0.2f }, { "enhancer.satType", 0 },
                       { "eq.band2.gainDb", -2 }, { "eq.band2.q", 1.2f }, { "comp.style", 1 },
                       { "comp.thresholdDb", -24 }, { "comp.ratio", 4 }, { "comp.attackMs", 5 },
                       { "comp.releaseMs", 150 }, { "comp.makeupDb", 5 }, { "deEsser.thresholdDb", -32 } } },
        PresetCase { "podcast-pro",
                     { { "comp.thresholdDb", -24 }, { "comp.ratio", 3.5 }, { "comp.makeupDb", 4 },
                       { "leveler.enabled", 1 }, { "leveler.targetDb", -20 }, { "enhancer.presenceDb", 2 },
                       { "eq.band2.gainDb", -1.5 }, { "deEsser.maxReductionDb", 8 } } },
        PresetCase { "gaming-pro",
                     { { "highPass.freq", 120 }, { "noise.level", 3 }, { "gate.thresholdDb", -40 },
                       { "gate.minOpenMs", 18 }, { "comp.style", 3 }, { "comp.thresholdDb", -20 },
                       { "comp.ratio", 4 }, { "comp.makeupDb", 4 }, { "enhancer.presenceDb", 3 },
                       { "enhancer.warmthDb", 0 }, { "enhancer.bassDb", -2 }, { "enhancer.airDb", 0.5 } } },
        PresetCase { "streaming-studio",
                     { { "enhancer.presenceDb", 2.5 }, { "enhancer.airDb", 2 }, { "enhancer.exciter", 0.3f },
                       { "comp.style", 1 }, { "comp.thresholdDb", -22 }, { "comp.ratio", 3.5 },
                       { "comp.makeupDb", 4 }, { "leveler.enabled", 1 } } },
        PresetCase { "warm-voice",
                     { { "enhancer.warmthDb", 3.5 }, { "enhancer.bassDb", 2 }, { "enhancer.airDb", 0 },
                       { "enhancer.presenceDb", 0.5 }, { "enhancer.saturation", 0.3f }, { "enhancer.satType", 1 },
                       { "comp.style", 4 }, { "comp.thresholdDb", -22 }, { "comp.ratio", 3 },
                       { "deEsser.thresholdDb", -34 } } },
        PresetCase { "crystal-clear",
                     { { "highPass.freq", 100 }, { "eq.band2.gainDb", -2.5 }, { "eq.band2.q", 1.0 },
                       { "enhancer.presenceDb", 3.5 }, { "enhancer.warmthDb", 0 }, { "enhancer.airDb", 3 },
                       { "enhancer.exciter", 0.4f }, { "comp.thresholdDb", -20 }, { "comp.ratio", 3 },
                       { "deEsser.thresholdDb", -32 }, { "deEsser.maxReductionDb", 9 } } },
        PresetCase { "radio-host",
                     { { "comp.style", 1 }, { "comp.thresholdDb", -28 }, { "comp.ratio", 6 },
                       { "comp.attackMs", 3 }, { "comp.releaseMs", 100 }, { "comp.makeupDb", 7 },
                       { "comp.kneeDb", 4 }, { "enhancer.bassDb", 2.5 }, { "enhancer.warmthDb", 1.5 },
                       { "enhancer.presenceDb", 2.5 }, { "enhancer.airDb", 1.5 }, { "enhancer.saturation", 0.15f },
                       { "leveler.enabled", 1 } } },
        PresetCase { "voiceover",
                     { { "highPass.freq", 75 }, { "noise.level", 2 }, { "gate.thresholdDb", -50 },
                       { "comp.style", 0 }, { "comp.thresholdDb", -22 }, { "comp.ratio", 2.5 },
                       { "enhancer.presenceDb", 1.5 }, { "enhancer.airDb", 1.5 }, { "eq.band2.gainDb", -1 } } },
        PresetCase { "quiet-room",
                     { { "highPass.freq", 110 }, { "noise.level", 3 }, { "hum.enabled", 1 },
                       { "gate.thresholdDb", -38 }, { "gate.minOpenMs", 20 }, { "gate.holdMs", 220 } } },
        PresetCase { "soft-vocal",
                     { { "comp.style", 4 }, { "comp.thresholdDb", -18 }, { "comp.ratio", 2 },
                       { "comp.attackMs", 15 }, { "comp.releaseMs", 250 }, { "comp.kneeDb", 10 },
                       { "comp.makeupDb", 2 }, { "enhancer.presenceDb", 0.5 }, { "enhancer.airDb", 0.5 },
                       { "enhancer.warmthDb", 1.5 }, { "gate.thresholdDb", -50 }, { "gate.holdMs", 320 },
                       { "deEsser.maxReductionDb", 5 } } },
        PresetCase { "custom-studio", {} }),
    [] (const ::testing::TestParamInfo<PresetCase>& row) {
        // gtest parameter names may hold only letters, digits and underscores, so hyphens are
        // erased: natural-studio becomes naturalstudio.
        std::string name = row.param.id;
        std::erase (name, '-');
        return name;
    });
