/*
 * Tests the look-ahead peak limiter one sample at a time. The signal is delayed by lookahead - 1
 * samples while the gain ramps down ahead of a peak, so the delayed peak leaves at the ceiling;
 * the gain then recovers exponentially at the release rate. A fixture prepares 48 kHz with a -1 dB
 * ceiling, 60 ms release and 1.5 ms look-ahead, and parameterised suites cover window sizes and
 * ceiling limits. Further tests check clipping after a lowered ceiling, bypass, which updates keep
 * or clear the delay line, and that the incrementally kept window minimum and sum match a direct
 * computation.
 */
#include "engine/dsp/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
// -1 dB as an amplitude, 10^(-1/20).
constexpr float kMinus1Db = 0.891250908f;

// Builds limiter settings from the three given values, leaving every other member at its
// LimiterParams default.
LimiterParams limiterParams (float ceilingDb = -1.0f, float releaseMs = 60.0f, float lookaheadMs = 1.5f)
{
    LimiterParams p;
    p.ceilingDb = ceilingDb;
    p.releaseMs = releaseMs;
    p.lookaheadMs = lookaheadMs;
    return p;
}

struct LimiterFixture : ::testing::Test
{
    Limiter limiter;

    void SetUp() override { prepare (48000.0, limiterParams()); }

    // prepare sets the sample rate, then update applies the settings; every test here calls them
    // in that order.
    void prepare (double rate, const LimiterParams& p)
    {
        limiter.prepare (rate);
        limiter.update (p);
    }

    std::vector<float> run (const std::vector<float>& in)
    {
        std::vector<float> out;
        for (float x : in)
            out.push_back (limiter.processSample (x));
        return out;
    }
};

// A single value at index 0 followed by zeros; length must be at least 1.
std::vector<float> impulse (float value, int length)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[0] = value;
    return v;
}
} // namespace

