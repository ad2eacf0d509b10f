#pragma once

#include <vector>

namespace tvp
{

// Noise power per FFT bin (N/2 + 1 values for FFT size N), in the squared-magnitude
// scale of the suppressor's unnormalised windowed FFT; every value at least 1e-12.
using NoiseProfile = std::vector<float>;

} // namespace tvp
