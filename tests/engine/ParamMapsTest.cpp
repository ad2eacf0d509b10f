/*
 * Tests the parameter table and the conversions between `ChainParams` and a map from key to
 * double. `fields()` yields 111 entries, each with a key, a getter and a setter. `paramsToMap`
 * reads every entry into an ordered map. `paramsFromMap` writes a map's known keys with finite
 * values onto a base record and then normalises it, and `paramconv` turns doubles into ints. The
 * tests pin the table's order, check that each setter reaches its own member, and trace the
 * rounding, clamping and overflow behaviour case by case.
 */
#include "engine/params/NormaliseParams.h"
#include "engine/params/ParamMaps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>

using namespace tvp;

namespace
{
// The non-finite cases: `paramsFromMap` skips these values, while the int conversions send them to
// 0 or `INT_MIN`.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A record in which every member differs from its default and lies in range.
ChainParams unusualParams()
{
    // Every value must already survive `normaliseParams` unchanged, since `RoundTripOverAnyBase`
    // asserts exactly that before using it.
    ChainParams p;
    p.input = { 7.25f, 2, true };
    p.highPass = { false, 133.5f, 1 };
    p.hum = { true, 60.0f, 6 };
    p.noise = { 3, 0 };
    p.gate = { false, 0, 33.0f, 7.5f, -61.0f, 2.5f, 0.7f, 420.0f, 900.0f, 33.0f, 4.25f };
    p.eq.enabled = false;
    // The values vary with `i`, so no two bands are equal; `i % 7` stays within 0 to 6, the top
    // type (`eq.band0.type` 7 clamps to 6).
    for (int i = 0; i < EqParams::numBands; ++i)
        p.eq.bands[(size_t) i] = { i % 2 == 0, i % 7, 100.0f * float (i + 1), float (i) - 4.5f, 0.7f + float (i) };
    p.deEsser = { false, 1, 7777.0f, -12.0f, 17.0f };
    p.comp = { false, 5, -31.0f, 7.5f, 0.05f, 1999.0f, 0.0f, -11.5f, true };
    p.enhancer = { false, -3.0f, 11.0f, -12.0f, 4.0f, 0.3f, 0.9f, 1 };
    p.leveler = { true, -6.0f, 17.5f };
    p.limiter = { false, -11.0f, 999.0f, 4.9f };
    p.output.gainDb = -23.0f;
    p.macros = { 0.0f, 100.0f, 12.5f, 99.0f, 1.0f, 73.0f, 44.0f, 61.0f };
    return p;
}
}

TEST (ParamTable, Has111UniqueKeysInTableOrder)
{
    const auto& table = fields();
    // Asserted rather than expected, so the fixed indexes below are in bounds.
    ASSERT_EQ (table.size(), 111u);

    std::set<std::string> keys;
    for (const auto& f : table)
        keys.insert (f.key);
    // The set drops duplicates, so a size of 111 proves the keys are unique.
    EXPECT_EQ (keys.size(), 111u);

    EXPECT_EQ (table[0].key, "input.gainDb");
    EXPECT_EQ (table[12].key, "gate.thresholdDb"); // the gate keys are not in declaration order
    EXPECT_EQ (table[19].key, "gate.mode");
    EXPECT_EQ (table[60].key, "macros.output");
    EXPECT_EQ (table[61].key, "eq.band0.enabled");
    // Bands start at index 61 with five keys each, the fifth being `q`: 61 + 15 + 4 = 80 is band
    // 3's `q`, and 61 + 49 = 110 is band 9's.
    EXPECT_EQ (table[61 + 5 * 3 + 4].key, "eq.band3.q");
    EXPECT_EQ (table[110].key, "eq.band9.q");
    // `fields()` hands back one shared table, at the same address on every call.
    EXPECT_EQ (&fields(), &table);
}

