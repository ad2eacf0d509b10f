/*
 * Times the DSP building blocks on fixed noise: ten biquad sections in series, coefficient design
 * alone, an FFT forward and inverse pair at four sizes, and averageSpectrumDb over five seconds of
 * input. The per-sample loops count samples as items, so items per second reads as samples per
 * second.
 */
#include "engine/dsp/Biquad.h"
#include "engine/dsp/Fft.h"
#include "engine/dsp/LevelMeasures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
std::vector<float> noiseBlock (size_t n)
{
    // Seed 1 gives the same values on every call and every run, all in [-0.5, 0.5).
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}
} // namespace

// A full equaliser: ten sections in series, per sample, over a 480-sample block.
static void BM_BiquadBankOfTen (benchmark::State& state)
{
    std::array<Biquad, 10> bank;
    // Section i gets design type i % 7 and frequency 60 · 1.8^i Hz, so the first sits at 60 Hz and
    // the tenth at about 11.9 kHz.
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i].setCoeffs (designBiquad (static_cast<int> (i % 7), 48000.0, 60.0 * std::pow (1.8, static_cast<double> (i)), 1.2, 3.0));

    const auto input = noiseBlock (480);
    std::vector<float> output (input.size());
    for (auto _ : state)
    {
        for (size_t n = 0; n < input.size(); ++n)
        {
            float x = input[n];
            // The bank lives outside the loop, so each section's state carries over from block to
            // block.
            for (auto& bq : bank)
                x = bq.processSample (x);
            output[n] = x;
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (input.size()));
}
BENCHMARK (BM_BiquadBankOfTen);

static void BM_DesignBiquad (benchmark::State& state)
{
    double f = 1000.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (designBiquad (0, 48000.0, f, 1.0, 6.0));
        // The frequency rises by 1% per iteration and falls back to 20 Hz once it reaches 20 kHz,
        // so each call designs a different filter.
        f = f < 20000.0 ? f * 1.01 : 20.0;
    }
}
BENCHMARK (BM_DesignBiquad);

// Forward and inverse in a row, as the spectral noise suppressor does per frame.
static void BM_FftRoundTrip (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    Fft fft;
    fft.init (n);
    const auto x = noiseBlock (static_cast<size_t> (n));
    std::vector<std::complex<float>> data (static_cast<size_t> (n));
    for (auto _ : state)
    {
        // perform works in place, so the input is reloaded before each forward pass.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = { x[i], 0.0f };
        fft.perform (data.data(), false);
        fft.perform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
}
// Multiplier 4 gives sizes 256, 1024, 4096 and 16384.
BENCHMARK (BM_FftRoundTrip)->RangeMultiplier (4)->Range (256, 16384);

static void BM_AverageSpectrum (benchmark::State& state)
{
    const auto x = noiseBlock (48000 * 5);
    for (auto _ : state)
        benchmark::DoNotOptimize (averageSpectrumDb (x, 8192));
}
BENCHMARK (BM_AverageSpectrum)->Unit (benchmark::kMillisecond);
