#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "tests/engine/AllocationCounter.h"
#include "tests/engine/PassThroughParams.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace tvp;

namespace
{
ChainParams passThrough() { return test::passThroughParams(); }

struct PreparedChain
{
    explicit PreparedChain (const ChainParams& p, double rate = 48000.0)
    {
        chain->setParams (p);
        chain->prepare (rate, 512);
    }

    std::vector<float> run (std::vector<float> x)
    {
        chain->process (x.data(), (int) x.size());
        return x;
    }

    std::unique_ptr<ProcessingChain> chain = std::make_unique<ProcessingChain>();
};

}

TEST (ProcessingChain, NonFiniteAndTinyInputBecomesSilence)
{
    PreparedChain c (passThrough());
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e-21f, -1e-21f };
    std::vector<float> x (64, 0.25f);
    for (size_t i = 0; i < std::size (bad); ++i)
        x[10 + i * 3] = bad[i];
    const auto y = c.run (x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (y[i])) << i;
        if (i >= 10 && (i - 10) % 3 == 0 && (i - 10) / 3 < std::size (bad))
            EXPECT_EQ (y[i], 0.0f) << i;
        else
            EXPECT_FLOAT_EQ (y[i], 0.25f) << i;
    }

    // the default chain never lets garbage through either
    PreparedChain d (defaultParamsWithEq());
    std::vector<float> noisy (48000);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (auto& s : noisy)
        s = u (rng);
    for (size_t i = 0; i < noisy.size(); i += 997)
        noisy[i] = std::numeric_limits<float>::quiet_NaN();
    for (float s : d.run (noisy))
        ASSERT_TRUE (std::isfinite (s));
}

TEST (ProcessingChain, MuteRampsLinearlyOverThirtyMilliseconds)
{
    PreparedChain c (passThrough());
    ChainParams muted = passThrough();
    muted.input.mute = true;
    c.chain->setParams (muted);

    const auto y = c.run (std::vector<float> (2000, 1.0f));
    // 1440 equal steps from 1 to 0: sample i carries the gain after i + 1 steps
    for (int i = 0; i < 1440; ++i)
        ASSERT_NEAR (y[(size_t) i], 1.0f - (float) (i + 1) / 1440.0f, 1e-4f) << i;
    for (size_t i = 1439; i < y.size(); ++i)
        ASSERT_EQ (y[i], 0.0f) << i;

    c.chain->setParams (passThrough());
    const auto back = c.run (std::vector<float> (1500, 1.0f));
    EXPECT_NEAR (back[719], 0.5f, 1e-4f);
    EXPECT_EQ (back[1439], 1.0f);
    EXPECT_EQ (back[1499], 1.0f);
}

TEST (ProcessingChain, FirstParamsApplyAtOnceLaterOnesRamp)
{
    ChainParams loud = passThrough();
    loud.input.gainDb = 6.0f;
    PreparedChain c (loud);
    const float g6 = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_FLOAT_EQ (c.run ({ 1.0f })[0], g6);

    c.chain->setParams (passThrough());
    const auto y = c.run (std::vector<float> (1440, 1.0f));
    const float step = (1.0f - g6) / 1440.0f;
    for (size_t i = 1; i + 1 < y.size(); ++i)
        ASSERT_NEAR (y[i] - y[i - 1], step, 1e-6f) << i;
    EXPECT_EQ (y[1439], 1.0f); // the last step lands exactly on the target

    // a parameter set that does not change the gain leaves a running ramp alone
    c.chain->setParams (loud);
    c.run (std::vector<float> (100, 1.0f));
    ChainParams loudOtherwise = loud;
    loudOtherwise.comp.ratio = 4.0f;
    c.chain->setParams (loudOtherwise);
    EXPECT_EQ (c.chain->getInputGain().remaining, 1340);
}

TEST (ProcessingChain, ClipCountIsMeasuredBeforeTheInputGain)
{
    ChainParams p = passThrough();
    p.input.gainDb = 24.0f;
    PreparedChain c (p);
    c.run ({ 0.5f, 0.999f, -1.0f, 0.998f, 2.0f });
    EXPECT_EQ (c.chain->meters.clipCount.load(), 3);
    c.run ({ 0.1f, 0.2f });
    EXPECT_EQ (c.chain->meters.clipCount.load(), 3);
    c.run ({ 1.0f });
    EXPECT_EQ (c.chain->meters.clipCount.load(), 4);
}

