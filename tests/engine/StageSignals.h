#pragma once

// Generated test signals for the per-sample stages.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace tvp::test
{

inline float dbToAmplitude (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

// Sine with a given peak amplitude; `index` runs on across calls.
struct Sine
{
    double rate;
    double freq;
    float amplitude;
    long index = 0;

    float next()
    {
        const double phase = 2.0 * std::numbers::pi * freq * static_cast<double> (index++) / rate;
        return static_cast<float> (amplitude * std::sin (phase));
    }

    // A sine whose mean square is `powerDb` dB.
    static Sine withPowerDb (double rate, double freq, double powerDb)
    {
        return { rate, freq, static_cast<float> (std::sqrt (2.0 * std::pow (10.0, powerDb / 10.0))) };
    }
};

// Deterministic white noise in -amplitude ... +amplitude.
struct Noise
{
    float amplitude = 1.0f;
    std::uint32_t state = 0x12345678u;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
};

// Magnitude of one frequency in a block (Goertzel), scaled to the sine's amplitude.
template <typename Samples>
double toneAmplitude (const Samples& x, double freq, double rate)
{
    const double w = 2.0 * std::numbers::pi * freq / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos (w);
    const double im = s2 * std::sin (w);
    return 2.0 * std::hypot (re, im) / static_cast<double> (x.size());
}

} // namespace tvp::test
