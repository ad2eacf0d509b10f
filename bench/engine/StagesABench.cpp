/*
 * Times the filter, de-esser, compressor and limiter stages one at a time, sample by sample over
 * one second of a signal built once, and counts samples as items. The compressor runs once for
 * each style from 0 to 5, and the limiter runs at two lookaheads.
 */
#include "engine/dsp/Compressor.h"
#include "engine/dsp/DeEsser.h"
#include "engine/dsp/FilterStages.h"
#include "engine/dsp/Limiter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
constexpr double kRate = 48000.0;

// One second of a voice-like test signal: a swept tone with bursts of hiss and
// occasional peaks above full scale, so every stage has work to do.
const std::vector<float>& oneSecond()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> v ((size_t) kRate);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        double phase = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            // The frequency is 120 + 400 · sin(i / 9000) Hz: 120 Hz at the start and about 457 Hz
            // at sample 9000.
            phase += 2.0 * 3.14159265358979 * (120.0 + 400.0 * std::sin ((double) i / 9000.0)) / kRate;
            // Hiss fills one 4000-sample block in three: samples 0 to 3999, then 12000 to 15999,
            // and so on.
            const float hiss = (i / 4000) % 3 == 0 ? 0.3f * noise (rng) : 0.0f;
            // Every 5000th sample from 0 gets 1.5 added, which makes ten peaks in the second.
            v[i] = 0.4f * (float) std::sin (phase) + hiss + (i % 5000 == 0 ? 1.5f : 0.0f);
        }
        return v;
    }();
    return signal;
}

template <typename Stage>
void runOneSecond (benchmark::State& state, Stage& stage)
{
    const auto& in = oneSecond();
    std::vector<float> out (in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = stage.processSample (in[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) in.size());
}
} // namespace

static void BM_HighPass24dB (benchmark::State& state)
{
    HighPassFilter stage;
    stage.prepare (kRate);
    runOneSecond (state, stage);
}
BENCHMARK (BM_HighPass24dB);

static void BM_HumSixNotches (benchmark::State& state)
{
    HumFilter stage;
    HumParams p;
    p.enabled = true;
    p.harmonics = 6;
    // HumFilter takes its rate by assignment to sampleRate before update, with no prepare call.
    stage.sampleRate = kRate;
    stage.update (p, true);
    runOneSecond (state, stage);
}
BENCHMARK (BM_HumSixNotches);

static void BM_ParametricEqTenBands (benchmark::State& state)
{
    ParametricEq stage;
    EqParams p;
    for (int i = 0; i < EqParams::numBands; ++i)
        p.bands[(size_t) i] = { true, i % 3, 60.0f * std::pow (2.0f, (float) i), 3.0f, 1.0f };
    stage.prepare (kRate);
    stage.update (p, false);
    runOneSecond (state, stage);
}
BENCHMARK (BM_ParametricEqTenBands);

static void BM_DeEsser (benchmark::State& state)
{
    DeEsser stage;
    stage.prepare (kRate);
    runOneSecond (state, stage);
}
BENCHMARK (BM_DeEsser);

static void BM_Compressor (benchmark::State& state)
{
    Compressor stage;
    CompParams p;
    p.style = (int) state.range (0);
    stage.update (p);
    stage.prepare (kRate);
    runOneSecond (state, stage);
}
BENCHMARK (BM_Compressor)->DenseRange (0, 5)->ArgName ("style");

static void BM_Limiter (benchmark::State& state)
{
    Limiter stage;
    LimiterParams p;
    // The argument is in tenths of a millisecond: 15 gives 1.5 ms and 50 gives 5 ms.
    p.lookaheadMs = (float) state.range (0) / 10.0f;
    stage.prepare (kRate, 5.0f);
    stage.update (p);
    runOneSecond (state, stage);
}
BENCHMARK (BM_Limiter)->Arg (15)->Arg (50)->ArgName ("lookahead_tenths_ms");
