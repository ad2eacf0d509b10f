#include "engine/dsp/Biquad.h"
#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
constexpr double sampleRate = 48000.0;

// Room tone with 50 Hz hum, about -65 dBFS.
std::vector<float> roomTone (size_t n, std::mt19937& rng)
{
    std::normal_distribution<float> d (0.0f, 0.0005f);
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        x[i] = d (rng) + 0.0003f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 50.0 * t));
    }
    return x;
}

// Band-limited noise syllables of 300 ms with 100 ms pauses of room tone: three
// quarters of the take count as speech, so the render covers about 13 s of 18.
std::vector<float> speechLike (size_t n, float level, std::mt19937& rng)
{
    auto x = roomTone (n, rng);
    std::normal_distribution<float> d (0.0f, level);
    Biquad colour;
    colour.setCoeffs (designBiquad (biquadBandPass, sampleRate, 800.0, 0.6, 0.0));
    const size_t syllable = static_cast<size_t> (0.3 * sampleRate), period = static_cast<size_t> (0.4 * sampleRate);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t phase = i % period;
        if (phase < syllable)
        {
            const double envelope = std::sin (std::numbers::pi * static_cast<double> (phase) / static_cast<double> (syllable));
            x[i] += colour.processSample (d (rng)) * static_cast<float> (0.3 + 0.7 * envelope);
        }
    }
    return x;
}
} // namespace

// A full set of takes: 5 s silence, 18 s reading, 5 s loud speech at 48 kHz, with the
// neural noise suppressor in the offline render.
static void BM_AnalyseCalibration (benchmark::State& state)
{
    std::mt19937 rng (5);
    const auto silence = roomTone (static_cast<size_t> (5 * sampleRate), rng);
    const auto reading = speechLike (static_cast<size_t> (18 * sampleRate), 0.1f, rng);
    const auto loud = speechLike (static_cast<size_t> (5 * sampleRate), 0.4f, rng);
    const auto current = defaultParamsWithEq();

    for (auto _ : state)
    {
        auto result = analyseCalibration (silence, reading, loud, sampleRate, current);
        benchmark::DoNotOptimize (result);
    }
    state.SetLabel ("28 s of takes");
}
BENCHMARK (BM_AnalyseCalibration)->Unit (benchmark::kMillisecond);
