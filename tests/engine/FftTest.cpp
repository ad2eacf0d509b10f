/*
 * Checks Fft against a double-precision direct DFT. init rounds the requested size up to a power
 * of two and fills a bit-reversal permutation with size entries and a twiddle table with size/2
 * entries. perform then transforms a buffer of that size in place, with no scaling: forward uses
 * e^(-2πjki/n) and inverse e^(+2πjki/n), so a forward and an inverse pass together multiply by n.
 * A default plan is size 1 with empty tables. perform is const and is called on const plans, so
 * one plan serves many buffers.
 */
#include "engine/dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace tvp;

namespace
{
using cf = std::complex<float>;
using cd = std::complex<double>;

// Uses a fixed seed, so every run sees the same input. With realOnly the imaginary parts are zero
// and the generator is drawn once per value instead of twice.
std::vector<cf> randomSignal (int n, unsigned seed, bool realOnly = false)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<cf> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = { d (rng), realOnly ? 0.0f : d (rng) };
    return x;
}

// Direct DFT in double as the reference.
std::vector<cd> naiveDft (const std::vector<cf>& x, bool inverse)
{
    const auto n = x.size();
    // Forward uses the negative exponent and inverse the positive one, with no 1/n, which is what
    // perform is compared against.
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<cd> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        cd sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // Reducing k·i modulo n keeps the phase below 2π, so cos and sin stay accurate for
            // large products. For n = 8, k = 3, i = 5 it uses 15 % 8 = 7, the same angle as 15.
            const double phase = sign * 2.0 * std::numbers::pi * static_cast<double> ((k * i) % n) / static_cast<double> (n);
            sum += cd (x[i]) * cd (std::cos (phase), std::sin (phase));
        }
        out[k] = sum;
    }
    return out;
}

// init decides the real size, so callers read f.size rather than assuming n.
Fft planned (int n)
{
    Fft f;
    f.init (n);
    return f;
}
} // namespace

TEST (Fft, DefaultPlanIsSizeOne)
{
    const Fft f;
    EXPECT_EQ (f.size, 1);
    EXPECT_TRUE (f.twiddles.empty());
    EXPECT_TRUE (f.bitReverse.empty());
    cf v { 0.25f, -3.0f };
    f.perform (&v, false);
    EXPECT_EQ (v, cf (0.25f, -3.0f));
}

TEST (Fft, InitRoundsUpToPowerOfTwo)
{
    struct Case
    {
        int n, size;
    };
    // Anything up to 1 plans size 1; otherwise the size is the next power of two at or above n.
    // For example 3 becomes 4, 513 becomes 1024 and 512 stays 512.
    const Case cases[] = { { -7, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 512, 512 }, { 513, 1024 },
                           { 600, 1024 }, { 1000, 1024 }, { 16384, 16384 } };
    for (const auto& c : cases)
    {
        const auto f = planned (c.n);
        EXPECT_EQ (f.size, c.size) << c.n;
        EXPECT_EQ (f.twiddles.size(), static_cast<size_t> (c.size / 2)) << c.n;
        EXPECT_EQ (f.bitReverse.size(), static_cast<size_t> (c.size)) << c.n;
    }
}

TEST (Fft, SizeOneLeavesTheValueUnchanged)
{
    for (int n : { 0, 1 })
    {
        const auto f = planned (n);
        for (bool inverse : { false, true })
        {
            cf v { -1.5f, 2.0f };
            f.perform (&v, inverse);
            EXPECT_EQ (v, cf (-1.5f, 2.0f));
        }
    }
}

