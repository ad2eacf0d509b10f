#include "engine/dsp/Enhancer.h"

#include <numbers>

namespace tvp
{

namespace
{
// Tone gains are limited to -12 ... +12 dB; NaN counts as -12.
double toneGainDb (float db)
{
    return db > -12.0f ? static_cast<double> (std::min (db, 12.0f)) : -12.0;
}

// Plain float equality on purpose: a NaN never equals the stored copy.
bool sameToneGains (const EnhancerParams& a, const EnhancerParams& b)
{
    return a.presenceDb == b.presenceDb && a.warmthDb == b.warmthDb && a.bassDb == b.bassDb && a.airDb == b.airDb;
}
}

Enhancer::Enhancer()
{
    dcCoeff = static_cast<float> (1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate);
}

void Enhancer::prepare (double rate)
{
    sampleRate = rate;
    dcCoeff = rate > 0.0 ? static_cast<float> (1.0 - 2.0 * std::numbers::pi * 10.0 / rate) : 0.0f;
    update (settings, true);
    reset();
}

void Enhancer::update (const EnhancerParams& enhancer, bool force)
{
    const bool redesign = force || ! sameToneGains (enhancer, settings);
    settings = enhancer;
    if (! redesign)
        return;

    // Filter states are kept so a moving knob does not click.
    presence.setCoeffs (designBiquad (biquadBell, sampleRate, 4000.0, 0.9, toneGainDb (enhancer.presenceDb)));
    warmth.setCoeffs (designBiquad (biquadBell, sampleRate, 220.0, 0.8, toneGainDb (enhancer.warmthDb)));
    bass.setCoeffs (designBiquad (biquadLowShelf, sampleRate, 110.0, 0.7, toneGainDb (enhancer.bassDb)));
    air.setCoeffs (designBiquad (biquadHighShelf, sampleRate, 11000.0, 0.7, toneGainDb (enhancer.airDb)));
    exciterHighPass.setCoeffs (designBiquad (biquadHighPass, sampleRate, 3000.0, 0.7071, 0.0));
}

void Enhancer::reset() noexcept
{
    presence.reset();
    warmth.reset();
    bass.reset();
    air.reset();
    exciterHighPass.reset();
    dcIn = 0.0f;
    dcOut = 0.0f;
}

} // namespace tvp
