// Every stage alone over one second of 48 kHz speech-like audio, sample by sample.

#include "bench/engine/BenchHarness.h"
#include "engine/dsp/Compressor.h"
#include "engine/dsp/DeEsser.h"
#include "engine/dsp/Enhancer.h"
#include "engine/dsp/FilterStages.h"
#include "engine/dsp/Leveler.h"
#include "engine/dsp/Limiter.h"
#include "engine/dsp/NoiseGate.h"
#include "engine/dsp/VoiceDetector.h"

#include <cmath>

using namespace tvp;
using bench::rate48;
using bench::runPerSample;

// Prepared at 48 kHz with the given settings.
template <typename Stage, typename Params>
Stage preparedStage (const Params& p)
{
    // Each stage is prepared before its settings are applied; returning the named local needs
    // Stage to be copyable or movable.
    Stage stage;
    stage.prepare (rate48);
    stage.update (p);
    return stage;
}

static void BM_HighPass24dB (benchmark::State& state)
{
    auto stage = preparedStage<HighPassFilter> (HighPassFilterParams {});
    // The stage is captured by reference, so its state carries over between samples and
    // iterations; runPerSample reports realtime_x rather than items.
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_HighPass24dB);

static void BM_HumSixNotches (benchmark::State& state)
{
    // The values are braced in HumParams' member order, so reordering its fields would change what
    // this sets.
    auto stage = preparedStage<HumFilter> (HumParams { true, 50.0f, 6 });
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_HumSixNotches);

static void BM_ParametricEqTenBands (benchmark::State& state)
{
    EqParams p;
    // Band i gets type i % 3 at 60 · 2^i Hz, e.g. 480 Hz for band 3.
    for (int i = 0; i < EqParams::numBands; ++i)
        p.bands[(size_t) i] = { true, i % 3, 60.0f * std::pow (2.0f, (float) i), 3.0f, 1.0f };
    auto stage = preparedStage<ParametricEq> (p);
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_ParametricEqTenBands);

static void BM_DeEsser (benchmark::State& state)
{
    auto stage = preparedStage<DeEsser> (DeEsserParams {});
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_DeEsser);

static void BM_Compressor (benchmark::State& state)
{
    CompParams p;
    // DenseRange runs each style from 0 to 5 as its own benchmark.
    p.style = (int) state.range (0);
    auto stage = preparedStage<Compressor> (p);
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_Compressor)->DenseRange (0, 5)->ArgName ("style");

static void BM_Limiter (benchmark::State& state)
{
    LimiterParams p;
    // The argument is in tenths of a millisecond, so 15 means 1.5 ms of lookahead.
    p.lookaheadMs = (float) state.range (0) / 10.0f;
    auto stage = preparedStage<Limiter> (p);
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_Limiter)->Arg (15)->Arg (50)->ArgName ("lookahead_tenths_ms");

static void BM_VoiceDetector (benchmark::State& state)
{
    // The detector gets no settings here, so it is prepared directly instead of through
    // preparedStage, and its result is read from voice.
    VoiceDetector d;
    d.prepare (rate48);
    runPerSample (state, [&] (float x) {
        d.processSample (x);
        return d.voice ? 1.0f : 0.0f;
    });
}
BENCHMARK (BM_VoiceDetector);

static void BM_NoiseGate (benchmark::State& state)
{
    GateParams p;
    p.mode = (int) state.range (0);
    auto stage = preparedStage<NoiseGate> (p);
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_NoiseGate)->Arg (1)->Arg (0)->ArgName ("mode");

static void BM_Leveler (benchmark::State& state)
{
    // LevelerParams is given positionally, so its member order decides what true, -20 and 9 set.
    auto stage = preparedStage<Leveler> (LevelerParams { true, -20.0f, 9.0f });
    VoiceDetector d;
    d.prepare (rate48);
    runPerSample (state, [&] (float x) {
        // The detector runs first so the leveler sees the decision for the same sample.
        d.processSample (x);
        return stage.processSample (x, d.voice);
    });
}
BENCHMARK (BM_Leveler);

static void BM_Enhancer (benchmark::State& state)
{
    EnhancerParams p; // defaults: three tone filters
    // Any nonzero argument turns on bass, exciter and saturation on top of the defaults.
    if (state.range (0) != 0)
    {
        p.bassDb = 3.0f;
        p.exciter = 0.5f;
        p.saturation = 0.6f;
    }
    auto stage = preparedStage<Enhancer> (p);
    runPerSample (state, [&] (float x) { return stage.processSample (x); });
}
BENCHMARK (BM_Enhancer)->Arg (0)->Arg (1)->ArgName ("everything");
