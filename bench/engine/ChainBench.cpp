// The whole chain over one second of speech-like audio in 256-sample blocks, as the
// audio thread runs it. The default chain is measured side by side with RNNoise alone
// on the same audio in the same run, and reports the ratio of the two ("vs_rnnoise").

#include "bench/engine/BenchHarness.h"
#include "engine/dsp/NoiseSuppressor.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"

#include <rnnoise.h>

#include <algorithm>
#include <memory>

using namespace tvp;

namespace
{
constexpr int blockSize = 256;

struct ChainRun
{
    ChainRun (double rate, const ChainParams& params) : signal (bench::oneSecond (rate)), work (signal.size())
    {
        chain->setParams (params);
        chain->prepare (rate, blockSize);
    }

    void once()
    {
        std::copy (signal.begin(), signal.end(), work.begin());
        for (size_t pos = 0; pos < work.size(); pos += blockSize)
            chain->process (work.data() + pos, (int) std::min<size_t> (blockSize, work.size() - pos));
        benchmark::DoNotOptimize (work.data());
    }

    const std::vector<float>& signal;
    std::vector<float> work;
    std::unique_ptr<ProcessingChain> chain = std::make_unique<ProcessingChain>();
};

// RNNoise alone, fed exactly as the chain feeds it.
struct RnnoiseRun
{
    RnnoiseRun() : signal (bench::oneSecond()), state (rnnoise_create (nullptr)), in (neuralFrameSize), out (neuralFrameSize) {}
    ~RnnoiseRun() { rnnoise_destroy (state); }

    void once()
    {
        for (size_t pos = 0; pos + neuralFrameSize <= signal.size(); pos += neuralFrameSize)
        {
            for (size_t i = 0; i < (size_t) neuralFrameSize; ++i)
                in[i] = std::clamp (signal[pos + i], -1.0f, 1.0f) * 32767.0f;
            benchmark::DoNotOptimize (rnnoise_process_frame (state, out.data(), in.data()));
        }
    }

    const std::vector<float>& signal;
    DenoiseState* state;
    std::vector<float> in, out;
};

// realtime_x from the mean of all iterations; realtime_x_best from the fastest one,
// which other work on a shared machine disturbs least.
void runChain (benchmark::State& state, double rate, const ChainParams& params)
{
    ChainRun run (rate, params);
    double total = 0.0, fastest = 1.0e9;
    for (auto _ : state)
    {
        const double t0 = bench::threadCpuSeconds();
        run.once();
        const double spent = bench::threadCpuSeconds() - t0;
        total += spent;
        fastest = std::min (fastest, spent);
    }
    const double audioSeconds = (double) run.signal.size() / rate;
    bench::reportRealTime (state, audioSeconds, total);
    state.counters["realtime_x_best"] = audioSeconds / fastest;
}
} // namespace

// Alternates the two on every iteration, so a change in the machine's load hits both.
static void BM_ChainDefaults48kVsRnnoise (benchmark::State& state)
{
    ChainRun chain (bench::rate48, defaultParamsWithEq());
    RnnoiseRun rnnoise;
    double chainCpu = 0.0, rnnoiseCpu = 0.0, chainBest = 1.0e9, rnnoiseBest = 1.0e9;
    for (auto _ : state)
    {
        const double t0 = bench::threadCpuSeconds();
        chain.once();
        const double t1 = bench::threadCpuSeconds();
        rnnoise.once();
        const double t2 = bench::threadCpuSeconds();
        chainCpu += t1 - t0;
        rnnoiseCpu += t2 - t1;
        chainBest = std::min (chainBest, t1 - t0);
        rnnoiseBest = std::min (rnnoiseBest, t2 - t1);
    }
    const auto n = (double) state.iterations();
    state.counters["chain_ms_per_s"] = 1000.0 * chainCpu / n;
    state.counters["rnnoise_ms_per_s"] = 1000.0 * rnnoiseCpu / n;
    state.counters["vs_rnnoise"] = rnnoiseCpu > 0.0 ? chainCpu / rnnoiseCpu : 0.0;
    state.counters["vs_rnnoise_best"] = chainBest / rnnoiseBest; // fastest iteration of each
    bench::reportRealTime (state, 1.0, chainCpu);
}
BENCHMARK (BM_ChainDefaults48kVsRnnoise)->Unit (benchmark::kMillisecond);

static void BM_ChainDefaults44k1Spectral (benchmark::State& state) { runChain (state, 44100.0, defaultParamsWithEq()); }
BENCHMARK (BM_ChainDefaults44k1Spectral)->Unit (benchmark::kMillisecond);

static void BM_ChainNoiseOff48k (benchmark::State& state)
{
    auto p = defaultParamsWithEq();
    p.noise.level = 0;
    runChain (state, bench::rate48, p);
}
BENCHMARK (BM_ChainNoiseOff48k)->Unit (benchmark::kMillisecond);
