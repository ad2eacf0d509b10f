/*
 * Tests the per-sample filter stages: a high-pass of one or two biquad sections, a cascade of
 * notches on the harmonics of a hum frequency, and a parametric EQ of independent biquad bands.
 * Each stage is set with prepare(rate) and update(params) and run with processSample. update
 * redesigns coefficients only when the parameters differ from the last ones; the tests write
 * marker values into coefficients to see whether a redesign happened. Retuning keeps the z1/z2
 * state, while changing an EQ band's type or switching it clears that state.
 */
#include "engine/dsp/FilterStages.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tvp;
using tvp::test::sineGainDb;

namespace
{
// Builds high-pass parameters; enabled defaults to true so most calls state only corner and slope.
HighPassFilterParams highPass (float freq, int slope, bool enabled = true)
{
    HighPassFilterParams p;
    p.enabled = enabled;
    p.freq = freq;
    p.slope = slope;
    return p;
}

HumParams hum (float baseFreq, int harmonics)
{
    HumParams p;
    p.enabled = true;
    p.baseFreq = baseFreq;
    p.harmonics = harmonics;
    return p;
}

// The stage is taken by value, so the measurement runs on a copy and leaves the caller's filter
// and its state as they were.
template <typename Stage>
double stageGainDb (Stage stage, double freq, double rate)
{
    return sineGainDb ([&] (float x) { return stage.processSample (x); }, freq, rate);
}
} // namespace

struct HighPassCase
{
    double rate;
    float corner;
    int slope;
    double probe;
    double expectedDb;
};

class HighPassResponse : public ::testing::TestWithParam<HighPassCase>
{
};

TEST_P (HighPassResponse, ButterworthMagnitude)
{
    const auto c = GetParam();
    HighPassFilter hp;
    hp.prepare (c.rate);
    hp.update (highPass (c.corner, c.slope));
    // slope 1 is one section, order 2: an octave down gives 10·log10(17) = 12.30 dB of cut. slope
    // 2 is order 4: 10·log10(257) = 24.10 dB. The slope-3 case gives the same result as 2.
    EXPECT_NEAR (stageGainDb (hp, c.probe, c.rate), c.expectedDb, 0.1);
}

// -3 dB at the corner for both slopes; one octave down 10·log10(1 + 2^(2·order)).
INSTANTIATE_TEST_SUITE_P (Slopes, HighPassResponse,
                          ::testing::Values (HighPassCase { 48000.0, 80.0f, 1, 80.0, -3.01 },
                                             HighPassCase { 48000.0, 80.0f, 2, 80.0, -3.01 },
                                             HighPassCase { 48000.0, 80.0f, 1, 40.0, -12.30 },
                                             HighPassCase { 48000.0, 80.0f, 2, 40.0, -24.10 },
                                             HighPassCase { 48000.0, 80.0f, 2, 1000.0, 0.0 },
                                             HighPassCase { 44100.0, 150.0f, 2, 150.0, -3.01 },
                                             HighPassCase { 44100.0, 150.0f, 1, 75.0, -12.30 },
                                             HighPassCase { 48000.0, 80.0f, 0, 80.0, -3.01 }, // below 2: one section
                                             HighPassCase { 48000.0, 80.0f, 3, 40.0, -24.10 }));

TEST (HighPassFilter, CornerAboveTheLimitIsDesignedAtIt)
{
    HighPassFilter clamped, atLimit;
    // Neither filter is prepared. The -3 dB point at 23520 Hz at a 48 kHz rate shows that both are
    // designed at that rate, with 30 kHz brought down to 23520 Hz.
    clamped.update (highPass (30000.0f, 2));
    atLimit.update (highPass (23520.0f, 2));
    EXPECT_EQ (clamped.section1.b0, atLimit.section1.b0);
    EXPECT_EQ (clamped.section2.a1, atLimit.section2.a1);
    EXPECT_NEAR (stageGainDb (clamped, 23520.0, 48000.0), -3.01, 0.1);
}

TEST (HighPassFilter, RedesignsOnlyOnChangeAndKeepsState)
{
    HighPassFilter hp;
    hp.prepare (48000.0); // designs the default section: 80 Hz, 24 dB/oct
    for (float x : tvp::test::sine (50.0, 48000.0, 1000))
        hp.processSample (x);
    const double z1 = hp.section1.z1, z2 = hp.section2.z2;
    ASSERT_NE (z1, 0.0);

    hp.section1.b0 = 42.0; // a marker that only a redesign removes
    // These are the same corner and slope as the prepared design, so update sees no change and the
    // marker survives.
    hp.update (highPass (80.0f, 2));
    EXPECT_EQ (hp.section1.b0, 42.0);

    hp.update (highPass (80.0f, 2, false)); // only `enabled` differs
    EXPECT_NE (hp.section1.b0, 42.0);

    // A new corner redesigns both sections but leaves z1 and z2 where they were.
    hp.update (highPass (120.0f, 2));
    EXPECT_EQ (hp.section1.z1, z1);
    EXPECT_EQ (hp.section2.z2, z2);
    EXPECT_EQ (hp.section1.b0, designBiquad (biquadHighPass, 48000.0, 120.0, 0.5412, 0.0).b0);
}

