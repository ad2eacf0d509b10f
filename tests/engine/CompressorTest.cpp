/*
 * Checks the compressor's static curve, its automatic make-up, the per-style timings, detector and
 * drive, and the clamping of times and make-up. It also runs constant or sine signals through
 * processSample and reads the resulting gain reduction. Tests build parameters with compParams,
 * which zeroes the fixed make-up, and obtain a compressor from prepared, which applies the
 * parameters and then prepares it at the rate. Expected figures come from the closed-form curve or
 * from the one-pole coefficients given by coeffFor.
 */
#include "engine/dsp/Compressor.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tvp;

namespace
{
// Used to check that a NaN threshold or make-up falls back to a finite result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The one-pole coefficient e^(−1/(ms·rate/1000)). For 8 ms at 48 kHz that is 384 samples, giving
// e^(−1/384).
double coeffFor (double ms, double rate = 48000.0)
{
    return std::exp (-1.0 / (ms * 0.001 * rate));
}

// The fixed make-up is zeroed so that only the tests that set it see any make-up.
CompParams compParams (int style, float thresholdDb = -22.0f, float ratio = 3.0f, float kneeDb = 6.0f)
{
    CompParams p;
    p.style = style;
    p.thresholdDb = thresholdDb;
    p.ratio = ratio;
    p.kneeDb = kneeDb;
    p.makeupDb = 0.0f;
    return p;
}

// Returned by value after update and prepare.
Compressor prepared (const CompParams& p, double rate = 48000.0)
{
    Compressor c;
    c.update (p);
    c.prepare (rate);
    return c;
}
} // namespace

struct CurveCase
{
    // expected is the static output level in dB.
    float input, threshold, ratio, knee, expected;
};

class CompressorCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P (CompressorCurve, StaticOutputLevel)
{
    const auto c = GetParam();
    EXPECT_NEAR (compressorCurveDb (c.input, c.threshold, c.ratio, c.knee), c.expected, 1e-5f);
}

// Worked knee example at threshold -20, ratio 4, knee 6: the knee spans -23 to -17. At -20 the
// offset is 3, giving −0.75·9/12 = −0.5625. At -17 the result is −0.75·36/12 = −2.25, so −19.25.
// At 1000:1, 20 dB over the threshold gives −20 + 0.02 = −19.98.
INSTANTIATE_TEST_SUITE_P (
    Values, CompressorCurve,
    ::testing::Values (CurveCase { -10.0f, -20.0f, 4.0f, 0.0f, -17.5f },   // above: T + d/R
                       CurveCase { -30.0f, -20.0f, 4.0f, 0.0f, -30.0f },   // below: unchanged
                       CurveCase { -23.0f, -20.0f, 4.0f, 6.0f, -23.0f },   // lower knee edge
                       CurveCase { -20.0f, -20.0f, 4.0f, 6.0f, -20.5625f }, // threshold inside the knee
                       CurveCase { -17.0f, -20.0f, 4.0f, 6.0f, -19.25f },  // upper knee edge meets the line
                       CurveCase { -14.0f, -22.0f, 3.0f, 6.0f, -22.0f + 8.0f / 3.0f },
                       CurveCase { -5.0f, -20.0f, 0.5f, 6.0f, -5.0f },     // ratio below 1 acts as 1
                       CurveCase { -10.0f, -20.0f, 4.0f, -5.0f, -17.5f },  // negative knee acts as 0
                       CurveCase { 0.0f, -20.0f, 1000.0f, 0.0f, -19.98f }));

// Samples the curve 2e-3 dB on either side of each knee edge. With a slope of at most 1, a
// continuous curve differs by at most 2e-3 over that step, which fits within the 3e-3 tolerance.
TEST (CompressorCurve, IsContinuousAtTheKneeEdges)
{
    for (float knee : { 1.0f, 6.0f, 12.0f })
        for (float ratio : { 1.5f, 4.0f, 20.0f })
            for (float edge : { -knee / 2.0f, knee / 2.0f })
            {
                // The knee edges lie at threshold ± knee/2.
                const float x = -20.0f + edge;
                EXPECT_NEAR (compressorCurveDb (x - 1e-3f, -20.0f, ratio, knee), compressorCurveDb (x + 1e-3f, -20.0f, ratio, knee), 3e-3f)
                    << "knee " << knee << " ratio " << ratio << " edge " << edge;
            }
}