TEST (ParamTable, EveryKeyAddressesItsOwnMember)
{
    // Writing one key must change exactly that key's value and no other: catches a
    // getter or setter wired to the wrong member.
    const ChainParams base;
    const auto before = paramsToMap (base);
    for (const auto& f : fields())
    {
        ChainParams p = base;
        const double v = f.getter (p);
        // A flag reading 1 would still read 1 after writing 2, so values from 0.5 to 1 get 0
        // instead: true becomes 0, 0 becomes 1, and a gain of 0 dB becomes 1.
        f.setter (p, v >= 0.5 && v <= 1.0 ? 0.0 : v + 1.0);
        const auto after = paramsToMap (p);
        for (const auto& [key, value] : after)
        {
            if (key == f.key)
                EXPECT_NE (value, before.at (key)) << key;
            else
                EXPECT_EQ (value, before.at (key)) << "writing " << f.key << " changed " << key;
        }
    }
}

TEST (ParamMaps, ToMapGivesExactValues)
{
    ChainParams p;
    p.eq.bands[4].q = 0.7f;
    p.gate.enabled = false;
    const auto m = paramsToMap (p);

    EXPECT_EQ (m.size(), 111u);
    // `0.7f` widened to double is exactly this, so the map carries the float's value with no
    // decimal rounding.
    EXPECT_EQ (m.at ("eq.band4.q"), 0.699999988079071);
    EXPECT_EQ (m.at ("gate.enabled"), 0.0);
    EXPECT_EQ (m.at ("highPass.enabled"), 1.0);
    EXPECT_EQ (m.at ("gate.rangeDb"), 90.0);
    EXPECT_EQ (m.at ("noise.engine"), 1.0);
    // ordered by key bytes: "comp.attackMs" before "comp.autoMakeup", bands before "eq.enabled"
    auto keyPos = [&m] (const char* k) { return std::distance (m.begin(), m.find (k)); };
    // The map orders keys by bytes: 't' sorts before 'u', and 'b' (band) before 'e' (enabled).
    EXPECT_LT (keyPos ("comp.attackMs"), keyPos ("comp.autoMakeup"));
    EXPECT_LT (keyPos ("eq.band9.type"), keyPos ("eq.enabled"));
}

TEST (ParamMaps, RoundTripOverAnyBase)
{
    const ChainParams p = unusualParams();
    ChainParams check = p;
    normaliseParams (check);
    ASSERT_EQ (check, p) << "fixture must already be normalised";

    ChainParams otherBase;
    otherBase.input.gainDb = 12.0f;
    otherBase.eq.bands[9].q = 3.0f;
    // A full map overwrites every field, so all three bases, `p` itself among them, give `p` back.
    for (const ChainParams& base : { ChainParams(), otherBase, p })
        EXPECT_EQ (paramsFromMap (paramsToMap (p), base), p);
}

TEST (ParamMaps, EmptyMapGivesNormalisedBase)
{
    ChainParams base;
    base.input.gainDb = 100.0f;
    base.comp.style = 9;
    ChainParams expected = base;
    // Gain 100 and style 9 lie out of range, so `expected` differs from `base`; an empty map still
    // normalises.
    normaliseParams (expected);
    EXPECT_EQ (paramsFromMap ({}, base), expected);
}

struct FromMapCase
{
    const char* key;
    double value;
    double expected; // as read back through paramsToMap
};

class ParamMapsFromMap : public ::testing::TestWithParam<FromMapCase> {};

TEST_P (ParamMapsFromMap, ConvertsAndNormalises)
{
    const auto& c = GetParam();
    // One key over the default record, read back through `paramsToMap`, so float narrowing and the
    // range clamp both show in the result.
    const ChainParams p = paramsFromMap ({ { c.key, c.value } }, ChainParams());
    EXPECT_EQ (paramsToMap (p).at (c.key), c.expected) << c.key << " = " << c.value;
}

