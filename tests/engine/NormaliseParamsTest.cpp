/*
 * Tests for normaliseParams, which rewrites a ChainParams in place so its numeric members fall
 * inside fixed bounds. The range suite looks up each key in the fields() table from ParamMaps and
 * uses that entry's setter and getter, so one table both writes raw values and reads back the
 * normalised ones. Separate tests cover the mains frequency snapping to 50 or 60, a set of worked
 * clamps, and repeat passes. The last test uses paramsToMap to check that bool members are left
 * alone.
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
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

// Takes the params by value, so the caller's object stays unchanged and the result can be compared
// against the original.
ChainParams normalised (ChainParams p)
{
    normaliseParams (p);
    return p;
}

}

TEST (ChainParamsDefaults, AreInRangeAndAsDocumented)
{
    const ChainParams p;
    // Defaults must already be normalised: one pass over a default object must leave it equal to
    // itself.
    EXPECT_EQ (normalised (p), p);

    EXPECT_TRUE (p.eq.enabled);
    for (const auto& b : p.eq.bands)
        EXPECT_EQ (b, (EqBand { false, 0, 1000.0f, 0.0f, 1.0f }));
    EXPECT_FALSE (p.hum.enabled);
    EXPECT_FALSE (p.leveler.enabled);
    EXPECT_TRUE (p.highPass.enabled && p.gate.enabled && p.deEsser.enabled && p.comp.enabled
                 && p.enhancer.enabled && p.limiter.enabled);
    EXPECT_EQ (p.gate.mode, 1);
    EXPECT_EQ (p.noise.level, 2);
    EXPECT_EQ (p.noise.engine, 1);
    EXPECT_EQ (p.macros, MacroParams {});
    EXPECT_EQ (p.macros.output, 50.0f);
}

// Changing one band and one gate field in the copy must leave the source at its defaults, so the
// copy holds its own band array.
TEST (ChainParamsDefaults, CopiesAreIndependent)
{
    const ChainParams source;
    ChainParams copy = source;
    copy.eq.bands[3].gainDb = 5.0f;
    copy.gate.holdMs = 1.0f;
    EXPECT_EQ (source.eq.bands[3].gainDb, 0.0f);
    EXPECT_EQ (source.gate.holdMs, 250.0f);
    EXPECT_NE (copy, source);
}

TEST (EqParamsEquality, NaNMakesTheSectionUnequalToItself)
{
    EqParams a, b;
    b.bands[9].q = 1.5f;
    EXPECT_NE (a, b);
    a.bands[2].freq = fnan;
    // Float == is false for NaN, so a section holding a NaN is unequal even to itself. This is why
    // the idempotence test below needs a single pass to remove every NaN.
    EXPECT_FALSE (a == a);
}

struct RangeCase
{
    const char* key;
    double lower;
    double upper;
};

// Every ranged key with its bounds as floats; driven through the table so that a
// member missing from normaliseParams is caught too.
class NormaliseRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P (NormaliseRanges, ClampsToBoundsAndSendsNonFiniteToLower)
{
    const auto& c = GetParam();
    const Field* field = nullptr;
    // Linear search where the last match wins. A key missing from the table leaves field null, and
    // the ASSERT then reports that key.
    for (const auto& f : fields())
        if (f.key == c.key)
            field = &f;
    ASSERT_NE (field, nullptr) << c.key;

    // Each call starts from a default object and sets only one field, so other members cannot
    // affect the value read back.
    auto apply = [field] (double v)
    {
        ChainParams p;
        field->setter (p, v);
        normaliseParams (p);
        return field->getter (p);
    };

    EXPECT_EQ (apply (c.lower - 1000.0), c.lower) << c.key;
    EXPECT_EQ (apply (c.upper + 1000.0), c.upper) << c.key;
    EXPECT_EQ (apply (c.lower), c.lower) << c.key;
    EXPECT_EQ (apply (c.upper), c.upper) << c.key;
    // The midpoint is rounded so it is exact in a float and valid for integer keys. For example,
    // gate.attackMs gives (0.1 + 50) / 2 ≈ 25.05, which rounds to 25.
    const double mid = std::round ((c.lower + c.upper) / 2.0);
    EXPECT_EQ (apply (mid), mid) << c.key;

    static const std::set<std::string> intKeys { "input.channel", "highPass.slope", "hum.harmonics",
                                                 "noise.level", "noise.engine", "gate.mode", "eq.band0.type",
                                                 "deEsser.mode", "comp.style", "enhancer.satType" };
    // Only keys outside this list get the non-finite checks, because an int member cannot hold NaN
    // or infinity.
    if (! intKeys.contains (c.key))
    {
        // All three non-finite inputs must land on the lower bound, even +inf. A plain clamp would
        // send +inf to the upper bound instead.
        for (double bad : { (double) fnan, (double) finf, -(double) finf })
            EXPECT_EQ (apply (bad), c.lower) << c.key << " " << bad;
    }
}

// For the EQ fields only sample bands are listed: type of band 0, freq of band 5, gainDb of band 9
// and q of band 1.
INSTANTIATE_TEST_SUITE_P (
    AllRanges, NormaliseRanges,
    ::testing::Values (
        RangeCase { "input.gainDb", -24, 36 }, RangeCase { "input.channel", 0, 2 },
        RangeCase { "highPass.freq", 20, 400 }, RangeCase { "highPass.slope", 1, 2 },
        RangeCase { "hum.harmonics", 1, 6 }, RangeCase { "noise.level", 0, 3 },
        RangeCase { "noise.engine", 0, 1 }, RangeCase { "gate.mode", 0, 1 },
        RangeCase { "gate.minOpenMs", 0, 60 }, RangeCase { "gate.lookaheadMs", 0, 30 },
        RangeCase { "gate.thresholdDb", -90, 0 }, RangeCase { "gate.hysteresisDb", 0, 12 },
        RangeCase { "gate.attackMs", (double) 0.1f, 50 }, RangeCase { "gate.holdMs", 0, 1000 },
        RangeCase { "gate.releaseMs", 5, 2000 }, RangeCase { "gate.rangeDb", 0, 90 },
        RangeCase { "gate.ratio", 1, 20 }, RangeCase { "eq.band0.type", 0, 6 },
        RangeCase { "eq.band5.freq", 20, 20000 }, RangeCase { "eq.band9.gainDb", -18, 18 },
        RangeCase { "eq.band1.q", (double) 0.1f, 18 }, RangeCase { "deEsser.mode", 0, 1 },
        RangeCase { "deEsser.freq", 2000, 12000 }, RangeCase { "deEsser.thresholdDb", -60, 0 },
        RangeCase { "deEsser.maxReductionDb", 0, 18 }, RangeCase { "comp.style", 0, 5 },
        RangeCase { "comp.thresholdDb", -60, 0 }, RangeCase { "comp.ratio", 1, 20 },
        RangeCase { "comp.attackMs", (double) 0.05f, 200 }, RangeCase { "comp.releaseMs", 5, 2000 },
        RangeCase { "comp.kneeDb", 0, 24 }, RangeCase { "comp.makeupDb", -12, 24 },
        RangeCase { "enhancer.presenceDb", -12, 12 }, RangeCase { "enhancer.warmthDb", -12, 12 },
        RangeCase { "enhancer.bassDb", -12, 12 }, RangeCase { "enhancer.airDb", -12, 12 },
        RangeCase { "enhancer.exciter", 0, 1 }, RangeCase { "enhancer.saturation", 0, 1 },
        RangeCase { "enhancer.satType", 0, 1 }, RangeCase { "leveler.targetDb", -40, -6 },
        RangeCase { "leveler.maxGainDb", 0, 18 }, RangeCase { "limiter.ceilingDb", -12, 0 },
        RangeCase { "limiter.releaseMs", 5, 1000 }, RangeCase { "limiter.lookaheadMs", (double) 0.1f, 5 },
        RangeCase { "output.gainDb", -24, 24 }, RangeCase { "macros.warmth", 0, 100 },
        RangeCase { "macros.bass", 0, 100 }, RangeCase { "macros.clarity", 0, 100 },
        RangeCase { "macros.presence", 0, 100 }, RangeCase { "macros.compression", 0, 100 },
        RangeCase { "macros.noise", 0, 100 }, RangeCase { "macros.naturalness", 0, 100 },
        RangeCase { "macros.output", 0, 100 }));

struct MainsCase
{
    float in;
    float out;
};

class NormaliseMains : public ::testing::TestWithParam<MainsCase> {};

// The expected snapping is that values below 55 become 50 and values of 55 or more become 60. So
// 54.9 gives 50 and 55 gives 60. NaN gives 50 and +inf gives 60.
TEST_P (NormaliseMains, OnlyFiftyOrSixtySurvive)
{
    ChainParams p;
    p.hum.baseFreq = GetParam().in;
    normaliseParams (p);
    EXPECT_EQ (p.hum.baseFreq, GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P (Cases, NormaliseMains,
                          ::testing::Values (MainsCase { 54.9f, 50.0f }, MainsCase { 55.0f, 60.0f },
                                             MainsCase { 0.0f, 50.0f }, MainsCase { 1000.0f, 60.0f },
                                             MainsCase { 50.0f, 50.0f }, MainsCase { 60.0f, 60.0f },
                                             MainsCase { fnan, 50.0f }, MainsCase { finf, 60.0f },
                                             MainsCase { -finf, 50.0f }));

TEST (NormaliseParams, WorkedExamples)
{
    ChainParams p;
    p.input.gainDb = 40.0f;
    p.eq.bands[0].type = 7;
    p.eq.bands[1].type = -1;
    p.eq.bands[2].q = 0.0f;
    p.eq.bands[3].q = 30.0f;
    p.comp.attackMs = 0.0f;
    p.limiter.lookaheadMs = 0.0f;
    p.gate.attackMs = 0.0f;
    p.leveler.targetDb = 0.0f;
    p.macros.bass = 150.0f;
    p.macros.noise = -5.0f;
    // INT_MIN must clamp to the lower bound of 1 without wrapping around.
    p.highPass.slope = INT_MIN;
    normaliseParams (p);

    EXPECT_EQ (p.input.gainDb, 36.0f);
    // Integer band types are clamped in both directions: 7 becomes 6 and -1 becomes 0.
    EXPECT_EQ (p.eq.bands[0].type, 6);
    EXPECT_EQ (p.eq.bands[1].type, 0);
    EXPECT_EQ (p.eq.bands[2].q, 0.1f);
    EXPECT_EQ (p.eq.bands[3].q, 18.0f);
    EXPECT_EQ (p.comp.attackMs, 0.05f);
    EXPECT_EQ (p.limiter.lookaheadMs, 0.1f);
    EXPECT_EQ (p.gate.attackMs, 0.1f);
    EXPECT_EQ (p.leveler.targetDb, -6.0f);
    EXPECT_EQ (p.macros.bass, 100.0f);
    EXPECT_EQ (p.macros.noise, 0.0f);
    EXPECT_EQ (p.highPass.slope, 1);

    // A second pass on an already normalised object still clamps a newly written value, so -50
    // becomes -40, the lower bound.
    p.leveler.targetDb = -50.0f;
    normaliseParams (p);
    EXPECT_EQ (p.leveler.targetDb, -40.0f);
}

TEST (NormaliseParams, IsIdempotentAndNeverTouchesBools)
{
    // Every key set to a wild value, bools alternating: one pass fixes everything,
    // a second changes nothing, and no bool moved.
    const double wild[] = { 1e9, -1e9, std::numeric_limits<double>::quiet_NaN(), 0.3, -77.7, 123456.0 };
    // Each pass shifts which wild value lands on which key. Over the six passes, every key
    // receives every value once.
    for (size_t w = 0; w < std::size (wild); ++w)
    {
        ChainParams p;
        int i = 0;
        for (const auto& f : fields())
            f.setter (p, wild[(w + (size_t) i++) % std::size (wild)]);
        // Despite the name, this holds the whole map, but only the bool keys listed below are
        // compared.
        const auto boolsBefore = paramsToMap (p);

        ChainParams once = p;
        normaliseParams (once);
        ChainParams twice = once;
        normaliseParams (twice);
        // This equality only holds if the first pass left no NaN, since a NaN makes the objects
        // compare unequal.
        EXPECT_EQ (twice, once);

        const auto after = paramsToMap (once);
        for (const auto& key : { "input.mute", "highPass.enabled", "hum.enabled", "gate.enabled", "eq.enabled",
                                 "eq.band0.enabled", "eq.band9.enabled", "deEsser.enabled", "comp.enabled",
                                 "comp.autoMakeup", "enhancer.enabled", "leveler.enabled", "limiter.enabled" })
            EXPECT_EQ (after.at (key), boolsBefore.at (key)) << key;
    }
}