struct MakeupCase
{
    float threshold, ratio, knee, expected;
};

class AutoMakeup : public ::testing::TestWithParam<MakeupCase>
{
};

TEST_P (AutoMakeup, SeventyPercentOfTheReductionAtMinus14)
{
    const auto c = GetParam();
    EXPECT_NEAR (autoMakeupDb (compParams (0, c.threshold, c.ratio, c.knee)), c.expected, 1e-4f);
    // The vintage style's wider knee does not enter the make-up.
    EXPECT_NEAR (autoMakeupDb (compParams (5, c.threshold, c.ratio, c.knee)), c.expected, 1e-4f);
}

// Case 1: 8 dB over at 3:1 reduces by 8 − 8/3 ≈ 5.33, and 70% of that is 3.73. At -60 and 20:1 the
// result would be 0.7·46·0.95 ≈ 30.6, which is capped at 18. A ratio of 0.5, a zero threshold and
// a NaN threshold each give 0.
INSTANTIATE_TEST_SUITE_P (Values, AutoMakeup,
                          ::testing::Values (MakeupCase { -22.0f, 3.0f, 6.0f, (8.0f - 8.0f / 3.0f) * 0.7f }, // 3.73
                                             MakeupCase { 0.0f, 3.0f, 6.0f, 0.0f },
                                             MakeupCase { -14.0f, 4.0f, 6.0f, 0.5625f * 0.7f },
                                             MakeupCase { -60.0f, 20.0f, 0.0f, 18.0f }, // capped
                                             MakeupCase { -30.0f, 0.5f, 0.0f, 0.0f },
                                             MakeupCase { kNaN, 3.0f, 6.0f, 0.0f }));

// The expected times after the style is applied, for parameters of 8 ms attack and 120 ms release.
struct StyleCase
{
    int style;
    double attackMs, releaseMs;
    bool rms, programRelease;
    float drive;
};

class CompressorStyle : public ::testing::TestWithParam<StyleCase>
{
};

// The slow release is always four times the release, and the RMS smoothing stays at 5 ms whatever
// the style.
TEST_P (CompressorStyle, TimesDetectorAndDrive)
{
    const auto c = GetParam();
    auto p = compParams (c.style);
    p.attackMs = 8.0f;
    p.releaseMs = 120.0f;
    const auto comp = prepared (p);
    EXPECT_NEAR (comp.getAttackCoeff(), coeffFor (c.attackMs), 1e-7);
    EXPECT_NEAR (comp.getReleaseCoeff(), coeffFor (c.releaseMs), 1e-7);
    EXPECT_NEAR (comp.getSlowReleaseCoeff(), coeffFor (4.0 * c.releaseMs), 1e-7);
    EXPECT_NEAR (comp.getRmsCoeff(), coeffFor (5.0), 1e-7);
    EXPECT_EQ (comp.usesRmsDetector(), c.rms);
    EXPECT_EQ (comp.usesProgramRelease(), c.programRelease);
    EXPECT_EQ (comp.getDrive(), c.drive);
}

// Style 3 is expected to scale the attack to a quarter (2 ms) and the release to 0.6 (72 ms).
// Style 9 expects the same figures as style 0.
INSTANTIATE_TEST_SUITE_P (Styles, CompressorStyle,
                          ::testing::Values (StyleCase { 0, 8.0, 120.0, true, false, 0.0f },
                                             StyleCase { 1, 8.0, 120.0, true, false, 0.04f },
                                             StyleCase { 2, 8.0, 120.0, false, false, 0.0f },
                                             StyleCase { 3, 2.0, 72.0, false, false, 0.12f },
                                             StyleCase { 4, 16.0, 120.0, true, true, 0.03f },
                                             StyleCase { 5, 8.0, 120.0, true, false, 0.1f },
                                             StyleCase { 9, 8.0, 120.0, true, false, 0.0f }));

