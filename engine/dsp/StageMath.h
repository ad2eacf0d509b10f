#pragma once

#include "engine/params/ParamRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Largest magnitude a sample may have in the chain: +36 dBFS, far above anything a
// microphone delivers, yet low enough that no stage can overflow on it.
inline constexpr float maxSampleMagnitude = 64.0f;

// NaN, infinities, values beyond maxSampleMagnitude (what a driver leaves in a buffer
// it never filled) and denormal-range values become 0: no stage sees garbage, and the
// filters never run into denormals.
inline float sanitise (float x) noexcept
{
    const float a = std::abs (x);
    return (a >= 1e-20f && a <= maxSampleMagnitude) ? x : 0.0f;
}

// dbToGain for a value that mostly repeats or has settled near 0 dB: the last result is
// kept, and below 1e-7 dB the gain is exactly 1 (pow rounds every such value to 1, checked
// over all floats of that range). Gives exactly what dbToGain gives, at a fraction of the cost.
struct DbToGainCache
{
    float db = 0.0f;
    float gain = 1.0f;

    float operator() (float newDb) noexcept
    {
        if (newDb != db) // a NaN always recomputes
        {
            db = newDb;
            gain = std::abs (newDb) < 1.0e-7f ? 1.0f : dbToGain (newDb);
        }
        return gain;
    }
};

// Decides "scale * log10 (v) + offset > thresholdDb" for most v without the logarithm:
// v below `below` is surely not over the threshold, v above `above` surely is, whatever
// the rounding of the float conversion (the margin of 1e-4 is a thousand times wider).
// Only v in between, or when the boundary lies near the -120 dB floor, needs the exact
// conversion. Values that are NaN fall into neither bound.
struct LevelThreshold
{
    float below = 0.0f;
    float above = std::numeric_limits<float>::infinity();

    void set (float thresholdDb, float scale, float offset, float floorValue) noexcept
    {
        const double v = std::pow (10.0, ((double) thresholdDb - (double) offset) / (double) scale);
        below = (float) (v * (1.0 - 1.0e-4));
        above = (float) (v * (1.0 + 1.0e-4));
        if (! (below > 2.0f * floorValue) || ! std::isfinite (above))
        {
            below = 0.0f;
            above = std::numeric_limits<float>::infinity();
        }
    }

    bool surelyBelow (float v) const noexcept { return v < below; }
    bool surelyAbove (float v) const noexcept { return v > above; }

    // level (v) > thresholdDb and level (v) < thresholdDb, with `level` the exact conversion.
    template <typename Level>
    bool isOver (float v, float thresholdDb, Level&& level) const noexcept
    {
        return v > above || (! (v < below) && level (v) > thresholdDb);
    }
    template <typename Level>
    bool isUnder (float v, float thresholdDb, Level&& level) const noexcept
    {
        return v < below || (! (v > above) && level (v) < thresholdDb);
    }
};

// v limited to lo … hi; a NaN counts as lo, so a bad value can never reach the signal.
inline float clampOrLow (float v, float lo, float hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

inline float clampOrLow (float v, FloatRange r) noexcept { return clampOrLow (v, r.lower, r.upper); }

} // namespace tvp