TEST (Fft, BitReverseTable)
{
    // Each entry reverses the log2(size) bits of its index. For size 8, index 1 = 001 maps to 100
    // = 4, and 3 = 011 maps to 110 = 6.
    EXPECT_EQ (planned (8).bitReverse, (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));
    EXPECT_EQ (planned (2).bitReverse, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (planned (4).bitReverse, (std::vector<int> { 0, 2, 1, 3 }));

    // Re-planning replaces the tables completely.
    auto f = planned (2048);
    // Going from 2048 down to 8 must shrink both tables, not leave entries past the new size.
    f.init (8);
    EXPECT_EQ (f.bitReverse, (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));
    EXPECT_EQ (f.twiddles.size(), 4u);

    const auto big = planned (1024);
    // Reversing the bits twice gives the index back, so the table is its own inverse. With 10
    // bits, 1 maps to 512 and 3 maps to 768.
    for (int j = 0; j < 1024; ++j)
        ASSERT_EQ (big.bitReverse[static_cast<size_t> (big.bitReverse[static_cast<size_t> (j)])], j) << j;
    EXPECT_EQ (big.bitReverse[1], 512);
    EXPECT_EQ (big.bitReverse[3], 768);
}

TEST (Fft, TwiddlesRotateClockwise)
{
    const auto f = planned (16);
    for (int i = 0; i < 8; ++i)
    {
        // Entry i is e^(-2πj·i/16), so entry 4 is (0, -1): the table turns clockwise, matching the
        // forward sign.
        const double theta = -2.0 * std::numbers::pi * i / 16.0;
        EXPECT_NEAR (f.twiddles[static_cast<size_t> (i)].real(), std::cos (theta), 1e-7) << i;
        EXPECT_NEAR (f.twiddles[static_cast<size_t> (i)].imag(), std::sin (theta), 1e-7) << i;
    }
}

TEST (Fft, MatchesDirectDftBothDirections)
{
    for (int n : { 2, 4, 8, 32, 256, 1024 })
        for (bool inverse : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
            const auto f = planned (n);
            // Adding inverse to the seed gives each direction its own signal.
            const auto x = randomSignal (n, static_cast<unsigned> (n) + inverse);
            const auto want = naiveDft (x, inverse);
            auto got = x;
            f.perform (got.data(), inverse);

            // Single-precision rounding grows like log2 n; random values have magnitude ~ sqrt(n).
            const double tol = 2e-6 * std::sqrt (n) * std::log2 (2 * n);
            for (size_t k = 0; k < got.size(); ++k)
            {
                ASSERT_NEAR (got[k].real(), want[k].real(), tol) << k;
                ASSERT_NEAR (got[k].imag(), want[k].imag(), tol) << k;
            }
        }
}

TEST (Fft, SimpleSignals)
{
    constexpr int n = 64;
    const auto f = planned (n);
    struct Case
    {
        const char* what;
        cf (*x) (int i);
        cf (*want) (int k);
    };
    const Case cases[] = {
        { "impulse at 0", [] (int i) { return i == 0 ? cf (1.0f) : cf (0.0f); }, [] (int) { return cf (1.0f); } },
        { "constant", [] (int) { return cf (1.0f); }, [] (int k) { return k == 0 ? cf (n) : cf (0.0f); } },
        // e^(+2 pi j 5 i / n) lands in bin 5, not bin n - 5: the forward sign is negative.
        { "exponential at bin 5",
          [] (int i) {
              const double p = 2.0 * std::numbers::pi * 5.0 * i / n;
              return cf (static_cast<float> (std::cos (p)), static_cast<float> (std::sin (p)));
          },
          [] (int k) { return k == 5 ? cf (n) : cf (0.0f); } },
        { "impulse at 1",
          [] (int i) { return i == 1 ? cf (1.0f) : cf (0.0f); },
          [] (int k) {
              // Delaying the impulse by one sample multiplies bin k by e^(-2πjk/n).
              const double p = -2.0 * std::numbers::pi * k / n;
              return cf (static_cast<float> (std::cos (p)), static_cast<float> (std::sin (p)));
          } },
    };
    for (const auto& c : cases)
    {
        std::vector<cf> data (n);
        for (int i = 0; i < n; ++i)
            data[static_cast<size_t> (i)] = c.x (i);
        f.perform (data.data(), false);
        for (int k = 0; k < n; ++k)
        {
            EXPECT_NEAR (data[static_cast<size_t> (k)].real(), c.want (k).real(), 1e-4) << c.what << " bin " << k;
            EXPECT_NEAR (data[static_cast<size_t> (k)].imag(), c.want (k).imag(), 1e-4) << c.what << " bin " << k;
        }
    }
}

TEST (Fft, ForwardThenInverseScalesByN)
{
    for (int n : { 2, 16, 256, 2048, 16384 })
    {
        const auto f = planned (n);
        const auto x = randomSignal (n, 7u);
        auto y = x;
        f.perform (y.data(), false);
        f.perform (y.data(), true);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, static_cast<double> (std::abs (y[i] / static_cast<float> (n) - x[i])));
        EXPECT_LT (worst, 1e-5) << n;
    }
}

TEST (Fft, RealInputIsConjugateSymmetric)
{
    for (int n : { 8, 512, 4096 })
    {
        const auto f = planned (n);
        auto x = randomSignal (n, 11u, true);
        f.perform (x.data(), false);
        // Bin magnitudes, and with them the errors, grow with n, so n = 4096 allows about 0.041.
        const float tol = 1e-5f * static_cast<float> (n);
        // Bins 0 and n/2 are their own mirrors, so for real input their imaginary parts must
        // vanish.
        EXPECT_NEAR (x[0].imag(), 0.0f, tol);
        EXPECT_NEAR (x[static_cast<size_t> (n / 2)].imag(), 0.0f, tol);
        for (int k = 1; k < n; ++k)
        {
            const auto a = x[static_cast<size_t> (k)], b = std::conj (x[static_cast<size_t> (n - k)]);
            ASSERT_NEAR (a.real(), b.real(), tol) << n << " bin " << k;
            ASSERT_NEAR (a.imag(), b.imag(), tol) << n << " bin " << k;
        }
    }
}

TEST (Fft, OnePlanServesSeveralBuffers)
{
    const auto f = planned (128);
    auto a = randomSignal (128, 1u), b = randomSignal (128, 2u);
    auto aAlone = a;
    f.perform (a.data(), false);
    f.perform (b.data(), false);
    // Transforming b in between must not change a's result, so perform carries nothing from one
    // call to the next.
    f.perform (aAlone.data(), false);
    EXPECT_EQ (a, aAlone);
}
