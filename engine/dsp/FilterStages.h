#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/params/ChainParams.h"

#include <array>

namespace tvp
{

// The linear filter stages of the chain. Each keeps a copy of its parameter section
// and redesigns only when that section changed; section states survive a redesign so
// that moving a knob does not click. prepare stores the rate and redesigns from the
// stored section; a disabled stage passes the signal through.

// Rumble filter: one Butterworth section (12 dB/oct) or two (24 dB/oct).
class HighPassFilter
{
public:
    void prepare (double rate);
    void update (const HighPassFilterParams& p, bool force);

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        x = section1.processSample (x);
        return settings.slope >= 2 ? section2.processSample (x) : x;
    }

    void reset() noexcept
    {
        section1.reset();
        section2.reset();
    }

    double sampleRate = 48000.0;
    HighPassFilterParams settings;
    Biquad section1, section2;
};

// Mains hum: a narrow notch at each harmonic of the base frequency, up to six.
class HumFilter
{
public:
    static constexpr int maxHarmonics = 6;

    void prepare (double rate);
    void update (const HumParams& p, bool force);

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        for (int i = 0; i < activeCount; ++i)
            x = notches[(size_t) i].processSample (x);
        return x;
    }

    void reset() noexcept
    {
        for (auto& n : notches)
            n.reset();
    }

    double sampleRate = 48000.0;
    HumParams settings;
    std::array<Biquad, maxHarmonics> notches {};
    int activeCount = 0;
};

// Ten-band parametric equaliser.
class ParametricEq
{
public:
    void prepare (double rate);
    void update (const EqParams& p, bool force);

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        for (int j = 0; j < activeCount; ++j)
        {
            const auto i = (size_t) active[(size_t) j];
            if (! bands[i].canSkip (x, identity[i]))
                x = bands[i].processSample (x);
        }
        return x;
    }

    void reset() noexcept
    {
        for (auto& b : bands)
            b.reset();
    }

    double sampleRate = 48000.0;
    EqParams settings;
    std::array<Biquad, EqParams::numBands> bands {};

private:
    void listActiveBands() noexcept;

    std::array<int, EqParams::numBands> active {}; // enabled bands in order
    std::array<bool, EqParams::numBands> identity {};
    int activeCount = 0;
};

} // namespace tvp
