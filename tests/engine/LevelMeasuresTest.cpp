/*
 * Checks the level and spectrum measures against hand-worked values. It covers peak and RMS levels
 * in dB with a -120 dB floor, and a windowed, frame-averaged spectrum with a -160 dB floor. It
 * also covers band power and band median read from such a spectrum, and fractional-octave
 * smoothing of it. Small local generators build sines, seeded uniform noise and square waves, and
 * a direct double-precision DFT serves as the reference spectrum. Most tests are case tables run
 * in a loop, with each failure tagged by the case's description so the failing row can be read
 * from the output.
 */
#include "engine/dsp/LevelMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
// The phase is computed from the sample index for every sample, so no rounding error builds up
// along long signals; each value is rounded to float only at the end.
std::vector<float> sine (size_t n, double cyclesPerSample, double amplitude)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * cyclesPerSample * static_cast<double> (i)));
    return x;
}

// Uniform noise in [-amplitude, amplitude) from a fixed seed, so every run of a test sees the same
// samples and the expected spectra stay reproducible.
std::vector<float> noise (size_t n, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// Full-scale square wave: the first period / 2 samples of each period are +1 and the rest -1. An
// even period such as 48 gives 24 and 24, so the mean square over whole periods is exactly 1.
std::vector<float> square (size_t n, size_t period)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (i % period) < period / 2 ? 1.0f : -1.0f;
    return x;
}

// Mean power at bin k over the frames, by direct summation in double.
double referenceBinPowerDb (const std::vector<float>& x, size_t n, size_t k)
{
    // Frames start every n / 2 samples, and only frames that fit entirely inside x are counted, so
    // callers pass at least n samples. 2.5 n + 17 samples give frames at 0, n/2, n and 3n/2.
    double acc = 0.0;
    int frames = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2, ++frames)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // Periodic Hann window of period n rather than n - 1: w[0] is 0 and w[n/2] is exactly
            // 1.
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
            // Reducing k · i modulo n before scaling keeps the phase within one turn, so cos and
            // sin stay accurate for large products. For example, k = 20, i = 200 and n = 256 give
            // 4000 % 256 = 160.
            const double phase = -2.0 * std::numbers::pi * static_cast<double> ((k * i) % n) / static_cast<double> (n);
            sum += x[start + i] * w * std::complex<double> (std::cos (phase), std::sin (phase));
        }
        // std::norm is |sum|², this frame's power at bin k; the power is averaged over frames and
        // returned in dB.
        acc += std::norm (sum);
    }
    return 10.0 * std::log10 (acc / frames);
}
} // namespace

