// Voice detector, gate, leveler and enhancer, each over one second of 48 kHz audio.

#include "engine/dsp/Enhancer.h"
#include "engine/dsp/Leveler.h"
#include "engine/dsp/NoiseGate.h"
#include "engine/dsp/VoiceDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace tvp;

namespace
{
constexpr double rate = 48000.0;

// Speech-like test input: 300 ms bursts of a harmonic tone over a quiet noise floor,
// so level-dependent stages switch between their paths.
const std::vector<float>& oneSecond()
{
    // Built on the first call only; every later call returns the same vector.
    static const std::vector<float> signal = [] {
        std::vector<float> s (static_cast<size_t> (rate));
        std::uint32_t seed = 1u;
        for (size_t i = 0; i < s.size(); ++i)
        {
            // A linear congruential step from a fixed seed, wrapping modulo 2^32, so the noise is
            // the same on every run.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits span 0 to 16,777,215; dividing by 2^23 and subtracting 1 maps them
            // to [-1, 1), so the noise stays within ±0.001.
            const float noise = 0.001f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
            const double t = static_cast<double> (i) / rate;
            // Blocks of 14400 samples alternate on and off, giving bursts at samples 0 to 14399
            // and 28800 to 43199, and the second ends in quiet.
            const bool burst = (i / 14400) % 2 == 0;
            // The second partial, at 2640 Hz, is the twelfth harmonic of 220 Hz.
            const double tone = 0.2 * std::sin (2.0 * std::numbers::pi * 220.0 * t) + 0.05 * std::sin (2.0 * std::numbers::pi * 2640.0 * t);
            s[i] = noise + (burst ? static_cast<float> (tone) : 0.0f);
        }
        return s;
    }();
    return signal;
}

template <typename Process>
void runSecond (benchmark::State& state, Process&& process)
{
    const auto& in = oneSecond();
    for (auto _ : state)
    {
        // Reset each iteration and passed to DoNotOptimize so the calls are not discarded.
        float sum = 0.0f;
        for (float x : in)
            sum += process (x);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (in.size()));
}
}

static void BM_VoiceDetector (benchmark::State& state)
{
    VoiceDetector d;
    d.prepare (rate);
    runSecond (state, [&] (float x) {
        d.processSample (x);
        return d.voice ? 1.0f : 0.0f;
    });
}
BENCHMARK (BM_VoiceDetector);

static void BM_NoiseGate (benchmark::State& state)
{
    GateParams p;
    p.mode = static_cast<int> (state.range (0));
    NoiseGate g;
    g.update (p);
    g.prepare (rate);
    runSecond (state, [&] (float x) { return g.processSample (x); });
}
BENCHMARK (BM_NoiseGate)->Arg (1)->Arg (0)->ArgName ("mode");

static void BM_Leveler (benchmark::State& state)
{
    Leveler l;
    l.prepare (rate);
    l.enabled = true;
    VoiceDetector d;
    d.prepare (rate);
    runSecond (state, [&] (float x) {
        // The detector runs first so the leveler gets the decision for the same sample.
        d.processSample (x);
        return l.processSample (x, d.voice);
    });
}
BENCHMARK (BM_Leveler);

static void BM_Enhancer (benchmark::State& state)
{
    EnhancerParams p; // defaults: three tone filters
    // Any nonzero argument adds bass, exciter and saturation, so the two runs show what these add
    // to the cost.
    if (state.range (0) != 0)
    {
        p.bassDb = 3.0f;
        p.exciter = 0.5f;
        p.saturation = 0.6f;
    }
    Enhancer e;
    e.update (p, false);
    e.prepare (rate);
    runSecond (state, [&] (float x) { return e.processSample (x); });
}
BENCHMARK (BM_Enhancer)->Arg (0)->Arg (1)->ArgName ("everything");
