// Cost of noise suppression over one second of 48 kHz speech-like bursts in noise.
// Counter "realtime_x": seconds of audio per second of CPU time.
#include "engine/dsp/NoiseSuppressor.h"
#include "bench/engine/BenchHarness.h"

#include <rnnoise.h>

#include <algorithm>
#include <vector>

using namespace tvp;

static void BM_RnnoiseAlone (benchmark::State& state)
{
    const auto& x = bench::oneSecond();
    DenoiseState* st = rnnoise_create (nullptr);
    std::vector<float> in (neuralFrameSize), out (neuralFrameSize);
    // Thread CPU time is read once around the whole loop, and realtime_x divides the iterations'
    // seconds of audio by it.
    const double cpuStart = bench::threadCpuSeconds();
    for (auto _ : state)
    {
        // Only whole frames go in; any tail shorter than neuralFrameSize is skipped.
        for (std::size_t start = 0; start + neuralFrameSize <= x.size(); start += neuralFrameSize)
        {
            // Clamped to [-1, 1] and scaled to 16-bit range, so 0.5 becomes 16383.5.
            for (int i = 0; i < neuralFrameSize; ++i)
                in[i] = std::clamp (x[start + i], -1.0f, 1.0f) * 32767.0f;
            benchmark::DoNotOptimize (rnnoise_process_frame (st, out.data(), in.data()));
        }
        benchmark::ClobberMemory();
    }
    bench::reportRealTime (state, 1.0, bench::threadCpuSeconds() - cpuStart);
    rnnoise_destroy (st);
}
BENCHMARK (BM_RnnoiseAlone)->Unit (benchmark::kMillisecond);

// Arguments: level, engine (1 neural, 0 spectral).
static void BM_NoiseSuppressor (benchmark::State& state)
{
    const auto& x = bench::oneSecond();
    NoiseSuppressor s;
    // The braced arguments fill the settings in member order, the level first and then the engine.
    s.update ({ static_cast<int> (state.range (0)), static_cast<int> (state.range (1)) });
    s.prepare (bench::rate48);
    // Summing every output keeps the processing from being dropped; sum is never reset, so it
    // keeps growing over the iterations.
    float sum = 0.0f;
    const double cpuStart = bench::threadCpuSeconds();
    for (auto _ : state)
    {
        for (float v : x)
            sum += s.processSample (v);
        benchmark::DoNotOptimize (sum);
    }
    bench::reportRealTime (state, 1.0, bench::threadCpuSeconds() - cpuStart);
}
// Six runs: each level from 1 to 3 with each engine.
BENCHMARK (BM_NoiseSuppressor)->ArgsProduct ({ { 1, 2, 3 }, { 0, 1 } })->ArgNames ({ "level", "engine" })->Unit (benchmark::kMillisecond);