// The attack is floored at 0.05 ms and the release at 5 ms. The slow release also reads 5 ms here,
// not four times that.
TEST (Compressor, TimesAreLimitedBelow)
{
    auto p = compParams (0);
    p.attackMs = 0.0f;
    p.releaseMs = 1.0f;
    const auto comp = prepared (p);
    EXPECT_NEAR (comp.getAttackCoeff(), coeffFor (0.05), 1e-7);
    EXPECT_NEAR (comp.getReleaseCoeff(), coeffFor (5.0), 1e-7);
    EXPECT_NEAR (comp.getSlowReleaseCoeff(), coeffFor (5.0), 1e-7);
}

// Fixed make-up is clamped to the range -12 to 24 dB, and NaN reads as -12. Auto make-up replaces
// the fixed 9 dB with 3.73 dB.
TEST (Compressor, MakeupGain)
{
    struct Case { float makeupDb; bool autoMakeup; float expectedDb; };
    for (const auto c : { Case { 3.0f, false, 3.0f }, Case { 30.0f, false, 24.0f }, Case { -20.0f, false, -12.0f },
                          Case { kNaN, false, -12.0f }, Case { 9.0f, true, (8.0f - 8.0f / 3.0f) * 0.7f } })
    {
        auto p = compParams (0);
        p.makeupDb = c.makeupDb;
        p.autoMakeup = c.autoMakeup;
        // Compares linear gain, 10^(dB/20), not dB.
        EXPECT_NEAR (prepared (p).getMakeupGain(), std::pow (10.0f, c.expectedDb / 20.0f), 1e-5f) << c.makeupDb;
    }
}

TEST (Compressor, SteadySineSettlesOnTheCurve)
{
    // RMS detection adds 3 dB, so a sine is judged by its peak level; threshold -20,
    // 4:1, hard knee: -10 dB peaks come out at -17.5 dB.
    struct Case { float peakDb; double expectedGainDb; };
    // A -4 dB peak is 16 dB over the threshold and comes out at -16, so the gain is -12. A -21 dB
    // peak stays below the threshold and is unchanged.
    for (const auto c : { Case { -10.0f, -7.5 }, Case { -4.0f, -12.0 }, Case { -30.0f, 0.0 }, Case { -21.0f, 0.0 } })
    {
        // A new compressor for each case, so no detector state carries over.
        auto comp = prepared (compParams (0, -20.0f, 4.0f, 0.0f));
        const float amplitude = std::pow (10.0f, c.peakDb / 20.0f);
        const double gain = tvp::test::sineGainDb ([&] (float x) { return comp.processSample (x); }, 1000.0, 48000.0, amplitude);
        EXPECT_NEAR (gain, c.expectedGainDb, 0.15) << c.peakDb;
    }
}

TEST (Compressor, VintageStyleWidensTheKneeToTenDb)
{
    // A constant level right at the threshold sits in the knee's middle: the reduction
    // is (1/R - 1)·(W/2)² / (2W), i.e. -0.5625 dB for a 6 dB knee and -0.9375 for 10 dB.
    struct Case { int style; float kneeDb; double expected; };
    // Style 5 with a 12 dB knee keeps 12 (−0.75·36/24 = −1.125). The vintage style widens the knee
    // to at least 10 dB rather than fixing it at 10.
    for (const auto c : { Case { 0, 6.0f, -0.5625 }, Case { 5, 6.0f, -0.9375 }, Case { 5, 12.0f, -1.125 } })
    {
        auto comp = prepared (compParams (c.style, -20.0f, 4.0f, c.kneeDb));
        // One second at this level gives the detector time to settle fully.
        const float dc = std::pow (10.0f, (-20.0f - 3.0f) / 20.0f); // RMS detector adds 3 dB
        for (int i = 0; i < 48000; ++i)
            comp.processSample (dc);
        EXPECT_NEAR (comp.getGainReductionDb(), c.expected, 1e-3) << c.style << " knee " << c.kneeDb;
    }
}