TEST_F (LimiterFixture, FullScaleSpikeLeavesAtTheCeilingAfterTheLookAheadUnclipped)
{
    // 1.5 ms at 48 kHz is 72 samples.
    ASSERT_EQ (limiter.getLookahead(), 72);
    std::vector<float> out, gains;
    for (float x : impulse (1.0f, 72 + 20000))
    {
        out.push_back (limiter.processSample (x));
        gains.push_back (limiter.getGain());
    }

    // The spike enters at index 0 and comes out at index 71, lookahead - 1 samples later, so every
    // earlier output is one of the zeros that preceded it.
    for (int i = 0; i < 71; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_LE (out[71], kMinus1Db);
    EXPECT_GT (out[71], 0.89f);
    EXPECT_EQ (limiter.getClipCount(), 0);

    // Straight ramp down over the 72 samples that end with the peak's output.
    const float step = (1.0f - kMinus1Db) / 72.0f;
    // After 72 steps the gain is 1 - 72 · step = kMinus1Db, exactly the gain that brings 1.0 down
    // to the ceiling on the sample where the spike is output.
    for (int i = 0; i < 72; ++i)
        EXPECT_NEAR (gains[(size_t) i], 1.0f - step * float (i + 1), 1e-6f) << i;

    // Then recovery: never falling again, well below 1 for a while, back near 1 later.
    for (size_t i = 72; i < gains.size(); ++i)
        EXPECT_GE (gains[i], gains[i - 1]) << i;
    // With a 60 ms release, 2880 samples per time constant, recovery has barely begun 78 samples
    // after the ramp, and after 20000 samples it is nearly complete.
    EXPECT_LT (gains[150], 0.99f);
    EXPECT_GT (gains.back(), 0.99f);
}

struct LookaheadCase
{
    double rate;
    float lookaheadMs;
    int expectedLookahead;
    // Expected ring size in samples, which the look-ahead can never exceed.
    int expectedCapacity;
};

class LimiterLookahead : public ::testing::TestWithParam<LookaheadCase>
{
};

TEST_P (LimiterLookahead, WindowSizeAndDelayOfAQuietImpulse)
{
    const auto c = GetParam();
    Limiter limiter;
    limiter.prepare (c.rate);
    limiter.update (limiterParams (-1.0f, 60.0f, c.lookaheadMs));
    ASSERT_EQ (limiter.getCapacity(), c.expectedCapacity);
    ASSERT_EQ (limiter.getLookahead(), c.expectedLookahead);

    // Below the ceiling: unchanged, delayed by lookahead - 1 samples.
    for (int i = 0; i < 600; ++i)
    {
        const float y = limiter.processSample (i == 0 ? 0.5f : (i == 1 ? -0.25f : 0.0f));
        // Output i is input i - (lookahead - 1); quiet samples pass at unit gain with their exact
        // values.
        const int delayed = i - (c.expectedLookahead - 1);
        const float expected = delayed == 0 ? 0.5f : (delayed == 1 ? -0.25f : 0.0f);
        ASSERT_EQ (y, expected) << i;
    }
    EXPECT_EQ (limiter.getGain(), 1.0f);
}

// The look-ahead is the time in samples with the fraction dropped, clamped to 1 ... capacity. So
// 0.01 ms gives 1, 10 ms at 48 kHz (480) is held at 241, NaN gives 1, and 44.1 kHz · 1.5 ms =
// 66.15 gives 66. Each listed capacity is one more than 5 ms of samples rounded up, for example
// 220.5 → 221 + 1 = 222.
INSTANTIATE_TEST_SUITE_P (Sizes, LimiterLookahead,
                          ::testing::Values (LookaheadCase { 48000.0, 1.5f, 72, 241 },
                                             LookaheadCase { 48000.0, 0.01f, 1, 241 },
                                             LookaheadCase { 48000.0, 10.0f, 241, 241 },
                                             LookaheadCase { 44100.0, 1.5f, 66, 222 },
                                             LookaheadCase { 96000.0, 5.0f, 480, 481 },
                                             LookaheadCase { 48000.0, std::numeric_limits<float>::quiet_NaN(), 1, 241 }));

TEST_F (LimiterFixture, SingleSampleLookAheadLimitsTheCurrentSample)
{
    limiter.update (limiterParams (-1.0f, 60.0f, 0.01f));
    ASSERT_EQ (limiter.getLookahead(), 1);
    // With a look-ahead of one there is no delay, so the whole reduction applies to the sample
    // itself: 2.0 and -4.0 both come out at the ceiling with their sign kept.
    EXPECT_FLOAT_EQ (limiter.processSample (2.0f), kMinus1Db);
    EXPECT_FLOAT_EQ (limiter.processSample (-4.0f), -kMinus1Db);
    // The gain is still recovering and below 1, so the next quiet sample is not amplified.
    EXPECT_LE (std::abs (limiter.processSample (0.1f)), 0.1f);
}

struct CeilingCase
{
    float ceilingDb;
    float expectedDb;
};

class LimiterCeiling : public ::testing::TestWithParam<CeilingCase>
{
};

TEST_P (LimiterCeiling, CeilingIsLimitedAndHeldOnLoudNoise)
{
    const auto c = GetParam();
    Limiter limiter;
    limiter.prepare (48000.0);
    limiter.update (limiterParams (c.ceilingDb));
    const float expected = std::pow (10.0f, c.expectedDb / 20.0f);
    EXPECT_NEAR (limiter.getCeiling(), expected, 1e-6f);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-4.0f, 4.0f);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
        peak = std::max (peak, std::abs (limiter.processSample (dist (rng))));
    // Over one second of noise up to ±4, no output may exceed the ceiling, yet the peaks must come
    // within 10% of it.
    EXPECT_LE (peak, limiter.getCeiling());
    EXPECT_GT (peak, 0.9f * limiter.getCeiling());
}

// The ceiling is held inside -12 ... 0 dB: -30 becomes -12, +3 becomes 0, and NaN becomes -12.
INSTANTIATE_TEST_SUITE_P (Limits, LimiterCeiling,
                          ::testing::Values (CeilingCase { -1.0f, -1.0f },
                                             CeilingCase { -6.0f, -6.0f },
                                             CeilingCase { -30.0f, -12.0f },
                                             CeilingCase { 3.0f, 0.0f },
                                             CeilingCase { std::numeric_limits<float>::quiet_NaN(), -12.0f }));

