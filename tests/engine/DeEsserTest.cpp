/*
 * Tests a de-esser that detects energy in a band around its frequency and turns it down: mode 0
 * applies the gain only to a band-passed split of the signal, mode 1 to the whole signal. The
 * reduction is 0.7 dB per dB the envelope rises above the threshold, capped at the magnitude of
 * the maximum. Further tests cover bypass, which filter state survives a parameter update, reset,
 * and the envelope's per-sample decay. The helpers build parameters and an instance that is
 * updated, then prepared at a sample rate.
 */
#include "engine/dsp/DeEsser.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tvp;
using tvp::test::sine;

namespace
{
// Defaults to a 6500 Hz band with a -30 dB threshold and an 8 dB cap; the reference filter in the
// first test assumes this frequency.
DeEsserParams deEsserParams (int mode, float thresholdDb = -30.0f, float maxReductionDb = 8.0f, float freq = 6500.0f)
{
    DeEsserParams p;
    p.mode = mode;
    p.freq = freq;
    p.thresholdDb = thresholdDb;
    p.maxReductionDb = maxReductionDb;
    return p;
}

// Applies the parameters with update, then calls prepare at the rate, and returns the instance by
// value.
DeEsser prepared (const DeEsserParams& p, double rate = 48000.0)
{
    DeEsser d;
    d.update (p);
    d.prepare (rate);
    return d;
}

// For example -20 dB gives 0.1 and 0 dB gives 1.
float dbToAmplitude (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (DeEsser, OutputMixesTheBandOrScalesEverything)
{
    // A reference band-pass matching the split band shows what mode 0 turns down.
    const auto in = sine (6500.0, 48000.0, 4800, 0.6f);
    for (int mode : { 0, 1 })
    {
        auto d = prepared (deEsserParams (mode));
        Biquad band;
        // A band-pass at 6500 Hz with Q 0.9 fed the same input; in mode 0 the output must equal x
        // + (g - 1)·e, the input with its band component scaled by g.
        band.setCoeffs (designBiquad (biquadBandPass, 48000.0, 6500.0, 0.9, 0.0));
        float deepest = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
        {
            // Every third sample gets +0.2 and the other two get -0.1: a period-3 pattern with
            // zero mean, its energy at 16 kHz, away from the band.
            const float x = in[i] + (i % 3 == 0 ? 0.2f : -0.1f); // plus out-of-band content
            const float y = d.processSample (x);
            const float e = band.processSample (x);
            // Read after processSample, so g is the gain that was applied to this sample.
            const float g = std::pow (10.0f, d.getGainDb() / 20.0f);
            ASSERT_NEAR (y, mode == 0 ? x + (g - 1.0f) * e : g * x, 1e-6f) << mode << " " << i;
            deepest = std::min (deepest, d.getReductionDb());
        }
        // A 0.6 sine peaks near -4.4 dB, about 25.6 dB over -30; at 0.7 per dB that asks for about
        // 18 dB, so the reduction reaches the 8 dB cap.
        EXPECT_LT (deepest, -7.0f) << mode;
    }
}

TEST (DeEsser, SplitBandLeavesLowFrequenciesAlone)
{
    // Loud sibilance sets a deep reduction; a low tone added to it must pass nearly intact
    // in mode 0 and be turned down with everything else in mode 1.
    for (int mode : { 0, 1 })
    {
        // Threshold -40 dB and cap 12 dB: the 0.3 sine peaks near -10.5 dB, 29.5 dB over the
        // threshold, asking for about 20.7 dB, so the cap is reached, which the assertion on -11
        // checks.
        auto d = prepared (deEsserParams (mode, -40.0f, 12.0f));
        const auto ess = sine (6500.0, 48000.0, 48000, 0.3f);
        const auto low = sine (150.0, 48000.0, 48000, 0.3f);
        Biquad lowPass; // isolates the low tone from the output
        lowPass.setCoeffs (designBiquad (biquadLowPass, 48000.0, 500.0, 0.7071, 0.0));
        // Copied before any sample is processed, so the second stage starts with the same
        // coefficients and zero state; the cascade steepens the 500 Hz cut.
        Biquad lowPass2 = lowPass;
        std::vector<float> outLow;
        for (size_t i = 0; i < ess.size(); ++i)
            outLow.push_back (lowPass2.processSample (lowPass.processSample (d.processSample (ess[i] + low[i]))));
        // RMS from sample 24000 on (0.5 s) skips the attack and the filters' start-up.
        const double lowGainDb = tvp::test::toDb (tvp::test::rms (outLow, 24000) / tvp::test::rms (low, 24000));
        ASSERT_LT (d.getReductionDb(), -11.0f);
        if (mode == 0)
            EXPECT_GT (lowGainDb, -0.5) << mode;
        else
            EXPECT_NEAR (lowGainDb, d.getReductionDb(), 0.5) << mode;
    }
}

struct ReductionCase
{
    float levelDb, thresholdDb, maxReductionDb, expectedDb;
};

class DeEsserReduction : public ::testing::TestWithParam<ReductionCase>
{
};

TEST_P (DeEsserReduction, SevenTenthsPerDbAboveThresholdUpToTheCap)
{
    const auto c = GetParam();
    auto d = prepared (deEsserParams (1, c.thresholdDb, c.maxReductionDb));
    // The level sets the sine's peak amplitude.
    for (float x : sine (6500.0, 48000.0, 24000, dbToAmplitude (c.levelDb)))
        d.processSample (x);
    // The envelope rides a little below the sine's peaks, so allow a fraction of a dB.
    EXPECT_NEAR (d.getReductionDb(), c.expectedDb, 0.3f);
    // The reduction is never deeper than the cap, whatever the cap's sign.
    EXPECT_GE (d.getReductionDb(), -std::abs (c.maxReductionDb) - 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Levels, DeEsserReduction,
                          ::testing::Values (ReductionCase { -26.0f, -30.0f, 8.0f, -2.8f },
                                             ReductionCase { -20.0f, -30.0f, 8.0f, -7.0f },
                                             ReductionCase { -10.0f, -30.0f, 8.0f, -8.0f }, // 14 capped at 8
                                             ReductionCase { 0.0f, -30.0f, 8.0f, -8.0f },
                                             ReductionCase { -10.0f, -30.0f, -5.0f, -5.0f }, // the cap's magnitude counts
                                             ReductionCase { -40.0f, -30.0f, 8.0f, 0.0f }));

// Disabled: every sample passes unchanged and no reduction is reported, yet the detector and
// split-band filters still take the signal, as their nonzero z1 state shows.
TEST (DeEsser, DisabledPassesButKeepsItsFiltersRunning)
{
    auto p = deEsserParams (0);
    p.enabled = false;
    auto d = prepared (p);
    for (float x : sine (6500.0, 48000.0, 2000, 0.9f))
        ASSERT_EQ (d.processSample (x), x);
    EXPECT_EQ (d.getReductionDb(), 0.0f);
    EXPECT_NE (d.detectorBand().z1, 0.0);
    EXPECT_NE (d.splitBand().z1, 0.0);
}

TEST (DeEsser, FrequencyChangeRestartsTheBandsOtherChangesDoNot)
{
    auto d = prepared (deEsserParams (0));
    for (float x : sine (6000.0, 48000.0, 1000, 0.5f))
        d.processSample (x);
    const double z1 = d.detectorBand().z1;
    ASSERT_NE (z1, 0.0);

    // Mode, threshold and cap change while the frequency stays the same, so the detector's state
    // is kept.
    d.update (deEsserParams (1, -20.0f, 4.0f));
    EXPECT_EQ (d.detectorBand().z1, z1);
    EXPECT_EQ (d.getSettings().mode, 1);

    // A new frequency clears both bands' state and redesigns the detector band, here at Q 1.4,
    // unlike the Q 0.9 used for the split band's reference.
    d.update (deEsserParams (1, -20.0f, 4.0f, 5000.0f));
    EXPECT_EQ (d.detectorBand().z1, 0.0);
    EXPECT_EQ (d.splitBand().z1, 0.0);
    EXPECT_EQ (d.detectorBand().b0, designBiquad (biquadBandPass, 48000.0, 5000.0, 1.4, 0.0).b0);
}

TEST (DeEsser, ResetClearsSignalState)
{
    auto d = prepared (deEsserParams (0));
    for (float x : sine (6500.0, 48000.0, 4800, 0.9f))
        d.processSample (x);
    // Precondition: a real reduction, so reset has state to clear.
    ASSERT_LT (d.getGainDb(), -1.0f);
    d.reset();
    EXPECT_EQ (d.getEnvelope(), 0.0f);
    EXPECT_EQ (d.getGainDb(), 0.0f);
    EXPECT_EQ (d.getReductionDb(), 0.0f);
    EXPECT_EQ (d.detectorBand().z1, 0.0);
    EXPECT_EQ (d.splitBand().z2, 0.0);
}

TEST (DeEsser, EnvelopeFallsByAFixedFactorPerSampleAtEveryRate)
{
    // The envelope's smoothing is a per-sample constant: the same decay per sample,
    // not per second, whatever the rate.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto d = prepared (deEsserParams (0), rate);
        for (float x : sine (6500.0, rate, 2000, 0.9f))
            d.processSample (x);
        // 200 zero samples let the band-pass output die out, so afterwards the envelope only
        // decays.
        for (int i = 0; i < 200; ++i) // let the band-pass ring out
            d.processSample (0.0f);
        const float start = d.getEnvelope();
        for (int i = 0; i < 1000; ++i)
            d.processSample (0.0f);
        // A factor of 0.9995 per sample over 1000 samples gives a ratio of about 0.606 at every
        // rate.
        EXPECT_NEAR (d.getEnvelope() / start, std::pow (0.9995f, 1000.0f), 1e-3f) << rate;
    }
}
