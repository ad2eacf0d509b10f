// The shortcuts that spare the stages work must give exactly what the long way gives.

#include "engine/dsp/Biquad.h"
#include "engine/dsp/Compressor.h"
#include "engine/dsp/DeEsser.h"
#include "engine/dsp/Enhancer.h"
#include "engine/dsp/FilterStages.h"
#include "engine/dsp/Limiter.h"
#include "engine/dsp/NoiseSuppressor.h"
#include "engine/dsp/StageMath.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace tvp;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Band power in dB is 10 log10 of the power plus 3, with anything at or under 1e-14 floored to
// -120 dB; for example, a power of 1e-3 gives -30 + 3 = -27 dB. This matches the "band power" case
// below, whose scale is 10 and offset is 3.
float bandLevelDb (float p) { return p > 1.0e-14f ? 10.0f * std::log10 (p) + 3.0f : -120.0f; }
float peakLevelDb (float a) { return amplitudeToDb (a); }

// Values clustered around v: the floats right next to it, then ever wider steps.
std::vector<float> around (float v)
{
    // Fixed edge values come first: both zeros, NaN, infinity, the smallest denormal and two tiny
    // magnitudes. Every threshold meets them, whatever v is.
    std::vector<float> out { 0.0f, -0.0f, notANumber, infinity, std::numeric_limits<float>::denorm_min(), 1.0e-13f, 1.0e-7f };
    // Stepping the bit pattern up and down by d walks through the floats packed tightest around v.
    // d = 0 adds v itself twice.
    const auto bits = std::bit_cast<std::uint32_t> (v);
    for (std::uint32_t d = 0; d < 4000; ++d)
        for (std::uint32_t b : { bits + d, bits - d })
            out.push_back (std::bit_cast<float> (b));
    // Scaled copies of v from half to just under twice it, in about 2143 steps of 0.0007, cover
    // the values farther from the boundary.
    for (double f = 0.5; f < 2.0; f += 0.0007)
        out.push_back ((float) (v * f));
    return out;
}
}

// For each value near a threshold, LevelThreshold must answer exactly as comparing the level
// function's result with the threshold does.
TEST (LevelThreshold, DecidesExactlyAsTheLogarithmDoes)
{
    struct Case
    {
        const char* name;
        float scale, offset, floorValue;
        float (*level) (float);
    };
    const Case cases[] = { { "band power, 10 log10 + 3", 10.0f, 3.0f, 1.0e-12f, bandLevelDb },
                           { "peak amplitude, 20 log10", 20.0f, 0.0f, 1.0e-6f, peakLevelDb } };

    for (const auto& c : cases)
        for (float thresholdDb : { -90.0f, -60.5f, -45.0f, -30.0f, -22.0f, -3.3f, 0.0f, -119.0f, -200.0f, 40.0f, notANumber })
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (thresholdDb));
            LevelThreshold t;
            t.set (thresholdDb, c.scale, c.offset, c.floorValue);
            // The boundary is the input whose level equals the threshold, from inverting scale *
            // log10(v) + offset. For the band case at -45 dB it is 10^((-45 - 3) / 10), about
            // 1.58e-5. A NaN threshold gives a NaN boundary, so values around 1e-3 are used
            // instead.
            const float boundary = std::pow (10.0f, (thresholdDb - c.offset) / c.scale);
            for (float v : around (std::isfinite (boundary) && boundary > 0.0f ? boundary : 1.0e-3f))
            {
                ASSERT_EQ (t.isOver (v, thresholdDb, c.level), c.level (v) > thresholdDb) << v;
                ASSERT_EQ (t.isUnder (v, thresholdDb, c.level), c.level (v) < thresholdDb) << v;
                // surelyBelow and surelyAbove may decline to answer. When they do answer, it must
                // never contradict the logarithm, so each is checked only in the direction it
                // claims.
                if (t.surelyBelow (v))
                {
                    ASSERT_FALSE (c.level (v) > thresholdDb) << v;
                }
                if (t.surelyAbove (v))
                {
                    ASSERT_TRUE (c.level (v) > thresholdDb) << v;
                }
            }
        }
}

