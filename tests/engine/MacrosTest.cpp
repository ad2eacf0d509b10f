/*
 * Checks the macro layer, which turns 0 ... 100 controls into changes of the processing-chain
 * parameters, together with the one-step quick tweaks. applyMacros takes a base and a set of
 * macros, returns a new parameter set carrying those macros, and ends by normalising it. Each
 * table row lists every key a macro may change, and expectChangedOnly requires all other keys to
 * keep their base value. Macros act in a fixed order, so later ones see what earlier ones
 * produced. applyQuickTweak changes a set in place according to a kind number and also normalises
 * it.
 */
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"
#include "engine/params/NormaliseParams.h"
#include "ParamDiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

using namespace tvp;

namespace
{
// Quiet NaN, used to check that the bass and noise macros and the high-pass corner fall back to
// their lowest value.
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

using MacroMember = float MacroParams::*;

// Starts from default-constructed macros and overwrites only the listed members through member
// pointers; if a member is listed twice, the later value wins.
MacroParams macrosWith (std::initializer_list<std::pair<MacroMember, float>> values)
{
    MacroParams m;
    for (const auto& [member, value] : values)
        m.*member = value;
    return m;
}

// The equaliser base with exciter, saturation and gate range away from their bounds,
// so that scaling them shows.
ChainParams macroBase()
{
    ChainParams p = defaultParamsWithEq();
    p.enhancer.exciter = 0.2f;
    p.enhancer.saturation = 0.4f;
    p.gate.rangeDb = 40.0f;
    return p;
}

using Prepare = void (*) (ChainParams&);
}

TEST (ApplyMacros, NeutralMacrosLeaveEveryPresetAsItIs)
{
    // Default macros must be neutral. Because applyMacros also normalises, this requires every
    // factory preset to be normalised already.
    for (const auto& preset : factoryPresets())
        EXPECT_EQ (applyMacros (preset.params, MacroParams {}), preset.params) << preset.name;
}

TEST (ApplyMacros, UsesTheGivenMacrosNotTheBaseOnes)
{
    ChainParams base = macroBase();
    base.macros.output = 100.0f;
    base.macros.bass = 0.0f;

    // The base's own macros are ignored: neutral macros give neutral output gain and the base
    // high-pass, and the result carries the given macros.
    const ChainParams neutral = applyMacros (base, MacroParams {});
    EXPECT_EQ (neutral.macros, MacroParams {});
    EXPECT_EQ (neutral.output.gainDb, 0.0f);
    EXPECT_EQ (neutral.highPass.freq, 80.0f);

    const MacroParams loud = macrosWith ({ { &MacroParams::output, 70.0f } });
    EXPECT_EQ (applyMacros (base, loud).macros, loud);
    EXPECT_EQ (base.macros.output, 100.0f); // the base is left alone
}

TEST (ApplyMacros, EndsWithNormalisation)
{
    ChainParams base = macroBase();
    base.input.gainDb = 99.0f;
    base.eq.bands[7].q = 0.0f;
    // Normalisation clamps input gain 99 to 36, a zero Q up to 0.1 and the noise macro 250 to 100,
    // and running it a second time must change nothing.
    const ChainParams p = applyMacros (base, macrosWith ({ { &MacroParams::noise, 250.0f } }));
    EXPECT_EQ (p.input.gainDb, 36.0f);
    EXPECT_EQ (p.eq.bands[7].q, 0.1f);
    EXPECT_EQ (p.macros.noise, 100.0f);
    ChainParams again = p;
    normaliseParams (again);
    EXPECT_EQ (again, p);
}

struct HighPassCase
{
    float baseFreq;
    float expected;
};

class ApplyMacrosHighPassLimit : public ::testing::TestWithParam<HighPassCase> {};