TEST_F (LimiterFixture, LoweredCeilingClipsDelayedSamplesAndCountsThem)
{
    // Samples already in the delay line were judged against the old ceiling; the
    // lower one can then only be held by clipping.
    limiter.update (limiterParams (0.0f));
    // Alternating ±0.9 under a 0 dB ceiling fills the delay line without any gain reduction.
    for (int i = 0; i < 500; ++i)
        limiter.processSample (i % 2 == 0 ? 0.9f : -0.9f);
    ASSERT_EQ (limiter.getClipCount(), 0);

    limiter.update (limiterParams (-6.0f));
    const float ceiling = limiter.getCeiling();
    for (int i = 0; i < 500; ++i)
    {
        const float y = limiter.processSample (i % 2 == 0 ? 0.9f : -0.9f);
        ASSERT_LE (std::abs (y), ceiling) << i;
        if (i < 40)
        {
            EXPECT_EQ (y, i % 2 == 0 ? -ceiling : ceiling) << i; // delayed by 71: opposite sign
        }
    }
    // Between 70 and 72 clips, about the 71 samples that were already delayed when the ceiling
    // dropped.
    EXPECT_GE (limiter.getClipCount(), 70);
    EXPECT_LE (limiter.getClipCount(), 72);

    // The count is a running total: a reset does not clear it.
    const int clips = limiter.getClipCount();
    limiter.reset();
    EXPECT_EQ (limiter.getClipCount(), clips);
}

TEST_F (LimiterFixture, DisabledPassesTheInputWithoutDelay)
{
    auto p = limiterParams();
    p.enabled = false;
    limiter.update (p);
    for (float x : { 3.0f, -2.0f, 0.25f, 0.0f, 1e-30f })
        EXPECT_EQ (limiter.processSample (x), x);
    EXPECT_EQ (limiter.getClipCount(), 0);
}

TEST_F (LimiterFixture, ReleaseTimeSetsTheRecoveryRate)
{
    // After the window has cleared, 1 - gain decays by 1/e per release time.
    struct Case { float releaseMs; double samplesPerTau; };
    // Samples per time constant are the release time at 48 kHz: 60 ms is 2880 and 200 ms is 9600,
    // while 1 ms is raised to 5 ms, which is 240.
    for (const auto c : { Case { 60.0f, 2880.0 }, Case { 200.0f, 9600.0 }, Case { 1.0f, 240.0 } }) // 1 ms acts as 5 ms
    {
        limiter.update (limiterParams (-1.0f, c.releaseMs));
        limiter.reset();
        // A sine with a 3.0 spike every 50 samples pulls the gain well down. The 200 zeros that
        // follow exceed the 72-sample window, so afterwards only the release acts.
        for (int i = 0; i < 200; ++i)
            limiter.processSample (0.5f * std::sin (0.05f * float (i)) + (i % 50 == 0 ? 3.0f : 0.0f));
        for (int i = 0; i < 200; ++i)
            limiter.processSample (0.0f);
        const double before = 1.0 - limiter.getGain();
        ASSERT_GT (before, 0.01);
        for (int i = 0; i < (int) c.samplesPerTau; ++i)
            limiter.processSample (0.0f);
        // One time constant later, the remaining reduction 1 - gain must have shrunk by the factor
        // e^-1.
        EXPECT_NEAR ((1.0 - limiter.getGain()) / before, std::exp (-1.0), 2e-3) << c.releaseMs;
    }
}

TEST_F (LimiterFixture, UnchangedLookAheadKeepsTheDelayLineAndAChangedOneClearsIt)
{
    for (int i = 0; i < 100; ++i)
        limiter.processSample (0.5f);

    // The look-ahead stays at 1.5 ms while the ceiling and release change, so the delayed 0.5
    // samples are kept and the next output is one of them.
    limiter.update (limiterParams (-2.0f, 100.0f, 1.5f));
    EXPECT_EQ (limiter.processSample (0.0f), 0.5f); // still the delayed signal

    for (int i = 0; i < 100; ++i)
        limiter.processSample (0.5f);
    // 2 ms is 96 samples. Changing the look-ahead empties the line, so the next 95 outputs are
    // silence even though 0.5 was fed just before.
    limiter.update (limiterParams (-2.0f, 100.0f, 2.0f));
    ASSERT_EQ (limiter.getLookahead(), 96);
    for (int i = 0; i < 95; ++i)
        ASSERT_EQ (limiter.processSample (0.0f), 0.0f) << i;
}

TEST_F (LimiterFixture, SwitchingBackOnDoesNotReplayOldAudio)
{
    for (int i = 0; i < 100; ++i)
        limiter.processSample (i % 10 == 0 ? 2.0f : 0.5f);

    auto off = limiterParams();
    off.enabled = false;
    limiter.update (off);
    EXPECT_EQ (limiter.getGain(), 1.0f); // the meter shows no reduction while bypassed
    for (int i = 0; i < 100; ++i)
        limiter.processSample (0.7f);

    limiter.update (limiterParams());
    EXPECT_EQ (limiter.getGain(), 1.0f);
    // Neither the audio fed while bypassed nor what was in the line before may come out after
    // re-enabling, so the delay line starts empty.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (limiter.processSample (0.0f), 0.0f) << i;
}