TEST (DbToGainCache, GivesWhatDbToGainGivesForEveryKindOfValue)
{
    DbToGainCache cache;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> spread (-30.0f, 30.0f);
    // The values include 6.0 twice and -0.0 again, so a value equal to the previous one is met.
    // There are also values on both sides of 1e-7 in magnitude.
    std::vector<float> values { 0.0f, -0.0f, 1.0e-8f, -9.9e-8f, 1.0e-7f, -1.0e-7f, 1.1e-7f, notANumber, infinity, -infinity, 6.0f, 6.0f, -0.0f };
    for (int i = 0; i < 2000; ++i)
        values.push_back (spread (rng));
    // a release towards 0 dB, as the stages produce it: long runs of ever smaller values
    for (float db = -8.0f; db != 0.0f && values.size() < 400000;)
        values.push_back (db *= 0.9996f);

    for (float db : values)
    {
        const float expected = dbToGain (db);
        const float got = cache (db);
        // NaN never equals itself, so it is only checked as NaN. Every other result is compared by
        // bits, so +0 and -0 must match too.
        if (std::isnan (expected))
        {
            ASSERT_TRUE (std::isnan (got)) << db;
        }
        else
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (got), std::bit_cast<std::uint32_t> (expected)) << db;
        }
    }
}

TEST (BiquadPair, EachLaneMatchesItsOwnSection)
{
    // The two band-pass sections share a centre and differ only in Q. Each of the pair's lanes
    // must match its own single section bit for bit.
    const auto first = designBiquad (biquadBandPass, 48000.0, 6500.0, 1.4, 0.0);
    const auto second = designBiquad (biquadBandPass, 48000.0, 6500.0, 0.9, 0.0);
    Biquad a, b;
    a.setCoeffs (first);
    b.setCoeffs (second);
    BiquadPair pair;
    pair.setCoeffs (first, second);

    // Noise, silence long enough for the state to be flushed, tiny values and a NaN last.
    test::Noise noise { 0.7f };
    for (int i = 0; i < 60000; ++i)
    {
        // The input cycles through 5000-sample segments: noise, then silence, then noise scaled by
        // 1e-30.
        float x = (i / 5000) % 3 == 1 ? 0.0f : noise.next();
        if ((i / 5000) % 3 == 2)
            x *= 1.0e-30f;
        if (i == 59990)
            x = notANumber;
        float y1, y2;
        pair.processSample (x, y1, y2);
        const float r1 = a.processSample (x), r2 = b.processSample (x);
        ASSERT_EQ (std::bit_cast<std::uint32_t> (y1), std::bit_cast<std::uint32_t> (r1)) << i;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (y2), std::bit_cast<std::uint32_t> (r2)) << i;
        // Sample 9999 is the last of the first silence (5000 to 9999). By then the pair's first
        // section must hold exactly zero.
        if (i == 9999) // end of the first silence: the state was flushed to zero
        {
            ASSERT_EQ (pair.section (0).z1, 0.0);
        }
    }
}

// The equaliser skips bands at 0 dB whose state is zero. Against every enabled band
// run in order, through a band that goes to 0 dB while it rings, gains that come back,
// and infinities in the input that reach the skipped bands too.
TEST (ParametricEq, SkippingNeutralBandsChangesNoSample)
{
    EqParams p;
    p.enabled = true;
    // Band 0 is a low shelf and the rest are bells 100 Hz apart, all enabled. Every band is at 0
    // dB except band 2 (+6 dB) and band 7 (-4 dB).
    for (size_t i = 0; i < p.bands.size(); ++i)
        p.bands[i] = { true, i == 0 ? biquadLowShelf : biquadBell, 100.0f * (float) (i + 1), 0.0f, 1.2f };
    p.bands[2].gainDb = 6.0f;
    p.bands[7].gainDb = -4.0f;

    ParametricEq eq;
    eq.prepare (48000.0);
    eq.update (p);
    // The reference takes copies of the equaliser's sections after the update. It starts from the
    // same coefficients and state, and runs every enabled band with no skipping.
    std::array<Biquad, EqParams::numBands> reference = eq.bands;

    auto expect = [&] (float x)
    {
        for (size_t i = 0; i < reference.size(); ++i)
            if (p.bands[i].enabled)
                x = reference[i].processSample (x);
        return x;
    };

    test::Noise noise { 0.5f };
    for (int i = 0; i < 40000; ++i)
    {
        if (i == 10000)
        {
            // Band 2 drops to 0 dB while its state still rings. Skipping it before that state has
            // died away would change samples.
            p.bands[2].gainDb = 0.0f; // rings on at 0 dB until its state dies away
            p.bands[5].gainDb = 3.0f;
        }
        if (i == 25000)
            p.bands[2].gainDb = 2.0f;
        if (i == 10000 || i == 25000)
        {
            eq.update (p);
            // Only coefficients are copied across, so the reference keeps its own ringing state,
            // as the equaliser keeps its.
            for (size_t b = 0; b < reference.size(); ++b)
                reference[b].setCoeffs ({ eq.bands[b].b0, eq.bands[b].b1, eq.bands[b].b2, eq.bands[b].a1, eq.bands[b].a2 });
        }
        float x = noise.next();
        // Silence from 20001 to 23999 lets the states decay, so a neutral band can be skipped
        // before band 2 returns at 25000.
        if (i > 20000 && i < 24000)
            x = 0.0f;
        // An infinity at 30000 passes through every band, the skipped ones included. That is why
        // results are compared with a NaN allowance.
        if (i == 30000)
            x = infinity;
        const float want = expect (x);
        const float got = eq.processSample (x);
        if (std::isnan (want))
        {
            ASSERT_TRUE (std::isnan (got)) << i;
        }
        else
        {
            ASSERT_EQ (got, want) << i;
        }
    }
}

