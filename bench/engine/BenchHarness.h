#pragma once

// What the engine benchmarks share: the test signal, the loop that feeds it through
// a stage sample by sample, and the real-time figures, taken from this thread's CPU
// time so that other work on the machine disturbs them less.

#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace tvp::bench
{

inline constexpr double rate48 = 48000.0;

// One second of speech-like syllables over noise ending in a pause, so level-dependent
// stages switch between their paths.
inline const std::vector<float>& oneSecond (double rate = rate48)
{
    static const auto at48 = test::speechLikeSignal (48000.0, 1.0, 0.7, 0.5f, 0.01f);
    static const auto at44 = test::speechLikeSignal (44100.0, 1.0, 0.7, 0.5f, 0.01f);
    return rate == 44100.0 ? at44 : at48;
}

inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Seconds of audio per second of CPU time.
inline void reportRealTime (benchmark::State& state, double audioSeconds, double cpuSeconds)
{
    if (cpuSeconds > 0.0)
        state.counters["realtime_x"] = audioSeconds * (double) state.iterations() / cpuSeconds;
}

// Feeds one second at 48 kHz through process (x) per iteration.
template <typename Process>
void runPerSample (benchmark::State& state, Process&& process)
{
    const auto& in = oneSecond();
    std::vector<float> out (in.size());
    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = process (in[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    reportRealTime (state, 1.0, threadCpuSeconds() - start);
}

} // namespace tvp::bench
