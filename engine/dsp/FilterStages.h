#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/params/ChainParams.h"
#include "engine/params/ParamRanges.h"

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
    void update (const HighPassFilterParams& p);

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        x = section1.processSample (x);
        return settings.slope >= HighPassFilterParams::slope24dB ? section2.processSample (x) : x;
    }

    void process (float* samples, int n) noexcept
    {
        if (! settings.enabled)
            return;
        if (settings.slope < HighPassFilterParams::slope24dB)
        {
            section1.process (samples, n);
            return;
        }
        BiquadRun first (section1), second (section2);
        for (int i = 0; i < n; ++i)
            samples[i] = second (first (samples[i]));
        first.storeTo (section1);
        second.storeTo (section2);
    }

    void reset() noexcept
    {
        section1.reset();
        section2.reset();
    }

    const HighPassFilterParams& getSettings() const noexcept { return settings; }

    // The designed sections, public as the coefficients of JUCE's filters are.
    Biquad section1, section2;

private:
    void design();

    double sampleRate = 48000.0;
    HighPassFilterParams settings;
};

// Mains hum: a narrow notch at each harmonic of the base frequency, up to six.
class HumFilter
{
public:
    static constexpr int maxHarmonics = ranges::hum::harmonics.upper;

    void prepare (double rate);
    void update (const HumParams& p);

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        for (int i = 0; i < activeCount; ++i)
            x = notches[(size_t) i].processSample (x);
        return x;
    }

    void process (float* samples, int n) noexcept
    {
        if (! settings.enabled)
            return;
        for (int i = 0; i < activeCount; ++i)
            notches[(size_t) i].process (samples, n);
    }

    void reset() noexcept
    {
        for (auto& n : notches)
            n.reset();
    }

    const HumParams& getSettings() const noexcept { return settings; }
    int getActiveCount() const noexcept { return activeCount; }

    std::array<Biquad, maxHarmonics> notches {};

private:
    void design();

    double sampleRate = 48000.0;
    HumParams settings;
    int activeCount = 0;
};

// Ten-band parametric equaliser.
class ParametricEq
{
public:
    void prepare (double rate);
    void update (const EqParams& p) { design (p, false); }

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
            return x;
        // Only the live bands run: a band at 0 dB with zero state would return its
        // input unchanged. A non-finite value would have reached such a band too, so
        // that rare sample is replayed band by band.
        const float in = x;
        for (int j = 0; j < liveCount; ++j)
            liveOut[(size_t) j] = x = bands[(size_t) live[(size_t) j]].processSample (x);
        if (! (std::abs (x) <= 3.4028234e38f))
            x = replayNonFinite (in);
        if (settlingCount > 0)
            dropSettledBands();
        return x;
    }

    void process (float* samples, int n) noexcept
    {
        if (! settings.enabled)
            return;
        for (int i = 0; i < n; ++i)
            samples[i] = processSample (samples[i]);
    }

    void reset() noexcept
    {
        for (auto& b : bands)
            b.reset();
        listLiveBands();
    }

    const EqParams& getSettings() const noexcept { return settings; }

    std::array<Biquad, EqParams::numBands> bands {};

private:
    void design (const EqParams& p, bool all);
    void listLiveBands() noexcept;
    void dropSettledBands() noexcept;
    float replayNonFinite (float in) noexcept;

    double sampleRate = 48000.0;
    EqParams settings;

    std::array<int, EqParams::numBands> live {}; // enabled bands that change the signal, in order
    std::array<float, EqParams::numBands> liveOut {};
    std::array<bool, EqParams::numBands> identity {};
    int liveCount = 0;
    int settlingCount = 0; // live bands at 0 dB whose state has not died away yet
};

} // namespace tvp
