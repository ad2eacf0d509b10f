#pragma once

#include <cmath>

namespace tvp
{

// One-pole smoothing coefficient for a time constant of `seconds`, used as
// v = (1 - k) * target + k * v. A rate that is not positive gives 0 (no smoothing).
inline float timeConstantCoeff (double seconds, double rate)
{
    if (! (rate > 0.0))
        return 0.0f;
    return static_cast<float> (std::exp (-1.0 / (seconds * rate)));
}

} // namespace tvp
