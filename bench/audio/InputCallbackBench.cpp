// Time of one 256-sample input callback of AudioEngine with the default chain, stepped
// on a virtual microphone at 48 kHz (budget 5.33 ms). Reports the mean, the 99th
// percentile and the worst case of the single callbacks in microseconds, as wall time
// and as the calling thread's CPU time. On a shared or virtual machine both include time
// the thread lost to others (a virtual CPU's stolen time counts as the thread's own), so
// "machineNoise" measures a fixed amount of arithmetic of similar length the same way:
// its worst case is what the machine adds, not the code.
#include "engine/audio/AudioEngine.h"
#include "support/TestAudioDeviceType.h"
#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <time.h>

namespace
{
using namespace tvp;
using Clock = std::chrono::steady_clock;

double threadCpuMicros()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e6 + (double) t.tv_nsec * 1.0e-3;
}

void reportCallbackTimes (benchmark::State& state, std::vector<double>& micros, const char* suffix)
{
    if (micros.empty())
        return;
    std::sort (micros.begin(), micros.end());
    double sum = 0.0;
    for (double m : micros)
        sum += m;
    const std::string s = suffix;
    state.counters["mean" + s] = sum / (double) micros.size();
    state.counters["p99" + s] = micros[(size_t) ((double) (micros.size() - 1) * 0.99)];
    state.counters["p999" + s] = micros[(size_t) ((double) (micros.size() - 1) * 0.999)];
    state.counters["worst" + s] = micros.back();
}

template <typename Work>
void measureEach (benchmark::State& state, Work&& work)
{
    std::vector<double> wall, cpu;
    wall.reserve (1 << 20);
    cpu.reserve (1 << 20);
    for (auto _ : state)
    {
        const auto c0 = threadCpuMicros();
        const auto t0 = Clock::now();
        work();
        wall.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
        cpu.push_back (threadCpuMicros() - c0);
    }
    reportCallbackTimes (state, wall, "_us");
    reportCallbackTimes (state, cpu, "_cpu_us");
}

void inputCallback (benchmark::State& state, int channels)
{
    auto world = std::make_shared<test::TestDeviceWorld>();
    auto& mic = world->addDevice ({ .name = "Mic", .numInputChannels = channels });
    world->addDevice ({ .name = "CABLE Input", .numOutputChannels = 2 });
    const auto speech = test::speechLikeSignal (48000.0, 4.0, 3.0, 0.5f, 0.01f);
    mic.setInputGenerator ([&speech] (int, std::int64_t frame) { return speech[(size_t) (frame % (std::int64_t) speech.size())]; });

    auto engine = std::make_unique<AudioEngine> ([world] (juce::AudioDeviceManager& m) { world->attachTo (m); });
    engine->stopTimer();
    if (engine->openInput ("Mic").isNotEmpty() || engine->openCableOutput ("CABLE Input").isNotEmpty())
    {
        state.SkipWithError ("devices did not open");
        return;
    }
    engine->setMonitoring (true);

    measureEach (state, [&mic] { mic.step (1); });
    engine.reset();
}

void machineNoise (benchmark::State& state)
{
    volatile double sink = 0.0;
    measureEach (state, [&sink]
    {
        double x = 0.0;
        for (int k = 0; k < 40000; ++k)
            x += std::sqrt ((double) k);
        sink = x;
    });
}

BENCHMARK_CAPTURE (inputCallback, mono, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (inputCallback, stereo, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (machineNoise)->Unit (benchmark::kMicrosecond);

} // namespace