TEST (PeakDb, Levels)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        float want;
    };
    // The expected values are 20·log10 of the largest magnitude, whatever its sign, so 2.0 gives
    // 6.0206 dB and -0.001 gives -60. Empty input, silence and peaks below -120 dB (1e-7 would be
    // -140) all give the -120 dB floor.
    const Case cases[] = {
        { "full scale negative peak", { 0.5f, -1.0f }, 0.0f },
        { "tenth", { 0.05f, 0.1f, -0.02f }, -20.0f },
        { "milli, negative", { -0.001f }, -60.0f },
        { "above full scale", { 0.0f, 2.0f }, 6.0206f },
        { "all zeros", { 0.0f, 0.0f, -0.0f }, -120.0f },
        { "empty", {}, -120.0f },
        { "below the floor", { 1e-7f, -1e-8f }, -120.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (peakDb (c.samples), c.want, 1e-4) << c.what;
}

TEST (RmsDb, Levels)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        float want;
        float tol;
    };
    // Expected RMS levels are 10·log10 of the mean square. A full-scale sine has mean square 0.5,
    // which is -3.0103 dB, and half amplitude adds 20·log10(0.5) = -6.0206 to give -9.0309. One
    // full-scale sample in ten gives mean square 0.1, which is -10 dB. A constant 1e-8 would be
    // -160 dB and is floored at -120.
    const Case cases[] = {
        { "full-scale square", square (4800, 48), 0.0f, 1e-6f },
        { "full-scale sine", sine (48000, 1000.0 / 48000.0, 1.0), -3.0103f, 1e-3f },
        { "half-scale sine", sine (48000, 440.0 / 48000.0, 0.5), -9.0309f, 1e-3f },
        { "constant 0.1", std::vector<float> (100, 0.1f), -20.0f, 1e-4f },
        { "one sample of ten at full scale", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, -10.0f, 1e-5f },
        { "silence", std::vector<float> (1000, 0.0f), -120.0f, 0.0f },
        { "empty", {}, -120.0f, 0.0f },
        { "below the floor", std::vector<float> (10, 1e-8f), -120.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (rmsDb (c.samples), c.want, c.tol) << c.what;
}

TEST (RmsDb, SumsInDoubleForLongQuietSignals)
{
    // Ten minutes at 48 kHz of a -60 dB constant: a float accumulator would drift visibly.
    const std::vector<float> x (48000 * 600, 0.001f);
    // 28.8 million samples of 0.001 have mean square 1e-6, so the exact answer is -60 dB.
    EXPECT_NEAR (rmsDb (x), -60.0f, 1e-4);
}

TEST (AverageSpectrumDb, TooShortGivesFloorValues)
{
    struct Case
    {
        size_t samples;
        int fftSize;
        size_t bins;
    };
    // With fewer samples than one FFT frame no frame is complete, so every one of the N/2 + 1 bins
    // holds the -160 dB floor. 1023 samples for a 1024 frame is the closest miss, and zero samples
    // still yields the full-length vector.
    const Case cases[] = { { 0, 1024, 513 }, { 1023, 1024, 513 }, { 4095, 4096, 2049 } };
    for (const auto& c : cases)
    {
        const auto s = averageSpectrumDb (noise (c.samples, 3u, 0.5f), c.fftSize);
        EXPECT_EQ (s, std::vector<float> (c.bins, -160.0f)) << c.samples << " / " << c.fftSize;
    }
}

TEST (AverageSpectrumDb, SizeIsRoundedUpToPowerOfTwo)
{
    struct Case
    {
        int fftSize;
        size_t bins;
    };
    // The requested size is rounded up to a power of two N and the result has N/2 + 1 bins, so 600
    // and 1000 both become 1024 with 513 bins. Sizes 1 and 0 give one bin and size 2 gives two.
    // 3000 noise samples hold at least one frame in every case.
    const Case cases[] = { { 1024, 513 }, { 600, 513 }, { 1000, 513 }, { 2, 2 }, { 1, 1 }, { 0, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (averageSpectrumDb (noise (3000, 4u, 0.5f), c.fftSize).size(), c.bins) << c.fftSize;
}

TEST (AverageSpectrumDb, BinCentredSineOneFrame)
{
    // Exactly one frame of a sine at bin 32 of 1024: the periodic Hann puts a * N / 4 in the
    // bin, half of that in each neighbour and nothing anywhere else.
    constexpr size_t n = 1024;
    const auto s = averageSpectrumDb (sine (n, 32.0 / n, 0.5), static_cast<int> (n));
    ASSERT_EQ (s.size(), n / 2 + 1);
    // 0.5 · 1024 / 4 = 128, so the centre bin sits at 20·log10(128) ≈ 42.14 dB. The neighbours, at
    // half that amplitude, lie 6.0206 dB lower.
    const double peak = 20.0 * std::log10 (0.5 * n / 4.0);
    EXPECT_NEAR (s[32], peak, 1e-3);
    EXPECT_NEAR (s[31], peak - 6.0206, 1e-3);
    EXPECT_NEAR (s[33], peak - 6.0206, 1e-3);
    // Bins 29 and 35 lie just outside the three occupied bins, so they show whether anything leaks
    // past them; bins 0 and n/2 check the ends.
    for (size_t k : { size_t (0), size_t (10), size_t (29), size_t (35), size_t (200), n / 2 })
        EXPECT_LT (s[k], peak - 100.0) << k;
}

TEST (AverageSpectrumDb, AveragesHalfOverlappingCompleteFrames)
{
    // 2.5 N + 17 samples hold frames at 0, N/2, N and 3N/2; the tail is never used.
    constexpr size_t n = 256;
    // Noise plus a sine at bin 20 of 256 gives a spectrum with both a peak and a noise floor to
    // compare bin by bin.
    auto x = noise (5 * n / 2 + 17, 9u, 0.3f);
    const auto withSine = sine (x.size(), 20.0 / n, 0.2);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += withSine[i];

    const auto s = averageSpectrumDb (x, static_cast<int> (n));
    ASSERT_EQ (s.size(), n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        ASSERT_NEAR (s[k], referenceBinPowerDb (x, n, k), 0.01) << k;

    // Samples after the last complete frame do not count.
    auto changedTail = x;
    // 5N/2 is where the last complete frame, which starts at 3N/2, ends, so only the 17 unused
    // tail samples change.
    for (size_t i = 5 * n / 2; i < x.size(); ++i)
        changedTail[i] = 1.0f;
    EXPECT_EQ (averageSpectrumDb (changedTail, static_cast<int> (n)), s);
}

TEST (AverageSpectrumDb, OnePointPlanTerminates)
{
    // The Hann window of length one is zero, so every frame is silent.
    EXPECT_EQ (averageSpectrumDb (noise (100, 5u, 1.0f), 1), std::vector<float> { -160.0f });
}

namespace
{
// 513 bins at 10 Hz: bin 0 is loud so any band that wrongly includes it shows.
std::vector<float> testSpectrum (float flatDb)
{
    std::vector<float> s (513, flatDb);
    s[0] = 100.0f;
    return s;
}
} // namespace

TEST (BandPowerDb, SumsBinsOfTheBand)
{
    const auto flat = testSpectrum (0.0f);
    auto twoBins = testSpectrum (-200.0f);
    twoBins[50] = -10.0f;
    twoBins[51] = -10.0f;

    struct Case
    {
        const char* what;
        const std::vector<float>& spectrum;
        double lowHz, highHz, want;
    };
    // Each edge frequency is divided by binHz and truncated, both ends are included, the start is
    // at least bin 1 and the end is at most the last bin. So 100 ... 200 Hz is bins 10 ... 20, and
    // 109.9 ... 119.99 Hz is bins 10 and 11. Powers are summed rather than averaged: eleven 0 dB
    // bins give 10·log10(11) ≈ 10.41 dB. An empty selection gives -160.
    const Case cases[] = {
        { "eleven bins, sum not mean", flat, 100.0, 200.0, 10.0 * std::log10 (11.0) },
        { "edges truncate", flat, 109.9, 119.99, 10.0 * std::log10 (2.0) },
        { "below binHz starts at bin 1", flat, 0.0, 25.0, 10.0 * std::log10 (2.0) },
        { "end limited to the last bin", flat, 5000.0, 1e9, 10.0 * std::log10 (13.0) },
        { "two loud bins among silence", twoBins, 400.0, 600.0, -10.0 + 10.0 * std::log10 (2.0) },
        { "silence is floored", testSpectrum (-200.0f), 100.0, 300.0, -160.0 },
        { "beyond the last bin", flat, 6000.0, 8000.0, -160.0 },
        { "below the first bin", flat, 0.0, 5.0, -160.0 },
        { "low above high", flat, 300.0, 200.0, -160.0 },
        { "empty spectrum", {}, 0.0, 1000.0, -160.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bandPowerDb (c.spectrum, 10.0, c.lowHz, c.highHz), c.want, 1e-5) << c.what;

    // A NaN low edge behaves like one below the first bin, so up to 100 Hz covers bins 1 ... 10,
    // ten bins in all; a NaN high edge selects nothing.
    EXPECT_EQ (bandPowerDb (flat, 10.0, std::numeric_limits<double>::quiet_NaN(), 100.0), 10.0 * std::log10 (10.0));
    EXPECT_EQ (bandPowerDb (flat, 10.0, 100.0, std::numeric_limits<double>::quiet_NaN()), -160.0);
}

TEST (MedianBandLevel, PicksTheUpperMiddleValue)
{
    // Apart from the bins set below, every bin is -100 dB and bin 0 is 100 dB.
    auto s = testSpectrum (-100.0f);
    s[10] = -30.0f, s[11] = -60.0f, s[12] = -40.0f, s[13] = -50.0f; // 100 ... 130 Hz
    s[20] = -10.0f, s[21] = -30.0f, s[22] = -20.0f;                 // 200 ... 220 Hz
    s[510] = -5.0f, s[511] = -7.0f, s[512] = -6.0f;

    struct Case
    {
        const char* what;
        double lowHz, highHz;
        float want;
    };
    // The result is the element at index count / 2 after an ascending sort, which for an even
    // count is the upper of the two middle values. For example, bins 10 ... 13 sort to -60, -50,
    // -40, -30 and give -40. Band edges map to bins as in bandPowerDb, and an empty selection
    // returns -200.
    const Case cases[] = {
        { "even count", 100.0, 130.0, -40.0f },
        { "odd count", 200.0, 220.0, -20.0f },
        { "edges truncate", 129.9, 139.9, -40.0f }, // bins 12 and 13
        { "bin 0 is never used", 0.0, 10.0, -100.0f },
        { "stops at the end", 5100.0, 99999.0, -6.0f },
        { "single bin", 200.0, 209.0, -10.0f },
        { "nothing beyond the end", 6000.0, 7000.0, -200.0f },
        { "nothing below bin 1", 0.0, 9.0, -200.0f },
        { "low above high", 300.0, 100.0, -200.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (medianBandLevel (s, 10.0, c.lowHz, c.highHz), c.want) << c.what;
}

TEST (FractionalOctaveSmooth, FlatStaysFlat)
{
    // A flat spectrum must come back flat at every width, apart from bin 0, which is set to the
    // -160 dB floor.
    for (double octaves : { 1.0, 1.0 / 12.0, 3.0 })
    {
        const auto out = fractionalOctaveSmooth (std::vector<float> (1000, -30.0f), 10.0, octaves);
        ASSERT_EQ (out.size(), 1000u);
        EXPECT_EQ (out[0], -160.0f);
        for (size_t i = 1; i < out.size(); ++i)
            ASSERT_NEAR (out[i], -30.0f, 1e-4) << octaves << " bin " << i;
    }
}

TEST (FractionalOctaveSmooth, ShortSpectraAreFloored)
{
    // An empty spectrum stays empty. With two bins, bin 1's window is clamped to bin 1 itself, so
    // -3 dB passes unchanged.
    EXPECT_TRUE (fractionalOctaveSmooth ({}, 10.0, 1.0).empty());
    EXPECT_EQ (fractionalOctaveSmooth ({ 5.0f }, 10.0, 1.0), std::vector<float> { -160.0f });
    EXPECT_EQ (fractionalOctaveSmooth ({ 5.0f, -3.0f }, 10.0, 1.0), (std::vector<float> { -160.0f, -3.0f }));
}

TEST (FractionalOctaveSmooth, WindowEdgesAroundAPeak)
{
    // Everything silent except bin 100 at 0 dB; a bin's result shows whether its window reaches 100.
    std::vector<float> s (200, -200.0f);
    s[100] = 0.0f;
    s[0] = 50.0f; // never part of any window

    struct Case
    {
        double octaves;
        size_t bin;
        double want;
    };
    // The 0 dB bin shared by a window of `bins` bins.
    const auto oneIn = [] (double bins) { return -10.0 * std::log10 (bins); };
    // Bin k averages power over bins trunc(k / r) ... ceil(k · r), with r = 2^(octaves / 2),
    // clamped to 1 ... the last bin. For a twelfth of an octave r ≈ 1.0293, so bin 100 spans
    // trunc(97.2) = 97 ... ceil(102.9) = 103. A window without bin 100 averages only -200 dB bins
    // and is floored to -160.
    const Case cases[] = {
        // One octave, r = sqrt 2: bin 100 averages 70 ... 142 (73 bins).
        { 1.0, 100, oneIn (73.0) },
        { 1.0, 71, oneIn (52.0) },   // 50 ... ceil(100.4) = 101
        { 1.0, 70, -160.0 },         // ... ceil(98.99) = 99
        { 1.0, 142, oneIn (100.0) }, // trunc(100.4) = 100 ... 199 (end)
        { 1.0, 143, -160.0 },        // trunc(101.1) = 101
        // A twelfth of an octave: bin 100 averages 97 ... 103.
        { 1.0 / 12.0, 100, oneIn (7.0) },
        { 1.0 / 12.0, 96, -160.0 },
        { 1.0 / 12.0, 98, oneIn (7.0) }, // 95 ... ceil(100.87) = 101
        { 1.0 / 12.0, 104, -160.0 },
        // Low bins never reach down to bin 0.
        { 1.0, 1, -160.0 },
        { 1.0, 2, -160.0 },
    };
    for (const auto& c : cases)
    {
        const auto out = fractionalOctaveSmooth (s, 10.0, c.octaves);
        EXPECT_NEAR (out[c.bin], c.want, 1e-4) << c.octaves << " bin " << c.bin;
    }
}

TEST (FractionalOctaveSmooth, ZeroOrInvalidWidthKeepsTheBins)
{
    std::vector<float> s (300);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = -20.0f - static_cast<float> (i % 7) * 3.0f;
    // Zero, negative and NaN widths return the input unchanged, except that bin 0 is still set to
    // -160.
    for (double octaves : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto out = fractionalOctaveSmooth (s, 10.0, octaves);
        ASSERT_EQ (out.size(), s.size());
        EXPECT_EQ (out[0], -160.0f);
        for (size_t i = 1; i < s.size(); ++i)
            ASSERT_NEAR (out[i], s[i], 1e-4) << octaves << " bin " << i;
    }
}