// `slope` truncates while `level`, `style` and `enabled` round half away from zero. A value that
// does not fit an int becomes 0 when rounded or `INT_MIN` when truncated, and then the clamp
// applies: `hum.harmonics` 1e12 becomes `INT_MIN` and is clamped to 1. 1e300 is finite as a
// double, so it is not skipped, yet it narrows to infinity and clamps to -24.
INSTANTIATE_TEST_SUITE_P (
    Cases, ParamMapsFromMap,
    ::testing::Values (
        FromMapCase { "highPass.slope", 1.9, 1.0 },  // truncating
        FromMapCase { "highPass.slope", 2.9, 2.0 },
        FromMapCase { "noise.level", 1.6, 2.0 },     // rounding
        FromMapCase { "noise.level", 2.5, 3.0 },     // halves away from zero
        FromMapCase { "noise.level", -0.4, 0.0 },
        FromMapCase { "noise.level", 1e12, 0.0 },    // does not fit an int: 0, then in range
        FromMapCase { "noise.level", -1e12, 0.0 },
        FromMapCase { "hum.harmonics", 1e12, 1.0 },  // INT_MIN, clamped up to 1
        FromMapCase { "hum.harmonics", 5.99, 5.0 },
        FromMapCase { "comp.style", -2.5, 0.0 },
        FromMapCase { "comp.style", 4.5, 5.0 },
        FromMapCase { "gate.enabled", 0.5, 1.0 },
        FromMapCase { "gate.enabled", 0.49, 0.0 },
        FromMapCase { "gate.enabled", 7.0, 1.0 },
        FromMapCase { "input.mute", -1.0, 0.0 },
        FromMapCase { "hum.baseFreq", 57.0, 60.0 },
        FromMapCase { "hum.baseFreq", 54.0, 50.0 },
        FromMapCase { "eq.band7.q", 0.7, 0.699999988079071 },
        FromMapCase { "eq.band0.type", 7.0, 6.0 },
        FromMapCase { "input.gainDb", 1e300, -24.0 }, // narrows to +kInf, which falls to the lower bound
        FromMapCase { "input.gainDb", 40.0, 36.0 },
        FromMapCase { "input.gainDb", kNaN, 0.0 },     // skipped: base value kept
        FromMapCase { "input.gainDb", kInf, 0.0 },
        FromMapCase { "input.gainDb", -kInf, 0.0 }));

TEST (ParamMaps, UnknownKeysAndNonFiniteValuesChangeNothing)
{
    ChainParams base;
    base.input.gainDb = 6.0f;
    // Keys match exactly and by case, and bands run 0 to 9, so none of these keys exist; NaN and
    // -inf are skipped even on real keys.
    const ChainParams p = paramsFromMap ({ { "input.gainDb", kNaN },
                                           { "INPUT.GAINDB", 3.0 },
                                           { "input.gain", 3.0 },
                                           { "eq.band10.q", 3.0 },
                                           { "comp.ratio", -kInf } },
                                         base);
    EXPECT_EQ (p, base);
}

struct IntConversionCase
{
    double value;
    int rounded;
    int truncated;
};

class ParamConversions : public ::testing::TestWithParam<IntConversionCase> {};

TEST_P (ParamConversions, IntegerSettersNeverOverflow)
{
    const auto& c = GetParam();
    // When the result does not fit, `toIntRounded` gives 0 and `toIntTruncated` gives `INT_MIN`.
    // For example, 2147483647.5 rounds to 2^31 and so gives 0, but truncates to `INT_MAX`; -0.5
    // rounds to -1 and truncates to 0.
    EXPECT_EQ (paramconv::toIntRounded (c.value), c.rounded) << c.value;
    EXPECT_EQ (paramconv::toIntTruncated (c.value), c.truncated) << c.value;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ParamConversions,
    ::testing::Values (IntConversionCase { 0.0, 0, 0 },
                       IntConversionCase { 1.5, 2, 1 },
                       IntConversionCase { -1.5, -2, -1 },
                       IntConversionCase { -0.5, -1, 0 },
                       IntConversionCase { 2147483647.0, INT_MAX, INT_MAX },
                       IntConversionCase { 2147483647.4, INT_MAX, INT_MAX },
                       IntConversionCase { 2147483647.5, 0, INT_MAX },      // rounds to 2^31
                       IntConversionCase { 2147483648.0, 0, INT_MIN },
                       IntConversionCase { -2147483648.0, INT_MIN, INT_MIN },
                       IntConversionCase { -2147483648.6, 0, INT_MIN },     // rounds below INT_MIN
                       IntConversionCase { -2147483648.4, INT_MIN, INT_MIN },
                       IntConversionCase { 1e300, 0, INT_MIN },
                       IntConversionCase { kNaN, 0, INT_MIN },
                       IntConversionCase { kInf, 0, INT_MIN }));