TEST (ProcessingChain, PeaksAreTakenByExchangeAndEmptyBlocksKeepLevelMeters)
{
    PreparedChain c (passThrough());
    c.run ({ 0.1f, -0.6f, 0.3f });
    c.run ({ 0.2f });
    EXPECT_FLOAT_EQ (c.chain->meters.inputPeak.exchange (0.0f), 0.6f);
    EXPECT_EQ (c.chain->meters.inputPeak.exchange (0.0f), 0.0f);
    c.chain->meters.outputPeak.exchange (0.0f);

    c.run ({ 0.5f, 0.5f });
    EXPECT_FLOAT_EQ (c.chain->meters.inputRms.load(), 0.5f);
    c.run (std::vector<float> (32, 0.0f)); // silence: the stored peak stays
    EXPECT_FLOAT_EQ (c.chain->meters.outputPeak.load(), 0.5f);

    ChainParams p = passThrough();
    p.gate.thresholdDb = -33.0f;
    c.chain->setParams (p);
    c.chain->process (nullptr, 0);
    EXPECT_EQ (c.chain->meters.inputRms.load(), 0.0f); // last block was silence
    EXPECT_FLOAT_EQ (c.chain->meters.outputPeak.load(), 0.5f);
    EXPECT_EQ (c.chain->meters.gateThresholdDb.load(), -33.0f); // the rest is refreshed
}

TEST (ProcessingChain, LatencyFollowsRateAndSettings)
{
    struct Case
    {
        double rate;
        bool defaults;
        int expected;
    };
    for (const auto& c : { Case { 48000.0, true, 1991 }, Case { 44100.0, true, 1018 }, Case { 48000.0, false, 0 },
                           Case { 44100.0, false, 0 } })
    {
        ChainParams p = defaultParamsWithEq();
        if (! c.defaults)
        {
            p.noise.level = 0;
            p.gate.mode = 0;
            p.limiter.enabled = false;
        }
        PreparedChain chain (p, c.rate);
        EXPECT_EQ (chain.chain->getLatencySamples(), c.expected) << c.rate << " " << c.defaults;
    }

    // the suppressor's share by engine and level (RNNoise only at 48 kHz), gate 480, limiter 71
    struct NoiseCase
    {
        int level, engine;
        double rate;
        int expected;
    };
    for (const auto& c : { NoiseCase { 3, 1, 48000.0, 1440 + 512 + 480 + 71 }, NoiseCase { 2, 1, 48000.0, 1440 + 480 + 71 },
                           NoiseCase { 2, 0, 48000.0, 512 + 480 + 71 }, NoiseCase { 3, 0, 48000.0, 512 + 480 + 71 },
                           NoiseCase { 1, 0, 48000.0, 512 + 480 + 71 }, NoiseCase { 0, 1, 48000.0, 480 + 71 } })
    {
        ChainParams p = defaultParamsWithEq();
        p.noise.level = c.level;
        p.noise.engine = c.engine;
        PreparedChain chain (p, c.rate);
        EXPECT_EQ (chain.chain->getLatencySamples(), c.expected) << c.level << " " << c.engine << " " << c.rate;
    }
}

TEST (RenderOffline, KeepsLengthAndAlignsAnImpulse)
{
    EXPECT_TRUE (renderOffline (passThrough(), {}, 48000.0, nullptr).empty());

    ChainParams p = passThrough();
    p.limiter.enabled = true; // delays by its look-ahead; must be compensated
    p.gate.enabled = true;
    p.gate.mode = 0;
    std::vector<float> x (5000, 0.0f);
    x[1234] = 0.5f;
    const auto y = renderOffline (p, x, 48000.0, nullptr);
    ASSERT_EQ (y.size(), x.size());
    const auto peak = std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - y.begin(), 1234);
}

// The compensation follows the chain's true delay: with the suppressor at every level,
// on either engine, alone or among the default stages, a voice comes back where it went
// in (RNNoise's own delay included). The filters' phase moves the correlation peak by a
// sample or three; a wrong delay would move it by hundreds.
TEST (RenderOffline, SuppressedVoiceComesBackAlignedAtEveryLevel)
{
    const double rate = 48000.0;
    const auto x = test::speechLikeSignal (rate, 2.0, 2.0, 0.5f, 0.005f);
    for (const bool defaults : { false, true })
        for (const int engine : { 1, 0 })
            for (const int level : { 1, 2, 3 })
            {
                ChainParams p = defaults ? defaultParamsWithEq() : passThrough();
                p.noise.level = level;
                p.noise.engine = engine;
                const auto y = renderOffline (p, x, rate, nullptr);
                ASSERT_GT (test::rms (y, 24000), 0.01);
                EXPECT_LE (std::abs (test::bestLag (x, y, 600, 24000)), 3)
                    << (defaults ? "defaults" : "alone") << ", engine " << engine << ", level " << level;
            }
}

