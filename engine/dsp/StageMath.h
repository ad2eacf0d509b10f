#pragma once

#include <algorithm>
#include <cmath>

namespace tvp
{

// Coefficient k of a one-pole smoother v = (1 - k)·target + k·v with time constant
// `seconds`. 0 (follow the target at once) when the time or the rate is not positive.
inline double onePoleCoeff (double seconds, double sampleRate) noexcept
{
    if (! (seconds > 0.0) || ! (sampleRate > 0.0))
        return 0.0;
    return std::exp (-1.0 / (seconds * sampleRate));
}

inline float onePoleCoeffMs (double milliseconds, double sampleRate) noexcept
{
    return (float) onePoleCoeff (milliseconds * 0.001, sampleRate);
}

inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

// Amplitude (or linear gain) in dB, floored at -120; 0, negative and NaN give the floor.
inline float amplitudeToDb (float a) noexcept
{
    return a > 0.0f ? std::max (20.0f * std::log10 (a), -120.0f) : -120.0f;
}

// v limited to lo … hi; a NaN counts as lo, so a bad value can never reach the signal.
inline float clampOrLow (float v, float lo, float hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

} // namespace tvp