TEST_F (LimiterFixture, RunningSumStaysExactOverLongRuns)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-3.0f, 3.0f);
    // Huge peaks make tiny required gains, whose sums are not exact in double.
    for (int i = 0; i < 10 * 48000; ++i)
        limiter.processSample (i % 97 == 0 ? 1e12f * dist (rng) : dist (rng));

    // A full ring of quiet signal refills the window with ones: the sum is exactly L again.
    for (int i = 0; i < 2 * (limiter.getCapacity() + 1); ++i)
        limiter.processSample (0.1f);
    // After more than two full rings of 0.1, every required gain in the window is 1, so the
    // running sum must equal the look-ahead exactly, with nothing left over from the huge-peak
    // gains.
    EXPECT_EQ (limiter.getMinSum(), (double) limiter.getLookahead());
}

TEST (LimiterPrepare, NewRateKeepsTheSettingsAndStartsClean)
{
    Limiter limiter;
    limiter.prepare (48000.0);
    limiter.update (limiterParams (-6.0f, 60.0f, 4.0f));
    ASSERT_EQ (limiter.getLookahead(), 192);
    for (int i = 0; i < 50; ++i)
        limiter.processSample (2.0f);

    // The look-ahead in samples follows the rate; the ceiling stays the one set.
    limiter.prepare (22050.0);
    // At 22050 Hz the 4 ms look-ahead is 88.2 → 88 samples and the ring holds 112; the gain and
    // window sum start fresh.
    EXPECT_EQ (limiter.getCapacity(), 112);
    EXPECT_EQ (limiter.getLookahead(), 88);
    EXPECT_EQ (limiter.getGain(), 1.0f);
    EXPECT_EQ (limiter.getMinSum(), 88.0);
    EXPECT_NEAR (limiter.getCeiling(), std::pow (10.0f, -6.0f / 20.0f), 1e-6f);
    // Applying the same settings again keeps 88, and the line holds only silence for its 87
    // samples of delay.
    limiter.update (limiterParams (-6.0f, 60.0f, 4.0f));
    EXPECT_EQ (limiter.getLookahead(), 88);
    for (int i = 0; i < 87; ++i)
        ASSERT_EQ (limiter.processSample (0.0f), 0.0f);
}

TEST (LimiterWindowMinimum, MatchesAPlainScanOfTheLastLGains)
{
    // The running minimum over the look-ahead window is kept incrementally; it must
    // give exactly what scanning the last L required gains gives, also across a reset.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> level (-1.5f, 1.5f);
    std::uniform_int_distribution<int> spike (0, 40);

    // At 48 kHz these give look-aheads of 1, 1, 72 and 240 samples, covering the single-sample
    // window as well as windows just under the ring size.
    for (float lookaheadMs : { 0.01f, 0.03f, 1.5f, 5.0f })
    {
        Limiter limiter;
        limiter.prepare (48000.0);
        limiter.update (limiterParams (-6.0f, 20.0f, lookaheadMs));

        const int L = limiter.getLookahead();
        std::vector<float> history; // every required gain since the last reset

        for (int i = 0; i < 20000; ++i)
        {
            if (i == 10007)
            {
                limiter.reset(); // the window is all ones again
                history.clear();
            }
            const float x = spike (rng) == 0 ? level (rng) * 4.0f : level (rng) * 0.3f;
            // Required gain for one sample: ceiling / |x| above the ceiling, otherwise 1.
            const float needed = std::abs (x) > limiter.getCeiling() ? limiter.getCeiling() / std::abs (x) : 1.0f;
            history.push_back (needed);

            // Reference minimum over the newest sample and the L - 1 before it. Positions before
            // the start or before the reset count as 1, because a reset window holds ones.
            float m = needed;
            for (int k = 1; k < L; ++k)
                m = std::min (m, (int) history.size() - 1 - k >= 0 ? history[history.size() - 1 - (size_t) k] : 1.0f);

            limiter.processSample (x);
            const float windowMin = limiter.getNewestWindowMin();
            ASSERT_EQ (windowMin, m) << "L " << L << " sample " << i;
        }
    }
}
