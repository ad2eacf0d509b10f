/*
 * Computes level and spectrum measures for float sample vectors. peakDb and rmsDb give levels in
 * dB with a floor of -120. averageSpectrumDb averages the power of overlapping Hann-windowed
 * frames into a dB spectrum. bandPowerDb, medianBandLevel and fractionalOctaveSmooth read such a
 * spectrum with its bin width in Hz. They turn dB back into power before they sum or average.
 */
#include "engine/dsp/LevelMeasures.h"

#include "engine/dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tvp
{

namespace
{
constexpr float levelFloorDb = -120.0f;
constexpr double spectrumFloorDb = -160.0;

double powerOf (float db) { return std::pow (10.0, static_cast<double> (db) / 10.0); }

// The 1e-16 clamp puts silent bins at -160 dB, the same as spectrumFloorDb.
float powerToDb (double power) { return static_cast<float> (10.0 * std::log10 (std::max (power, 1e-16))); }

// First and last bin of a band, limited to 1 ... size - 1; first > last when empty.
// Worked out in double so huge or odd frequencies cannot overflow an int.
struct BinRange
{
    size_t first = 1, last = 0;
};

BinRange bandBins (size_t size, double binHz, double lowHz, double highHz)
{
    // With 513 bins, binHz 46.875, 100 ... 1000 Hz: lo = trunc(2.13) = 2, hi = trunc(21.33) = 21.
    // The lower bound 1 keeps bin 0 (DC) out.
    const double lo = std::max (1.0, std::trunc (lowHz / binHz));
    const double hi = std::min (std::trunc (highHz / binHz), static_cast<double> (size) - 1.0);
    if (! (lo <= hi)) // also catches NaN
        return {};
    return { static_cast<size_t> (lo), static_cast<size_t> (hi) };
}
} // namespace

float peakDb (const std::vector<float>& samples)
{
    float m = 0.0f;
    for (float x : samples)
        m = std::max (m, std::abs (x));
    // Empty or all-zero input lands on the floor instead of log10(0).
    if (! (m > 0.0f))
        return levelFloorDb;
    return std::max (static_cast<float> (20.0 * std::log10 (static_cast<double> (m))), levelFloorDb);
}

float rmsDb (const std::vector<float>& samples)
{
    if (samples.empty())
        return levelFloorDb;
    double sum = 0.0;
    for (float x : samples)
        sum += static_cast<double> (x) * x;
    // The mean square is clamped at 1e-14 (-140 dB); the next line still floors the result at
    // -120.
    const double db = 10.0 * std::log10 (std::max (sum / static_cast<double> (samples.size()), 1e-14));
    return std::max (static_cast<float> (db), levelFloorDb);
}

std::vector<float> averageSpectrumDb (const std::vector<float>& samples, int fftSize)
{
    Fft fft;
    fft.init (fftSize);
    const auto n = static_cast<size_t> (fft.size);
    // There are n / 2 + 1 bins, from DC to Nyquist; a hop of n / 2 gives 50 % overlap.
    const size_t bins = n / 2 + 1;
    const size_t hop = std::max<size_t> (1, n / 2); // a one-point plan must still advance

    std::vector<float> window (n);
    for (size_t i = 0; i < n; ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n)));

    std::vector<double> acc (bins, 0.0);
    std::vector<std::complex<float>> frame (n);
    size_t frames = 0;
    // Only whole frames are taken, so a tail shorter than n is dropped. With fewer than n samples,
    // frames stays 0 and every bin keeps the -160 floor.
    for (size_t start = 0; start + n <= samples.size(); start += hop)
    {
        for (size_t i = 0; i < n; ++i)
            frame[i] = { samples[start + i] * window[i], 0.0f };
        fft.perform (frame.data(), false);
        for (size_t k = 0; k < bins; ++k)
            acc[k] += static_cast<double> (std::norm (frame[k]));
        ++frames;
    }

    std::vector<float> result (bins, static_cast<float> (spectrumFloorDb));
    if (frames > 0)
        for (size_t k = 0; k < bins; ++k)
            result[k] = powerToDb (acc[k] / static_cast<double> (frames));
    return result;
}

double bandPowerDb (const std::vector<float>& spectrumDb, double binHz, double lowHz, double highHz)
{
    const auto range = bandBins (spectrumDb.size(), binHz, lowHz, highHz);
    // An empty band, or a NaN edge, gives the -160 floor.
    if (range.first > range.last)
        return spectrumFloorDb;
    double sum = 0.0;
    for (size_t i = range.first; i <= range.last; ++i)
        sum += powerOf (spectrumDb[i]);
    return 10.0 * std::log10 (std::max (sum, 1e-16));
}

float medianBandLevel (const std::vector<float>& spectrumDb, double binHz, double lowHz, double highHz)
{
    const auto range = bandBins (spectrumDb.size(), binHz, lowHz, highHz);
    if (range.first > range.last)
        return -200.0f;
    // The band is copied because nth_element reorders its range.
    std::vector<float> values (spectrumDb.begin() + static_cast<std::ptrdiff_t> (range.first),
                               spectrumDb.begin() + static_cast<std::ptrdiff_t> (range.last + 1));
    // For an even count this takes the upper middle value: four values give index 2.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

std::vector<float> fractionalOctaveSmooth (const std::vector<float>& spectrumDb, double /*binHz*/, double octaves)
{
    const size_t size = spectrumDb.size();
    std::vector<float> result (size, static_cast<float> (spectrumFloorDb));
    if (size < 2)
        return result;

    // A negative or NaN width would give an empty (or undefined) window: treat it as no smoothing.
    double r = std::pow (2.0, octaves / 2.0);
    if (! (r >= 1.0))
        r = 1.0;

    std::vector<double> power (size);
    for (size_t i = 0; i < size; ++i)
        power[i] = powerOf (spectrumDb[i]);

    const double last = static_cast<double> (size - 1);
    // Bin 0 is skipped and keeps the floor; the window never reaches below bin 1 either.
    for (size_t i = 1; i < size; ++i)
    {
        const double fi = static_cast<double> (i);
        const auto lo = static_cast<size_t> (std::max (1.0, std::trunc (fi / r)));
        const auto hi = static_cast<size_t> (std::min (std::ceil (fi * r), last));
        double sum = 0.0;
        for (size_t j = lo; j <= hi; ++j)
            sum += power[j];
        // Averaging happens in power, then converts back to dB.
        result[i] = powerToDb (sum / static_cast<double> (hi - lo + 1));
    }
    return result;
}

} // namespace tvp
