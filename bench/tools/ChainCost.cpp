// chain_cost [SECONDS] [RATE] [BLOCK] [AMPLITUDE]: the CPU time the live chain, with the
// settings a fresh start uses, spends on SECONDS of a 440 Hz tone of AMPLITUDE (0.5, what
// the test microphone of tests/scripts/with-pulse.sh delivers; 0 is silence), in blocks
// of BLOCK samples.
// Measured twice: back to back (the median of five runs, caches warm) and once at the
// pace of a device, one block per block period with the thread asleep in between, as
// the input thread of the program runs it. Prints "<back to back cpu seconds> <paced
// cpu seconds> <audio seconds> <paced thread cpu seconds>" for tests/scripts/idle-cost.sh;
// the last is the paced thread's whole CPU time, its processing and its going to sleep
// and waking for every block.
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

void addNanoseconds (timespec& t, long long ns)
{
    ns += t.tv_nsec;
    t.tv_sec += (time_t) (ns / 1000000000);
    t.tv_nsec = (long) (ns % 1000000000);
}

std::unique_ptr<tvp::ProcessingChain> makeChain (double rate, int block)
{
    const auto& preset = tvp::factoryPresets().front().params;
    auto chain = std::make_unique<tvp::ProcessingChain>();
    chain->setParams (tvp::applyMacros (preset, preset.macros));
    chain->prepare (rate, block);
    return chain;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const double rate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    const int block = argc > 3 ? std::atoi (argv[3]) : 256;
    const double amplitude = argc > 4 ? std::atof (argv[4]) : 0.5;
    if (! (seconds > 0.0) || ! (rate > 0.0) || block <= 0)
    {
        std::fprintf (stderr, "usage: chain_cost [SECONDS] [RATE] [BLOCK] [AMPLITUDE]\n");
        return 2;
    }

    // as on the program's input thread: denormals flushed to zero
    _mm_setcsr (_mm_getcsr() | 0x8040);

    std::vector<float> tone ((size_t) (seconds * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * 440.0 * (double) i / rate));
    std::vector<float> work (tone.size());

    std::array<double, 5> runs {};
    for (auto& run : runs)
    {
        auto chain = makeChain (rate, block);
        std::copy (tone.begin(), tone.end(), work.begin());
        const double start = cpuSeconds();
        for (size_t pos = 0; pos < work.size(); pos += (size_t) block)
            chain->process (work.data() + pos, (int) std::min<size_t> ((size_t) block, work.size() - pos));
        run = cpuSeconds() - start;
    }
    std::sort (runs.begin(), runs.end());

    auto chain = makeChain (rate, block);
    std::copy (tone.begin(), tone.end(), work.begin());
    const auto period = (long long) std::llround ((double) block / rate * 1e9);
    timespec due {};
    clock_gettime (CLOCK_MONOTONIC, &due);
    double paced = 0.0;
    const double pacedStart = cpuSeconds();
    for (size_t pos = 0; pos < work.size(); pos += (size_t) block)
    {
        addNanoseconds (due, period);
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const double start = cpuSeconds();
        chain->process (work.data() + pos, (int) std::min<size_t> ((size_t) block, work.size() - pos));
        paced += cpuSeconds() - start;
    }

    const double pacedThread = cpuSeconds() - pacedStart;

    std::printf ("%.6f %.6f %.3f %.6f\n", runs[runs.size() / 2], paced, seconds, pacedThread);
    return 0;
}