TEST (Compressor, AttackAndReleaseFollowTheirTimes)
{
    // Peak detector and a constant level: the gain moves by 1 - 1/e of the way per time constant.
    struct Case { int style; int attackSamples; int releaseSamples; };
    // 384 and 5760 samples are 8 and 120 ms at 48 kHz. 96 and 3456 are the 2 and 72 ms that style
    // 3 derives.
    for (const auto c : { Case { 2, 384, 5760 }, Case { 3, 96, 3456 } })
    {
        auto comp = prepared (compParams (c.style, -20.0f, 4.0f, 0.0f));
        const float loud = 0.5f; // -6 dB: target -10.5 dB
        // 0.5 is −6.02 dB, which is 13.98 dB over the threshold. The output is −16.51 dB, so the
        // target gain is about −10.49 dB.
        const double target = compressorCurveDb (20.0f * std::log10 (loud), -20.0f, 4.0f, 0.0f) - 20.0f * std::log10 (loud);
        for (int i = 0; i < c.attackSamples; ++i)
            comp.processSample (loud);
        EXPECT_NEAR (comp.getGainReductionDb(), target * (1.0 - std::exp (-1.0)), 0.01) << c.style;

        // Another second at the loud level settles the reduction fully before the release is
        // timed. 1e-4 (−80 dB) then has a target of 0.
        for (int i = 0; i < 48000; ++i)
            comp.processSample (loud);
        for (int i = 0; i < c.releaseSamples; ++i)
            comp.processSample (1e-4f);
        EXPECT_NEAR (comp.getGainReductionDb(), target * std::exp (-1.0), 0.01) << c.style;
    }
}

TEST (Compressor, ProgramReleaseRecoversSlowerFromDeepReduction)
{
    auto samplesToRecover = [] (int style)
    {
        auto p = compParams (style, -40.0f, 10.0f, 0.0f);
        p.attackMs = 4.0f;
        auto comp = prepared (p);
        for (int i = 0; i < 48000; ++i)
            comp.processSample (0.5f); // about 30 dB of reduction
        int n = 0;
        // The ten-second limit ends the loop even if the reduction never rises above -1 dB.
        while (comp.getGainReductionDb() < -1.0f && n < 10 * 48000)
        {
            comp.processSample (0.0f);
            ++n;
        }
        return n;
    };
    // Style 4 is expected to take more than twice as long as style 0 to recover.
    EXPECT_GT (samplesToRecover (4), 2 * samplesToRecover (0));
}

TEST (Compressor, DriveBlendsInSaturationPerStyle)
{
    // Far below the threshold no gain change applies; what is left is the drive.
    for (int style = 0; style <= 5; ++style)
    {
        // With the threshold at 0, an input of 0.25 (−12 dB) lies outside the 3 dB half-knee, so
        // the only effect is the drive.
        auto comp = prepared (compParams (style, 0.0f, 3.0f, 6.0f));
        const float q = 2.0f * comp.getDrive();
        const float x = 0.25f;
        // The output blends x with tanh((1+q)x)/(1+q). When q is 0 the result is exactly x.
        const float expected = x + q * (std::tanh ((1.0f + q) * x) / (1.0f + q) - x);
        EXPECT_FLOAT_EQ (comp.processSample (x), expected) << style;
    }
}

TEST (Compressor, DisabledPassesAndPublishesNoReduction)
{
    auto p = compParams (3, -40.0f, 10.0f, 0.0f);
    auto comp = prepared (p);
    for (int i = 0; i < 1000; ++i)
        comp.processSample (0.9f);
    // Confirms that a real reduction exists before the compressor is disabled.
    ASSERT_LT (comp.getGainReductionDb(), -10.0f);

    p.enabled = false;
    comp.update (p);
    // Disabled, the compressor returns the input bit for bit, and the published reduction is 0
    // after the first sample.
    EXPECT_EQ (comp.processSample (0.9f), 0.9f);
    EXPECT_EQ (comp.getGainReductionDb(), 0.0f);
}

TEST (Compressor, ResetClearsDetectorAndGain)
{
    auto comp = prepared (compParams (0, -40.0f, 10.0f, 0.0f));
    for (int i = 0; i < 1000; ++i)
        comp.processSample (0.9f);
    // reset() zeroes both the detector power and the gain reduction after heavy compression.
    comp.reset();
    EXPECT_EQ (comp.getPower(), 0.0f);
    EXPECT_EQ (comp.getGainReductionDb(), 0.0f);
}