// Level 1 mixes the dry voice back in at -14 dB. Held back by exactly RNNoise's delay it
// adds to the denoised voice; off by a frame it would add a 10 ms echo, a comb filter
// whose share of the output no gain can match away.
TEST (RenderOffline, DryMixAtLevelOneAddsNoCombFilter)
{
    const double rate = 48000.0;
    const auto x = test::speechLikeSignal (rate, 3.0, 3.0, 0.5f, 0.0005f);
    ChainParams p = passThrough();
    p.noise.level = 1;
    p.noise.engine = 1;
    const auto y = renderOffline (p, x, rate, nullptr);

    // least-squares gain of the input in the output over the settled part, and what is left
    double xy = 0.0, xx = 0.0;
    for (size_t t = 24000; t < x.size(); ++t)
    {
        xy += (double) x[t] * y[t];
        xx += (double) x[t] * x[t];
    }
    const double gain = xy / xx;
    double residual = 0.0, out = 0.0;
    for (size_t t = 24000; t < x.size(); ++t)
    {
        const double e = y[t] - gain * x[t];
        residual += e * e;
        out += (double) y[t] * y[t];
    }
    const double residualDb = 10.0 * std::log10 (residual / out);
    // aligned: gain about 1.2 (the voice plus its -14 dB dry share), residual about -20 dB;
    // a frame off: gain about 1.0, residual about -12 dB
    EXPECT_GT (gain, 1.1);
    EXPECT_LT (residualDb, -17.0);
}

TEST (RenderOffline, ToneBurstStaysInPlaceUnderTheDefaults)
{
    // With the defaults the gate and suppressor remove an impulse, so alignment is
    // checked on a burst: its envelope must start where the input's does.
    const double rate = 48000.0;
    std::vector<float> x (rate * 2, 0.0f);
    const auto burst = test::sine (440.0, rate, 24000, 0.3f);
    std::copy (burst.begin(), burst.end(), x.begin() + 48000);

    const auto y = renderOffline (defaultParamsWithEq(), x, rate, nullptr);
    ASSERT_EQ (y.size(), x.size());
    auto rmsAt = [&y] (size_t from, size_t len)
    {
        double s = 0;
        for (size_t i = from; i < from + len; ++i)
            s += (double) y[i] * y[i];
        return std::sqrt (s / (double) len);
    };
    EXPECT_LT (rmsAt (40000, 7000), 1e-3);            // before the burst: silence
    EXPECT_GT (rmsAt (52000, 16000), 0.05);           // the burst is there...
    EXPECT_LT (rmsAt (48000 - 2000, 1900), 1e-3);     // ...and not early
    EXPECT_GT (rmsAt (48000 + 1000, 2000), 0.02);     // ...nor late by the chain's latency
}

TEST (ProcessingChain, ProcessingAndParameterChangesNeverAllocate)
{
    // Several seconds with the defaults, switching noise level and engine, the gate
    // mode, the limiter and the EQ on the way: not one heap allocation.
    for (double rate : { 48000.0, 44100.0 })
    {
        auto chain = std::make_unique<ProcessingChain>();
        chain->setParams (defaultParamsWithEq());
        chain->prepare (rate, 512);
        const auto signal = test::speechLikeSignal (rate, 6.0, 4.0, 0.5f, 0.01f);

        std::vector<ChainParams> variants (6, defaultParamsWithEq());
        variants[1].noise.level = 3;
        variants[2].noise.engine = 0;
        variants[3].noise.level = 0;
        variants[3].gate.mode = 0;
        variants[4].limiter.enabled = false;
        variants[4].eq.bands[3].gainDb = 9.0f;
        variants[5].noise.level = 1;
        variants[5].limiter.lookaheadMs = 5.0f;

        std::vector<float> block (256);
        test::ScopedAllocationCount count;
        size_t v = 0;
        for (size_t pos = 0; pos + block.size() <= signal.size(); pos += block.size())
        {
            if (pos % (block.size() * 80) == 0)
                chain->setParams (variants[v++ % variants.size()]);
            std::copy_n (signal.begin() + (std::ptrdiff_t) pos, block.size(), block.begin());
            chain->process (block.data(), (int) block.size());
        }
        chain->reset();
        EXPECT_EQ (count.allocations(), 0) << rate;
        EXPECT_EQ (count.deallocations(), 0) << rate;
    }
}
