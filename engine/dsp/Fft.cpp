/*
 * Plans and runs a power-of-two complex FFT. init fills the twiddle and bit-reversal tables for
 * the chosen size. perform reorders the data by bit reversal, then runs log2(size) butterfly
 * passes that read those tables. init must run before perform; while the tables do not match the
 * size, perform returns without touching the data.
 */
#include "engine/dsp/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tvp
{

void Fft::init (int n)
{
    constexpr int maxSize = 1 << 30; // one more doubling would overflow int
    int bits = 0;
    size = 1;
    // Doubles up to the first power of two not below n: n = 1000 gives size 1024 and bits 10; n <=
    // 1 leaves size 1 and bits 0.
    while (size < n && size < maxSize)
    {
        size *= 2;
        ++bits;
    }

    twiddles.assign (static_cast<size_t> (size / 2), {});
    for (int i = 0; i < size / 2; ++i)
    {
        // For size 8, i = 2 gives theta -pi/2, so the factor is about (0, -1).
        const auto theta = static_cast<float> (i * (-2.0 * std::numbers::pi) / size);
        twiddles[static_cast<size_t> (i)] = { std::cos (theta), std::sin (theta) };
    }

    bitReverse.assign (static_cast<size_t> (size), 0);
    for (int j = 0; j < size; ++j)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((j >> b) & 1) << (bits - 1 - b);
        bitReverse[static_cast<size_t> (j)] = r;
    }
}

void Fft::perform (std::complex<float>* data, bool inverse) const noexcept
{
    const int n = size;
    if (n < 2 || static_cast<int> (bitReverse.size()) != n) // a default plan has no tables
        return;

    const int* rev = bitReverse.data();
    for (int i = 0; i < n; ++i)
        if (i < rev[i])
            std::swap (data[i], data[rev[i]]);

    // Conjugating by a sign flip keeps the inner loop free of branches; times +-1 is exact.
    const float sign = inverse ? -1.0f : 1.0f;
    const std::complex<float>* w = twiddles.data();

    for (int len = 2; len <= n; len *= 2)
    {
        const int half = len / 2;
        // Stride into the table: with n 8 and len 4, step 2 picks w[0] and w[2]; k * step stays
        // below n / 2.
        const int step = n / len;
        for (int s = 0; s < n; s += len)
        {
            std::complex<float>* lo = data + s;
            std::complex<float>* hi = lo + half;
            for (int k = 0; k < half; ++k)
            {
                const float wr = w[k * step].real();
                const float wi = sign * w[k * step].imag();
                const float xr = hi[k].real(), xi = hi[k].imag();
                // Plain product: std::complex's operator* adds NaN/inf recovery we never need.
                const float tr = wr * xr - wi * xi;
                const float ti = wr * xi + wi * xr;
                const float ur = lo[k].real(), ui = lo[k].imag();
                // hi is written from the saved lo values before lo is overwritten, giving lo -
                // w*hi and lo + w*hi.
                hi[k] = { ur - tr, ui - ti };
                lo[k] = { ur + tr, ui + ti };
            }
        }
    }
}

} // namespace tvp
