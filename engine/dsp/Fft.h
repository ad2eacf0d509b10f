#pragma once

#include <complex>
#include <vector>

namespace tvp
{

// In-place iterative radix-2 complex FFT in single precision. The plan (twiddles and
// bit-reversal table) is built once by init(); perform() only reads it, allocates
// nothing and may serve several buffers of the same size. No scaling in either
// direction: forward then inverse multiplies the data by size.
struct Fft
{
    int size = 1;
    std::vector<std::complex<float>> twiddles; // size/2 factors e^(-2 pi j i / size)
    std::vector<int> bitReverse;               // size entries

    // Plans for the smallest power of two >= n (1 for n <= 1, at most 2^30).
    void init (int n);

    // Transforms `size` values in place; inverse uses the conjugate twiddles.
    void perform (std::complex<float>* data, bool inverse) const noexcept;
};

} // namespace tvp
