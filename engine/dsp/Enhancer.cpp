#include "engine/dsp/Enhancer.h"

#include "engine/dsp/StageMath.h"

#include <numbers>

namespace tvp
{

namespace
{
// Tone gains are limited to their range; NaN counts as the lower bound.
double toneGainDb (float db)
{
    return clampOrLow (db, ranges::enhancer::toneDb);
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
    design();
    reset();
}

void Enhancer::update (const EnhancerParams& enhancer)
{
    const bool redesign = ! sameToneGains (enhancer, settings);
    settings = enhancer;
    if (redesign)
        design();
}

void Enhancer::design()
{
    // Filter states are kept so a moving knob does not click.
    presence.setCoeffs (designBiquad (biquadBell, sampleRate, 4000.0, 0.9, toneGainDb (settings.presenceDb)));
    warmth.setCoeffs (designBiquad (biquadBell, sampleRate, 220.0, 0.8, toneGainDb (settings.warmthDb)));
    bass.setCoeffs (designBiquad (biquadLowShelf, sampleRate, 110.0, 0.7, toneGainDb (settings.bassDb)));
    air.setCoeffs (designBiquad (biquadHighShelf, sampleRate, 11000.0, 0.7, toneGainDb (settings.airDb)));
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