// Every stage's block process gives what processSample gives, sample for sample.
namespace
{
template <typename Stage, typename Params>
void expectBlockEqualsSamples (const char* name, const Params& p, double rate)
{
    SCOPED_TRACE (name);
    // Two identically prepared instances of the stage are used. One is fed blocks through process,
    // the other single samples through processSample, over the same input.
    Stage bySample, byBlock;
    for (Stage* s : { &bySample, &byBlock })
    {
        s->prepare (rate);
        s->update (p);
    }
    auto x = test::speechLikeSignal (rate, 0.5, 0.3, 0.9f, 0.02f);
    // A 3.0 spike at sample 777 lies far above the signal's 0.9 peak, so it drives level-dependent
    // stages hard.
    x[777] = 3.0f;
    std::vector<float> blockwise = x;
    for (size_t pos = 0, b = 0; pos < x.size(); ++b)
    {
        // Block sizes vary so that block edges fall at changing places. Every third block is 256
        // samples and the others are 37 + b: 256, 38, 39, 256, 41 and so on. The last block is cut
        // to what remains.
        const int n = (int) std::min<size_t> ((size_t) (b % 3 == 0 ? 256 : 37 + b), x.size() - pos);
        byBlock.process (blockwise.data() + pos, n);
        pos += (size_t) n;
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (blockwise[i]), std::bit_cast<std::uint32_t> (bySample.processSample (x[i]))) << i;
}
}

TEST (StageBlocks, BlockProcessEqualsSampleBySample)
{
    // Both rates are run, so the coefficients that depend on the rate differ between runs.
    for (double rate : { 48000.0, 44100.0 })
    {
        HumParams hum { true, 60.0f, 5 };
        EqParams eq;
        eq.bands[1] = { true, biquadBell, 300.0f, 4.0f, 1.0f };
        eq.bands[4] = { true, biquadHighShelf, 6000.0f, 0.0f, 0.7f };
        eq.bands[6] = { true, biquadNotch, 2000.0f, 0.0f, 3.0f };
        DeEsserParams deEsser;
        deEsser.thresholdDb = -40.0f;
        CompParams comp;
        comp.style = CompParams::soft;
        EnhancerParams enhancer { true, 2.0f, 1.0f, 3.0f, -1.0f, 0.5f, 0.4f, EnhancerParams::tube };

        expectBlockEqualsSamples<HighPassFilter> ("high-pass", HighPassFilterParams {}, rate);
        expectBlockEqualsSamples<HighPassFilter> ("high-pass 12 dB", HighPassFilterParams { true, 150.0f, 1 }, rate);
        expectBlockEqualsSamples<HumFilter> ("hum", hum, rate);
        expectBlockEqualsSamples<ParametricEq> ("equaliser", eq, rate);
        expectBlockEqualsSamples<DeEsser> ("de-esser", deEsser, rate);
        expectBlockEqualsSamples<Compressor> ("compressor", comp, rate);
        expectBlockEqualsSamples<Enhancer> ("enhancer", enhancer, rate);
        // The enhancer is run with its defaults and with its first field false, as well as with a
        // full setting.
        expectBlockEqualsSamples<Enhancer> ("enhancer, filters only", EnhancerParams {}, rate);
        expectBlockEqualsSamples<Enhancer> ("enhancer, off", EnhancerParams { false, 2.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0 }, rate);
        expectBlockEqualsSamples<Limiter> ("limiter", LimiterParams { true, -6.0f, 40.0f, 3.0f }, rate);
        expectBlockEqualsSamples<NoiseSuppressor> ("noise suppressor", NoiseParams {}, rate);
    }
}