TEST (HighPassFilter, DisabledPassesTheSignal)
{
    HighPassFilter hp;
    // Disabled and unprepared, processSample returns the input exactly, not just within rounding.
    hp.update (highPass (80.0f, 2, false));
    for (float x : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (hp.processSample (x), x);
}

struct HumCase
{
    double rate;
    float baseFreq;
    int harmonics;
    int expectedActive;
};

class HumCascade : public ::testing::TestWithParam<HumCase>
{
};

TEST_P (HumCascade, NotchesEveryHarmonicBelowTheLimit)
{
    const auto c = GetParam();
    HumFilter filter;
    filter.prepare (c.rate);
    filter.update (hum (c.baseFreq, c.harmonics));
    // Harmonics are held to 1..6, and counting stops at the first harmonic at or above 0.45 of the
    // rate. At 48 kHz with a 5000 Hz base, 5000 to 20000 Hz give four notches, since 25000 Hz
    // passes 21600.
    ASSERT_EQ (filter.getActiveCount(), c.expectedActive);

    for (int d = 1; d <= c.expectedActive; ++d)
        EXPECT_LT (stageGainDb (filter, d * c.baseFreq, c.rate), -40.0) << "harmonic " << d;
    // Between the harmonics the signal passes.
    EXPECT_NEAR (stageGainDb (filter, 1.5 * c.baseFreq, c.rate), 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (Harmonics, HumCascade,
                          ::testing::Values (HumCase { 48000.0, 60.0f, 6, 6 },
                                             HumCase { 48000.0, 50.0f, 4, 4 },
                                             HumCase { 44100.0, 50.0f, 0, 1 },
                                             HumCase { 44100.0, 60.0f, -2, 1 },
                                             HumCase { 48000.0, 50.0f, 9, 6 },
                                             HumCase { 48000.0, 5000.0f, 6, 4 },   // 25 kHz is past 0.45 of the rate
                                             HumCase { 48000.0, 7200.0f, 3, 2 })); // 21600 Hz, exactly 0.45, stops

TEST (HumFilter, NotchWidthIsTheSameForEveryHarmonic)
{
    // Q 12·d: each notch is baseFreq / 12 wide, -3 dB half that width from its centre.
    HumFilter filter;
    filter.update (hum (50.0f, 4));
    for (int d = 1; d <= 4; ++d)
        EXPECT_NEAR (stageGainDb (filter, 50.0 * d + 50.0 / 24.0, 48000.0), -3.0, 0.35) << "harmonic " << d;
}

TEST (HumFilter, RedesignsOnlyOnChangeAndKeepsState)
{
    HumFilter filter;
    filter.update (hum (50.0f, 4));
    for (float x : tvp::test::sine (70.0, 48000.0, 1000))
        filter.processSample (x);
    const double z1 = filter.notches[0].z1;
    ASSERT_NE (z1, 0.0);

    filter.notches[0].b1 = 42.0;
    filter.update (hum (50.0f, 4));
    // Identical parameters mean no redesign, so the marker stays.
    EXPECT_EQ (filter.notches[0].b1, 42.0);

    filter.update (hum (60.0f, 4));
    EXPECT_NE (filter.notches[0].b1, 42.0);
    // A new base frequency redesigns the notches but keeps their state; only reset clears it.
    EXPECT_EQ (filter.notches[0].z1, z1);

    filter.reset();
    EXPECT_EQ (filter.notches[0].z1, 0.0);
}

namespace
{
EqParams bell (int band, float freq, float gainDb, float q)
{
    EqParams eq;
    // Sets one band only; the other bands keep what EqParams gives them.
    eq.bands[(size_t) band] = { true, biquadBell, freq, gainDb, q };
    return eq;
}
} // namespace

TEST (ParametricEq, BellBoostsItsCentreAndDisabledSectionPassesUnchanged)
{
    ParametricEq eq;
    eq.prepare (48000.0);
    eq.update (bell (3, 1000.0f, 6.0f, 1.0f));
    EXPECT_NEAR (stageGainDb (eq, 1000.0, 48000.0), 6.0, 0.05);
    EXPECT_NEAR (stageGainDb (eq, 50.0, 48000.0), 0.0, 0.1);

    auto off = bell (3, 1000.0f, 6.0f, 1.0f);
    off.enabled = false;
    eq.update (off);
    for (float x : tvp::test::sine (1000.0, 48000.0, 500))
        ASSERT_EQ (eq.processSample (x), x);
}

TEST (ParametricEq, CascadesEnabledBandsOnly)
{
    ParametricEq eq;
    auto p = bell (0, 1000.0f, 6.0f, 1.0f);
    p.bands[9] = { true, biquadBell, 1000.0f, -2.0f, 1.0f };
    p.bands[5] = { false, biquadBell, 1000.0f, 12.0f, 1.0f };
    eq.update (p);
    // Bands 0 and 9 share a centre and add in dB, 6 − 2 = 4, while the disabled +12 dB band 5 adds
    // nothing.
    EXPECT_NEAR (stageGainDb (eq, 1000.0, 48000.0), 4.0, 0.05);
}

TEST (ParametricEq, RedesignsChangedBandsOnly)
{
    ParametricEq eq;
    auto p = bell (2, 500.0f, 3.0f, 1.0f);
    p.bands[6] = { true, biquadBell, 4000.0f, -3.0f, 2.0f };
    eq.update (p);

    // Both bands get markers, but only band 6, whose q changes, is redesigned.
    eq.bands[2].b0 = 42.0;
    eq.bands[6].b0 = 42.0;
    p.bands[6].q = 2.5f;
    eq.update (p);
    EXPECT_EQ (eq.bands[2].b0, 42.0);
    EXPECT_EQ (eq.bands[6].b0, designBiquad (biquadBell, 48000.0, 4000.0, 2.5, -3.0).b0);

    p.bands[2].freq = std::numeric_limits<float>::quiet_NaN(); // NaN never equals: always redesigned
    eq.update (p);
    eq.bands[2].b0 = 42.0;
    eq.update (p);
    EXPECT_NE (eq.bands[2].b0, 42.0);
}

TEST (ParametricEq, KnobMovesKeepStateAndSwitchingOrRetypingClearsIt)
{
    struct Case
    {
        const char* change;
        void (*apply) (EqBand&);
        bool keepsState;
    };
    const Case cases[] = {
        { "gain", [] (EqBand& b) { b.gainDb = 4.5f; }, true },
        { "frequency", [] (EqBand& b) { b.freq = 1100.0f; }, true },
        { "q", [] (EqBand& b) { b.q = 0.7f; }, true },
        { "type", [] (EqBand& b) { b.type = biquadHighShelf; }, false },
        { "enabled", [] (EqBand& b) { b.enabled = false; }, false },
    };

    for (const auto& c : cases)
    {
        ParametricEq eq;
        auto p = bell (4, 1000.0f, 6.0f, 1.0f);
        eq.update (p);
        for (float x : tvp::test::sine (800.0, 48000.0, 777))
            eq.processSample (x);
        const double z1 = eq.bands[4].z1, z2 = eq.bands[4].z2;
        // The 800 Hz input must leave nonzero state, or the keep-or-clear checks below would prove
        // nothing.
        ASSERT_NE (z1, 0.0);

        c.apply (p.bands[4]);
        eq.update (p);
        if (c.keepsState)
        {
            EXPECT_EQ (eq.bands[4].z1, z1) << c.change;
            EXPECT_EQ (eq.bands[4].z2, z2) << c.change;
        }
        else
        {
            EXPECT_EQ (eq.bands[4].z1, 0.0) << c.change;
            EXPECT_EQ (eq.bands[4].z2, 0.0) << c.change;
        }
    }
}

TEST (ParametricEq, GainChangesDoNotClick)
{
    // A sine through a bell whose gain is stepped about every 9 ms: the output never
    // jumps by more than a sine of the boosted level can move between two samples.
    ParametricEq eq;
    auto p = bell (0, 300.0f, 0.0f, 1.0f);
    eq.update (p);
    const auto in = tvp::test::sine (310.0, 48000.0, 48000, 0.5f);
    float previous = 0.0f, largestStep = 0.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (i % 437 == 0)
        {
            // The gain alternates between 6 and 5 dB every 437 samples, starting at 6, so each
            // update retunes a running filter.
            p.bands[0].gainDb = (i / 437) % 2 == 0 ? 6.0f : 5.0f;
            eq.update (p);
        }
        const float y = eq.processSample (in[i]);
        if (i > 0)
            largestStep = std::max (largestStep, std::abs (y - previous));
        previous = y;
    }
    // A sine of amplitude A at frequency f moves at most A·2πf/rate per sample. 6 dB roughly
    // doubles 0.5 to 1.0, giving about 0.0406, and the check allows 10% over that.
    const float maxSlope = 2.0f * 0.5f * 2.0f * 3.14159265f * 310.0f / 48000.0f; // 0.5 boosted by 6 dB
    EXPECT_LT (largestStep, 1.1f * maxSlope);
}
