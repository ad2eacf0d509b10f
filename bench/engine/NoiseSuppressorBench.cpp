// Cost of noise suppression over one second of 48 kHz speech-like bursts in noise.
// Counter "rtf": CPU seconds per second of audio (real-time factor; below 1 keeps up).
#include "engine/dsp/NoiseSuppressor.h"
#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>
#include <rnnoise.h>

#include <algorithm>
#include <vector>

using namespace tvp;

namespace
{

constexpr double rate = 48000.0;

const std::vector<float>& oneSecondOfSpeech()
{
    static const auto signal = test::speechLikeSignal (rate, 1.0, 0.8, 0.5f, 0.01f);
    return signal;
}

void reportRealTimeFactor (benchmark::State& state, double audioSeconds)
{
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
}

} // namespace

static void BM_RnnoiseAlone (benchmark::State& state)
{
    const auto& x = oneSecondOfSpeech();
    DenoiseState* st = rnnoise_create (nullptr);
    std::vector<float> in (neuralFrameSize), out (neuralFrameSize);
    for (auto _ : state)
    {
        for (std::size_t start = 0; start + neuralFrameSize <= x.size(); start += neuralFrameSize)
        {
            for (int i = 0; i < neuralFrameSize; ++i)
                in[i] = std::clamp (x[start + i], -1.0f, 1.0f) * 32767.0f;
            benchmark::DoNotOptimize (rnnoise_process_frame (st, out.data(), in.data()));
        }
        benchmark::ClobberMemory();
    }
    rnnoise_destroy (st);
    reportRealTimeFactor (state, 1.0);
}
BENCHMARK (BM_RnnoiseAlone)->Unit (benchmark::kMillisecond);

// Arguments: level, engine (1 neural, 0 spectral).
static void BM_NoiseSuppressor (benchmark::State& state)
{
    const auto& x = oneSecondOfSpeech();
    NoiseSuppressor s;
    s.setLevel (static_cast<int> (state.range (0)));
    s.setEngine (static_cast<int> (state.range (1)));
    s.prepare (rate);
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (float v : x)
            sum += s.processSample (v);
        benchmark::DoNotOptimize (sum);
    }
    reportRealTimeFactor (state, 1.0);
}
BENCHMARK (BM_NoiseSuppressor)->ArgsProduct ({ { 1, 2, 3 }, { 0, 1 } })->ArgNames ({ "level", "engine" })->Unit (benchmark::kMillisecond);
