// What the tests against a real sound server share: the test signal, raw sample files,
// exact and approximate alignment, and programs run beside the test (paplay, parecord).
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace tvp::test
{

constexpr double serverRate = 48000.0;

// Speech-like test signal: bursts of a few harmonics on a wandering pitch, shaped by
// smoothed noise, with pauses between them, over a quiet noise floor. Seeded, so
// every run plays the same signal, and nowhere periodic, so one alignment fits it only
// at the true lag.
inline std::vector<float> speechLikeSignal (double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const auto n = (size_t) (seconds * serverRate);
    std::vector<float> x (n, 0.0f);

    double phase = 0.0, shape = 0.0;
    for (size_t start = (size_t) (0.8 * serverRate); start < n;)
    {
        const auto length = (size_t) ((0.2 + uniform (random)) * serverRate);
        const double pitch = 100.0 + 150.0 * uniform (random);
        const double glide = (uniform (random) - 0.5) * 0.6;
        const double level = 0.05 + 0.35 * uniform (random);
        for (size_t i = 0; i < length && start + i < n; ++i)
        {
            const double t = (double) i / (double) length;
            const double f = pitch * (1.0 + glide * t);
            phase += juce::MathConstants<double>::twoPi * f / serverRate;
            shape = 0.998 * shape + 0.002 * std::abs (gauss (random)) * 3.0;
            const double envelope = std::sin (juce::MathConstants<double>::pi * t) * shape;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (h * phase) / h;
            x[start + i] = (float) (level * envelope * v);
        }
        start += length + (size_t) ((0.1 + 0.5 * uniform (random)) * serverRate);
    }
    for (auto& v : x)
        v += (float) (0.001 * gauss (random));  // about -60 dBFS: pauses are never digital zero
    return x;
}

inline bool writeRawFloats (const juce::File& file, const std::vector<float>& x)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && out.write (x.data(), x.size() * sizeof (float)) && (out.flush(), true);
}

inline std::vector<float> readRawFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> x (data.getSize() / sizeof (float));
    std::memcpy (x.data(), data.getData(), x.size() * sizeof (float));
    return x;
}

// The left channel of a raw float32 stereo recording. (A cable is recorded in both
// channels as they are: PipeWire's downmix to one raises the level by 3 dB.)
inline std::vector<float> readLeftChannel (const juce::File& file)
{
    const auto stereo = readRawFloats (file);
    std::vector<float> left (stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = stereo[2 * i];
    return left;
}

// Where x holds `length` samples of y from y[at] on, exactly; -1 when nowhere.
inline long findSequence (const std::vector<float>& x, const std::vector<float>& y, size_t at, size_t length)
{
    if (at + length > y.size())
        return -1;
    for (size_t i = 0; i + length <= x.size(); ++i)
        if (std::equal (y.begin() + (long) at, y.begin() + (long) (at + length), x.begin() + (long) i))
            return (long) i;
    return -1;
}

// Index of the first sample whose magnitude reaches `threshold`; -1 when none does.
inline long firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) >= threshold)
            return (long) i;
    return -1;
}

// Energy of (a[i] - b[i + lag]) relative to that of a[i], in dB, over [from, from + n).
inline double residualDb (const std::vector<float>& a, const std::vector<float>& b, long lag, size_t from, size_t n)
{
    double signal = 0.0, error = 0.0;
    for (size_t i = from; i < from + n; ++i)
    {
        const long j = (long) i + lag;
        const double y = j >= 0 && j < (long) b.size() ? b[(size_t) j] : 0.0;
        signal += (double) a[i] * a[i];
        error += (a[i] - y) * (a[i] - y);
    }
    return 10.0 * std::log10 (std::max (error, 1e-30) / std::max (signal, 1e-30));
}

// The lag within `around` ± `range` at which b matches a best over [from, from + n).
inline long bestLag (const std::vector<float>& a, const std::vector<float>& b, long around, long range, size_t from, size_t n)
{
    long best = around;
    double bestDb = residualDb (a, b, around, from, n);
    for (long lag = around - range; lag <= around + range; ++lag)
        if (const double db = residualDb (a, b, lag, from, n); db < bestDb)
            bestDb = db, best = lag;
    return best;
}

// Runs a command line without a shell (arguments as given); killed when it goes.
struct Child
{
    explicit Child (const juce::StringArray& args) { started = process.start (args, 0); }
    ~Child() { process.kill(); }
    bool running() { return process.isRunning(); }
    juce::ChildProcess process;
    bool started = false;
};

} // namespace tvp::test
