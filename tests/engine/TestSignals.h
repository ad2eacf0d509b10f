#pragma once

// Generated test signals and simple measurements, shared by the engine tests and
// benchmarks: sines, white noise, a voiced speech-like sound that RNNoise recognises
// as voice, tone amplitude (Goertzel) and steady-state gain of a per-sample stage.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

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

inline std::vector<float> sine (double freq, double rate, int length, float amplitude = 0.5f)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * freq * i / rate);
    return v;
}

inline double rms (const std::vector<float>& v, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / double (v.size() - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Steady-state gain in dB of a per-sample processor for a sine: two seconds of
// signal, measured over the second one (whole periods for every frequency in Hz).
template <typename Process>
double sineGainDb (Process&& process, double freq, double rate, float amplitude = 0.5f)
{
    const int length = 2 * (int) rate;
    auto in = sine (freq, rate, length, amplitude);
    std::vector<float> out;
    out.reserve (in.size());
    for (float x : in)
        out.push_back (process (x));
    return toDb (rms (out, in.size() / 2) / rms (in, in.size() / 2));
}

inline std::vector<float> whiteNoise (int count, float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    std::vector<float> out (static_cast<std::size_t> (count));
    for (auto& v : out)
        v = normal (rng);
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

// Speech in phrases of 1.2-3 s with pauses of 0.35-0.8 s between them (10 ms fades at
// the edges), over a faint noise floor of `floorRms`: what a talker gives a voice chat.
inline std::vector<float> phrasedSpeech (double rate, double seconds, float speechPeak, float floorRms,
                                         unsigned seed = 7)
{
    auto out = speechLikeSignal (rate, seconds, seconds, speechPeak, 0.0f, seed);
    const auto floor = whiteNoise ((int) out.size(), floorRms, seed + 1);
    const double phrases[] = { 1.8, 2.4, 1.2, 3.0, 2.1, 1.5 }, pauses[] = { 0.5, 0.35, 0.8, 0.45, 0.6 };
    const double fade = 0.01;
    double start = 0.0;
    for (int k = 0; start < seconds; ++k)
    {
        const double end = start + phrases[k % 6], next = end + pauses[k % 5];
        for (auto t = (size_t) (start * rate); t < out.size() && t < (size_t) (next * rate); ++t)
        {
            const double time = (double) t / rate;
            const double in = std::min ({ (time - start) / fade, (end - time) / fade, 1.0 });
            const double gain = in <= 0.0 ? 0.0 : 0.5 - 0.5 * std::cos (std::numbers::pi * in);
            out[t] = (float) (out[t] * gain);
        }
        start = next;
    }
    for (size_t t = 0; t < out.size(); ++t)
        out[t] += floor[t];
    return out;
}

// Noise low-passed at about 3 kHz (fourth order): never repeats, and a cubic
// interpolator reproduces it closely at any fractional position.
inline std::vector<float> bandLimitedNoise (int count, float rms, unsigned seed)
{
    auto x = whiteNoise (count, 1.0f, seed);
    // two RBJ low-pass sections, 3 kHz at 48 kHz, Q 0.7071
    const double w = 2.0 * std::numbers::pi * 3000.0 / 48000.0, alpha = std::sin (w) / (2.0 * 0.7071);
    const double a0 = 1.0 + alpha, b0 = (1.0 - std::cos (w)) / 2.0 / a0, b1 = (1.0 - std::cos (w)) / a0;
    const double a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    double sum = 0.0;
    for (int section = 0; section < 2; ++section)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : x)
        {
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = (float) y;
        }
    }
    for (float v : x)
        sum += (double) v * v;
    const auto gain = (float) (rms / std::sqrt (sum / std::max (count, 1)));
    for (auto& v : x)
        v *= gain;
    return x;
}

// The lag (in -maxLag ... maxLag) at which `y` best matches `x`, y[t + lag] ~ x[t], by
// normalised cross-correlation over the samples both cover from `from` on.
inline int bestLag (const std::vector<float>& x, const std::vector<float>& y, int maxLag, size_t from = 0)
{
    int best = 0;
    double bestScore = -2.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t t = from; t < x.size(); ++t)
        {
            const auto u = (std::ptrdiff_t) t + lag;
            if (u < 0 || u >= (std::ptrdiff_t) y.size())
                continue;
            xy += (double) x[t] * y[(size_t) u];
            xx += (double) x[t] * x[t];
            yy += (double) y[(size_t) u] * y[(size_t) u];
        }
        const double score = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : -1.0;
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace tvp::test
