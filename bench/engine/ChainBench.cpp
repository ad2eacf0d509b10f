#include "engine/dsp/NoiseSuppressor.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>
#include <rnnoise.h>

#include <chrono>
#include <memory>

// One second of speech-like bursts over noise, processed in 256-sample blocks. Each
// benchmark reports its real-time factor (seconds of audio per second of CPU) and the
// chain benchmarks their cost relative to RNNoise alone ("vs_rnnoise").
namespace
{
using namespace tvp;

constexpr int blockSize = 256;

const std::vector<float>& testSignal (double rate)
{
    static const auto at48 = test::speechLikeSignal (48000.0, 1.0, 0.7, 0.5f, 0.01f);
    static const auto at44 = test::speechLikeSignal (44100.0, 1.0, 0.7, 0.5f, 0.01f);
    return rate == 48000.0 ? at48 : at44;
}

using Clock = std::chrono::steady_clock;

// CPU cost of RNNoise alone per second of audio, measured by the first benchmark so
// the chain benchmarks can report their cost relative to it.
double rnnoiseCostPerAudioSecond = 0.0;

// Returns the wall time spent per second of audio and sets the real-time factor.
double reportRealTime (benchmark::State& state, double audioSeconds, Clock::duration spent)
{
    const double total = audioSeconds * (double) state.iterations();
    state.counters["realtime_x"] = benchmark::Counter (total, benchmark::Counter::kIsRate);
    return std::chrono::duration<double> (spent).count() / total;
}

void runChain (benchmark::State& state, double rate, const ChainParams& params)
{
    auto chain = std::make_unique<ProcessingChain>();
    chain->setParams (params);
    chain->prepare (rate, blockSize);
    const auto& signal = testSignal (rate);
    std::vector<float> work (signal.size());
    const auto start = Clock::now();
    for (auto _ : state)
    {
        std::copy (signal.begin(), signal.end(), work.begin());
        for (size_t pos = 0; pos < work.size(); pos += blockSize)
            chain->process (work.data() + pos, (int) std::min<size_t> (blockSize, work.size() - pos));
        benchmark::DoNotOptimize (work.data());
    }
    const double cost = reportRealTime (state, (double) signal.size() / rate, Clock::now() - start);
    if (rnnoiseCostPerAudioSecond > 0.0)
        state.counters["vs_rnnoise"] = cost / rnnoiseCostPerAudioSecond;
}
}

static void BM_RnnoiseAlone (benchmark::State& state)
{
    DenoiseState* st = rnnoise_create (nullptr);
    const auto& signal = testSignal (48000.0);
    std::vector<float> in (480), out (480);
    const auto start = Clock::now();
    for (auto _ : state)
    {
        for (size_t pos = 0; pos + 480 <= signal.size(); pos += 480)
        {
            for (size_t i = 0; i < 480; ++i)
                in[i] = signal[pos + i] * 32768.0f;
            benchmark::DoNotOptimize (rnnoise_process_frame (st, out.data(), in.data()));
        }
    }
    rnnoiseCostPerAudioSecond = reportRealTime (state, (double) signal.size() / 48000.0, Clock::now() - start);
    rnnoise_destroy (st);
}
BENCHMARK (BM_RnnoiseAlone)->Unit (benchmark::kMillisecond);

static void BM_ChainDefaults48k (benchmark::State& state) { runChain (state, 48000.0, defaultParamsWithEq()); }
BENCHMARK (BM_ChainDefaults48k)->Unit (benchmark::kMillisecond);

static void BM_ChainDefaults44k1Spectral (benchmark::State& state) { runChain (state, 44100.0, defaultParamsWithEq()); }
BENCHMARK (BM_ChainDefaults44k1Spectral)->Unit (benchmark::kMillisecond);

static void BM_ChainNoiseOff48k (benchmark::State& state)
{
    auto p = defaultParamsWithEq();
    p.noise.level = 0;
    runChain (state, 48000.0, p);
}
BENCHMARK (BM_ChainNoiseOff48k)->Unit (benchmark::kMillisecond);
