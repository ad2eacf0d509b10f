#pragma once

// Test signals for the noise and voice stages: white noise and a voiced, speech-like
// sound that RNNoise recognises as voice (harmonics of a gliding pitch shaped by three
// formants, in 300 ms syllables). Shared by the tests and the benchmarks.

#include <cmath>
#include <random>
#include <vector>

namespace tvp::test
{

inline std::vector<float> whiteNoise (int count, float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    std::vector<float> out (static_cast<std::size_t> (count));
    for (auto& v : out)
        v = normal (rng);
    return out;
}

inline std::vector<float> sine (int count, double frequency, double rate, float amplitude)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> out (static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        out[i] = amplitude * static_cast<float> (std::sin (twoPi * frequency * i / rate));
    return out;
}

// `voicedSeconds` of syllables peaking near `speechPeak`, then silence, all over white
// noise of `noiseRms`; `seconds` long in total.
inline std::vector<float> speechLikeSignal (double rate, double seconds, double voicedSeconds, float speechPeak,
                                            float noiseRms, unsigned seed = 7)
{
    constexpr double twoPi = 6.283185307179586;
    const int count = static_cast<int> (rate * seconds);
    std::vector<float> out = whiteNoise (count, noiseRms, seed);
    double phase = 0.0;
    for (int t = 0; t < count; ++t)
    {
        const double time = t / rate;
        if (time >= voicedSeconds)
            break;
        const double f0 = 130.0 + 20.0 * std::sin (twoPi * 3.0 * time);
        phase += twoPi * f0 / rate;
        double v = 0.0;
        for (int h = 1; h <= 25; ++h)
        {
            const double fh = h * f0;
            const double formants = std::exp (-std::pow ((fh - 700.0) / 300.0, 2.0))
                                    + 0.6 * std::exp (-std::pow ((fh - 1200.0) / 400.0, 2.0))
                                    + 0.3 * std::exp (-std::pow ((fh - 2500.0) / 500.0, 2.0));
            v += (0.2 + formants) / h * std::sin (h * phase);
        }
        const double syllable = std::sin (twoPi * 0.5 * std::fmod (time, 0.3) / 0.3);
        out[t] += static_cast<float> (speechPeak * 0.5 * v * syllable * syllable);
    }
    return out;
}

} // namespace tvp::test