// The corner is held inside 40..200 Hz even with the bass macro neutral.
TEST_P (ApplyMacrosHighPassLimit, AppliesAtNeutralBass)
{
    ChainParams base = macroBase();
    base.highPass.freq = GetParam().baseFreq;
    // Even neutral bass holds the high-pass corner inside 40 ... 200 Hz, with NaN taken as 40.
    EXPECT_EQ (applyMacros (base, MacroParams {}).highPass.freq, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, ApplyMacrosHighPassLimit,
                          ::testing::Values (HighPassCase { 300, 200 }, HighPassCase { 25, 40 },
                                             HighPassCase { 40, 40 }, HighPassCase { 200, 200 },
                                             HighPassCase { 150, 150 }, HighPassCase { fnan, 40 }));

struct MacroCase
{
    const char* name;
    MacroParams macros;
    std::vector<KeyValue> expected; // every other key stays as in the base
    Prepare prepare = nullptr;      // changes to macroBase() before the call
};

void PrintTo (const MacroCase& c, std::ostream* os) { *os << c.name; }

class ApplyMacrosEffects : public ::testing::TestWithParam<MacroCase> {};

TEST_P (ApplyMacrosEffects, ChangeOnlyTheirMembers)
{
    const auto& c = GetParam();
    // Shifts in the rows below, relative to a macro at 50. Warmth moves warmthDb by ±4; 100 also
    // adds 0.25 saturation, or 0.125 at 75, capped at 1. Bass moves bassDb by ±5. Presence moves
    // presenceDb by ±4, and 100 also lowers the de-esser threshold by 3 dB. Output moves gain by
    // ±10 dB, clamped to ±24. Clarity 100 gives warmth -2, air +3 and exciter +0.3, while 0 gives
    // warmth +2 and air -3 and leaves the exciter as it is.
    ChainParams base = macroBase();
    // The bass macro multiplies the high-pass corner by a factor that is symmetric on a log scale:
    // 100 gives 52.78 from 80, 0 gives 80²/52.78 ≈ 121.26, and 75 gives √(80 · 52.78) ≈ 64.98.
    // Noise 100 and 0 move the gate threshold by ±6 dB and its range by ±24 dB.
    if (c.prepare != nullptr)
        c.prepare (base);

    // The result carries the given macros, so they go into the reference too; expectChangedOnly
    // then compares with a tolerance of 1e-4.
    ChainParams reference = base;
    reference.macros = c.macros;
    // The rows fit these rules. Compression c multiplies the ratio by 1.6^((c - 50) / 50), then a
    // floor of 1 applies, and it moves the threshold by ±10 dB. Naturalness n of 75, 80 or 100,
    // with f = (n - 50) / 50, scales exciter and saturation by 1 - f, lowers the gate ratio by
    // 0.75 · f and maps the ratio r to 1 + (r - 1)(1 - 0.4f). Naturalness 0 multiplies the ratio
    // by 1.3 and adds 0.2 to the exciter. Worked case at 75: 3 · √1.6 ≈ 3.795 becomes 3.2358.
    expectChangedOnly (applyMacros (base, c.macros), reference, c.expected, 1e-4);
}

// Base (macroBase): warmth 1, saturation 0.4, bass 0, high-pass 80, air 1,
// exciter 0.2, presence 1.5, de-esser -30, comp -22 / 3:1 / +3, noise level 2,
// gate -45 / range 40 / ratio 2.5, output 0.
INSTANTIATE_TEST_SUITE_P (
    Cases, ApplyMacrosEffects,
    ::testing::Values (
        MacroCase { "WarmthUp", macrosWith ({ { &MacroParams::warmth, 100 } }),
                    { { "enhancer.warmthDb", 5 }, { "enhancer.saturation", 0.65 } } },
        MacroCase { "WarmthHalfUp", macrosWith ({ { &MacroParams::warmth, 75 } }),
                    { { "enhancer.warmthDb", 3 }, { "enhancer.saturation", 0.525 } } },
        MacroCase { "WarmthDown", macrosWith ({ { &MacroParams::warmth, 0 } }), { { "enhancer.warmthDb", -3 } } },
        MacroCase { "SaturationCapped", macrosWith ({ { &MacroParams::warmth, 100 } }),
                    { { "enhancer.warmthDb", 5 }, { "enhancer.saturation", 1 } },
                    [] (ChainParams& p) { p.enhancer.saturation = 0.9f; } },
        MacroCase { "BassUp", macrosWith ({ { &MacroParams::bass, 100 } }),
                    { { "enhancer.bassDb", 5 }, { "highPass.freq", 52.78032 } } },
        MacroCase { "BassDown", macrosWith ({ { &MacroParams::bass, 0 } }),
                    { { "enhancer.bassDb", -5 }, { "highPass.freq", 121.25733 } } },
        MacroCase { "BassAboveRange", macrosWith ({ { &MacroParams::bass, 150 } }),
                    { { "enhancer.bassDb", 5 }, { "highPass.freq", 52.78032 }, { "macros.bass", 100 } } },
        MacroCase { "BassNaNIsLowest", macrosWith ({ { &MacroParams::bass, fnan } }),
                    { { "enhancer.bassDb", -5 }, { "highPass.freq", 121.25733 }, { "macros.bass", 0 } } },
        MacroCase { "BassUpHitsLowerCorner", macrosWith ({ { &MacroParams::bass, 100 } }),
                    { { "enhancer.bassDb", 5 }, { "highPass.freq", 40 } },
                    [] (ChainParams& p) { p.highPass.freq = 50.0f; } },
        MacroCase { "ClarityUp", macrosWith ({ { &MacroParams::clarity, 100 } }),
                    { { "enhancer.warmthDb", -1 }, { "enhancer.airDb", 4 }, { "enhancer.exciter", 0.5 } } },
        MacroCase { "ClarityDown", macrosWith ({ { &MacroParams::clarity, 0 } }),
                    { { "enhancer.warmthDb", 3 }, { "enhancer.airDb", -2 } } },
        MacroCase { "PresenceUp", macrosWith ({ { &MacroParams::presence, 100 } }),
                    { { "enhancer.presenceDb", 5.5 }, { "deEsser.thresholdDb", -33 } } },
        MacroCase { "PresenceDown", macrosWith ({ { &MacroParams::presence, 0 } }),
                    { { "enhancer.presenceDb", -2.5 } } },
        MacroCase { "CompressionUp", macrosWith ({ { &MacroParams::compression, 100 } }),
                    { { "comp.thresholdDb", -32 }, { "comp.ratio", 4.8 }, { "comp.makeupDb", 6 } } },
        MacroCase { "CompressionDown", macrosWith ({ { &MacroParams::compression, 0 } }),
                    { { "comp.thresholdDb", -12 }, { "comp.ratio", 1.875 }, { "comp.makeupDb", 0 } } },
        MacroCase { "CompressionDownNeverBelowOne", macrosWith ({ { &MacroParams::compression, 0 } }),
                    { { "comp.thresholdDb", -12 }, { "comp.ratio", 1 }, { "comp.makeupDb", 0 } },
                    [] (ChainParams& p) { p.comp.ratio = 1.2f; } },
        MacroCase { "NoiseUp", macrosWith ({ { &MacroParams::noise, 100 } }),
                    { { "noise.level", 3 }, { "gate.thresholdDb", -39 }, { "gate.rangeDb", 64 } } },
        MacroCase { "NoiseDown", macrosWith ({ { &MacroParams::noise, 0 } }),
                    { { "noise.level", 0 }, { "gate.thresholdDb", -51 }, { "gate.rangeDb", 16 } } },
        MacroCase { "NaturalnessUp", macrosWith ({ { &MacroParams::naturalness, 100 } }),
                    { { "gate.ratio", 1.75 }, { "enhancer.exciter", 0 }, { "enhancer.saturation", 0 },
                      { "comp.ratio", 2.2 }, { "noise.level", 1 } } },
        MacroCase { "NaturalnessAt80", macrosWith ({ { &MacroParams::naturalness, 80 } }),
                    { { "gate.ratio", 2.05 }, { "enhancer.exciter", 0.08 }, { "enhancer.saturation", 0.16 },
                      { "comp.ratio", 2.52 } } },
        MacroCase { "NaturalnessDown", macrosWith ({ { &MacroParams::naturalness, 0 } }),
                    { { "enhancer.exciter", 0.4 }, { "comp.ratio", 3.9 } } },
        MacroCase { "OutputUp", macrosWith ({ { &MacroParams::output, 100 } }), { { "output.gainDb", 10 } } },
        MacroCase { "OutputDown", macrosWith ({ { &MacroParams::output, 0 } }), { { "output.gainDb", -10 } } },
        MacroCase { "OutputUpLimited", macrosWith ({ { &MacroParams::output, 100 } }), { { "output.gainDb", 24 } },
                    [] (ChainParams& p) { p.output.gainDb = 20.0f; } },
        MacroCase { "OutputDownLimited", macrosWith ({ { &MacroParams::output, 0 } }), { { "output.gainDb", -24 } },
                    [] (ChainParams& p) { p.output.gainDb = -20.0f; } },

        // Later steps see the results of earlier ones.
        MacroCase { "ClarityAfterWarmth",
                    macrosWith ({ { &MacroParams::warmth, 100 }, { &MacroParams::clarity, 100 } }),
                    { { "enhancer.warmthDb", 3 }, { "enhancer.saturation", 0.65 }, { "enhancer.airDb", 4 },
                      { "enhancer.exciter", 0.5 } } },
        MacroCase { "NaturalnessClearsWarmthSaturation",
                    macrosWith ({ { &MacroParams::warmth, 100 }, { &MacroParams::naturalness, 100 } }),
                    { { "enhancer.warmthDb", 5 }, { "enhancer.saturation", 0 }, { "enhancer.exciter", 0 },
                      { "gate.ratio", 1.75 }, { "comp.ratio", 2.2 }, { "noise.level", 1 } } },
        MacroCase { "LowNaturalnessAddsToClarityExciter",
                    macrosWith ({ { &MacroParams::clarity, 100 }, { &MacroParams::naturalness, 0 } }),
                    { { "enhancer.warmthDb", -1 }, { "enhancer.airDb", 4 }, { "enhancer.exciter", 0.7 },
                      { "comp.ratio", 3.9 } } },
        MacroCase { "NaturalnessEasesCompressedRatio",
                    macrosWith ({ { &MacroParams::compression, 100 }, { &MacroParams::naturalness, 100 } }),
                    { { "comp.thresholdDb", -32 }, { "comp.ratio", 3.28 }, { "comp.makeupDb", 6 },
                      { "gate.ratio", 1.75 }, { "enhancer.exciter", 0 }, { "enhancer.saturation", 0 },
                      { "noise.level", 1 } } },
        MacroCase { "FloorOfOneComesBeforeNaturalness",
                    macrosWith ({ { &MacroParams::compression, 0 }, { &MacroParams::naturalness, 0 } }),
                    { { "comp.thresholdDb", -12 }, { "comp.ratio", 1.3 }, { "comp.makeupDb", 0 },
                      { "enhancer.exciter", 0.4 } },
                    [] (ChainParams& p) { p.comp.ratio = 1.2f; } },
        MacroCase { "AllEightHalfUp",
                    macrosWith ({ { &MacroParams::warmth, 75 }, { &MacroParams::bass, 75 },
                                  { &MacroParams::clarity, 75 }, { &MacroParams::presence, 75 },
                                  { &MacroParams::compression, 75 }, { &MacroParams::noise, 75 },
                                  { &MacroParams::naturalness, 75 }, { &MacroParams::output, 75 } }),
                    { { "enhancer.warmthDb", 2 }, { "enhancer.saturation", 0.2625 }, { "enhancer.bassDb", 2.5 },
                      { "highPass.freq", 64.98019 }, { "enhancer.airDb", 2.5 }, { "enhancer.exciter", 0.175 },
                      { "enhancer.presenceDb", 3.5 }, { "deEsser.thresholdDb", -31.5 }, { "comp.thresholdDb", -27 },
                      { "comp.ratio", 3.235787 }, { "comp.makeupDb", 4.5 }, { "noise.level", 3 },
                      { "gate.thresholdDb", -42 }, { "gate.rangeDb", 52 }, { "gate.ratio", 2.125 },
                      { "output.gainDb", 5 } } }),
    [] (const ::testing::TestParamInfo<MacroCase>& row) { return std::string (row.param.name); });

struct NoiseLevelCase
{
    float noiseMacro;
    float naturalnessMacro;
    int baseLevel;
    int expectedLevel;
};

void PrintTo (const NoiseLevelCase& c, std::ostream* os)
{
    *os << "noise " << c.noiseMacro << ", naturalness " << c.naturalnessMacro << ", level " << c.baseLevel;
}

class ApplyMacrosNoiseLevel : public ::testing::TestWithParam<NoiseLevelCase> {};

TEST_P (ApplyMacrosNoiseLevel, StepsAtTheBoundaries)
{
    const auto& c = GetParam();
    ChainParams base = macroBase();
    base.noise.level = c.baseLevel;
    // The noise macro shifts the level by -2 up to 20, by -1 above 20 up to 40, by 0 below 60, by
    // +1 below 80 and by +2 from 80, with NaN counting as lowest; the result is clamped to 0 ...
    // 3.
    const auto macros = macrosWith ({ { &MacroParams::noise, c.noiseMacro },
                                      { &MacroParams::naturalness, c.naturalnessMacro } });
    // Naturalness above 80 then lowers a level above 1 by one. For example, noise 100 raises level
    // 0 to 2, and naturalness 100 brings it to 1.
    EXPECT_EQ (applyMacros (base, macros).noise.level, c.expectedLevel);
}

// The base level of each row is chosen so that neighbouring steps give different
// results after the clamp to 0..3.
INSTANTIATE_TEST_SUITE_P (
    NoiseMacro, ApplyMacrosNoiseLevel,
    ::testing::Values (NoiseLevelCase { 20, 50, 2, 0 }, NoiseLevelCase { 21, 50, 2, 1 },
                       NoiseLevelCase { 40, 50, 2, 1 }, NoiseLevelCase { 41, 50, 2, 2 },
                       NoiseLevelCase { 59, 50, 1, 1 }, NoiseLevelCase { 60, 50, 1, 2 },
                       NoiseLevelCase { 79, 50, 1, 2 }, NoiseLevelCase { 80, 50, 1, 3 },
                       NoiseLevelCase { 0, 50, 3, 1 }, NoiseLevelCase { 100, 50, 0, 2 },
                       NoiseLevelCase { 0, 50, 1, 0 }, NoiseLevelCase { 100, 50, 3, 3 },
                       NoiseLevelCase { fnan, 50, 3, 1 }, NoiseLevelCase { 20.5f, 50, 2, 1 },
                       NoiseLevelCase { 79.5f, 50, 1, 2 }));

// Strong naturalness (strictly above 80) lowers a level above 1, looking at the level
// the noise macro has just produced.
INSTANTIATE_TEST_SUITE_P (
    NaturalnessMacro, ApplyMacrosNoiseLevel,
    ::testing::Values (NoiseLevelCase { 50, 100, 3, 2 }, NoiseLevelCase { 50, 80, 3, 3 },
                       NoiseLevelCase { 50, 81, 3, 2 }, NoiseLevelCase { 50, 100, 2, 1 },
                       NoiseLevelCase { 50, 100, 1, 1 }, NoiseLevelCase { 50, 0, 3, 3 },
                       NoiseLevelCase { 0, 100, 3, 1 }, NoiseLevelCase { 100, 100, 0, 1 }));

struct TweakCase
{
    const char* name;
    // Tweak number passed to applyQuickTweak: rows use 0 ... 5 for the named tweaks, while 6 and
    // -1 only normalise.
    int kind;
    std::vector<KeyValue> expected; // every other key stays as in the base
    Prepare prepare = nullptr;
};

void PrintTo (const TweakCase& c, std::ostream* os) { *os << c.name; }

class ApplyQuickTweak : public ::testing::TestWithParam<TweakCase> {};

TEST_P (ApplyQuickTweak, ChangesOnlyItsMembers)
{
    const auto& c = GetParam();
    ChainParams p = defaultParamsWithEq();
    // Exciter and saturation start mid-range so that halving or adding to them shows without
    // reaching a bound.
    p.enhancer.exciter = 0.4f;
    p.enhancer.saturation = 0.6f;
    p.gate.rangeDb = 40.0f;
    if (c.prepare != nullptr)
        c.prepare (p);

    const ChainParams before = p;
    // Kind 0 halves exciter and saturation and scales the ratio by 0.8, so 3 becomes 2.4. Kind 1
    // adds 1.5 dB of warmth and 0.1 saturation and takes 0.5 dB of air, with warmth capped at 12
    // and saturation at 1. Kind 2 lowers the threshold by 3 dB, adds 0.5 to the ratio, 1.5 dB of
    // makeup and 1 dB of presence.
    applyQuickTweak (p, c.kind);
    // Kind 3 adds 1.5 dB of presence and 1 dB of air and leaves equaliser band 2 at -1 dB. Kind 4
    // lowers the high-pass by 15 Hz but not below 50, raises a corner already under 50 to 50, and
    // sets bass to +2. Kind 5 raises the noise level by one up to 3, the gate range by 6 dB and
    // the threshold by 3 dB.
    expectChangedOnly (p, before, c.expected, 1e-5);
}

// Base: equaliser base with exciter 0.4, saturation 0.6, gate range 40.
INSTANTIATE_TEST_SUITE_P (
    Cases, ApplyQuickTweak,
    ::testing::Values (
        TweakCase { "Natural", 0,
                    { { "enhancer.exciter", 0.2 }, { "enhancer.saturation", 0.3 }, { "comp.ratio", 2.4 } } },
        TweakCase { "Warmer", 1,
                    { { "enhancer.warmthDb", 2.5 }, { "enhancer.airDb", 0.5 }, { "enhancer.saturation", 0.7 } } },
        TweakCase { "WarmerLimited", 1,
                    { { "enhancer.warmthDb", 12 }, { "enhancer.airDb", 0.5 }, { "enhancer.saturation", 1 } },
                    [] (ChainParams& p) {
                        p.enhancer.warmthDb = 11.0f;
                        p.enhancer.saturation = 0.95f;
                    } },
        TweakCase { "Punchier", 2,
                    { { "comp.thresholdDb", -25 }, { "comp.ratio", 3.5 }, { "comp.makeupDb", 4.5 },
                      { "enhancer.presenceDb", 2.5 } } },
        TweakCase { "Clearer", 3,
                    { { "enhancer.presenceDb", 3 }, { "enhancer.airDb", 2 }, { "eq.band2.gainDb", -1 } } },
        TweakCase { "MoreBass", 4, { { "highPass.freq", 65 }, { "enhancer.bassDb", 2 } } },
        TweakCase { "MoreBassFrom100", 4, { { "highPass.freq", 85 }, { "enhancer.bassDb", 2 } },
                    [] (ChainParams& p) { p.highPass.freq = 100.0f; } },
        TweakCase { "MoreBassStopsAt50", 4, { { "highPass.freq", 50 }, { "enhancer.bassDb", 2 } },
                    [] (ChainParams& p) { p.highPass.freq = 60.0f; } },
        TweakCase { "MoreBassRaisesALowCornerTo50", 4, { { "highPass.freq", 50 }, { "enhancer.bassDb", 2 } },
                    [] (ChainParams& p) { p.highPass.freq = 30.0f; } },
        TweakCase { "LessNoise", 5,
                    { { "noise.level", 3 }, { "gate.rangeDb", 46 }, { "gate.thresholdDb", -42 } } },
        TweakCase { "LessNoiseAtStrongest", 5, { { "gate.rangeDb", 46 }, { "gate.thresholdDb", -42 } },
                    [] (ChainParams& p) { p.noise.level = 3; } },
        TweakCase { "LessNoiseFromOff", 5,
                    { { "noise.level", 1 }, { "gate.rangeDb", 46 }, { "gate.thresholdDb", -42 } },
                    [] (ChainParams& p) { p.noise.level = 0; } },
        TweakCase { "UnknownKindOnlyNormalises", 6, { { "input.gainDb", 36 } },
                    [] (ChainParams& p) { p.input.gainDb = 99.0f; } },
        TweakCase { "NegativeKindOnlyNormalises", -1, { { "comp.ratio", 20 } },
                    [] (ChainParams& p) { p.comp.ratio = 25.0f; } },
        TweakCase { "TweakAlsoNormalisesOthers", 2,
                    { { "comp.thresholdDb", -25 }, { "comp.ratio", 3.5 }, { "comp.makeupDb", 4.5 },
                      { "enhancer.presenceDb", 2.5 }, { "input.gainDb", 36 } },
                    [] (ChainParams& p) { p.input.gainDb = 99.0f; } }),
    [] (const ::testing::TestParamInfo<TweakCase>& row) { return std::string (row.param.name); });
