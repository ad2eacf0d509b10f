/*
 * Clamps every numeric field of a ChainParams in place to its range from ParamRanges. Floats go
 * through clampFloat, which sends NaN and both infinities to the lower bound. Ints go through
 * std::clamp, and the hum base frequency snaps to one of the two mains frequencies. Boolean
 * switches, eq.enabled and the band switches included, have no range and pass unchanged.
 */
#include "NormaliseParams.h"

#include "engine/params/ParamRanges.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

namespace
{
    // Non-finite values (+infinity included) fall to the lower bound.
    void clampFloat (float& v, FloatRange r)
    {
        // For a range of 20 to 200: 250 gives 200, 150 stays, and NaN, -infinity or +infinity give
        // 20.
        if (! std::isfinite (v) || v <= r.lower)
            v = r.lower;
        else if (v > r.upper)
            v = r.upper;
    }

    // std::clamp requires lower not above upper, so every IntRange it is given must keep that
    // order.
    void clampInt (int& v, IntRange r) { v = std::clamp (v, r.lower, r.upper); }

    // Only the two mains frequencies exist; NaN and -infinity compare false and so
    // give 50, +infinity gives 60.
    float mainsFrequency (float v) { return v >= 55.0f ? 60.0f : 50.0f; }
}

void normaliseParams (ChainParams& p)
{
    namespace r = ranges;
    clampFloat (p.input.gainDb, r::input::gainDb);
    clampInt (p.input.channel, r::input::channel);

    clampFloat (p.highPass.freq, r::highPass::freq);
    clampInt (p.highPass.slope, r::highPass::slope);

    // For example, 54.9 gives 50 and 55 gives 60; no other value can come out.
    p.hum.baseFreq = mainsFrequency (p.hum.baseFreq);
    clampInt (p.hum.harmonics, r::hum::harmonics);

    clampInt (p.noise.level, r::noise::level);
    clampInt (p.noise.engine, r::noise::engine);

    auto& g = p.gate;
    clampInt (g.mode, r::gate::mode);
    clampFloat (g.minOpenMs, r::gate::minOpenMs);
    clampFloat (g.lookaheadMs, r::gate::lookaheadMs);
    clampFloat (g.thresholdDb, r::gate::thresholdDb);
    clampFloat (g.hysteresisDb, r::gate::hysteresisDb);
    clampFloat (g.attackMs, r::gate::attackMs);
    clampFloat (g.holdMs, r::gate::holdMs);
    clampFloat (g.releaseMs, r::gate::releaseMs);
    clampFloat (g.rangeDb, r::gate::rangeDb);
    clampFloat (g.ratio, r::gate::ratio);

    // All ten bands are limited the same way whether enabled or not, so switching a band on never
    // exposes an out-of-range value.
    for (auto& b : p.eq.bands)
    {
        clampInt (b.type, r::eq::type);
        clampFloat (b.freq, r::eq::freq);
        clampFloat (b.gainDb, r::eq::gainDb);
        clampFloat (b.q, r::eq::q);
    }

    auto& d = p.deEsser;
    clampInt (d.mode, r::deEsser::mode);
    clampFloat (d.freq, r::deEsser::freq);
    clampFloat (d.thresholdDb, r::deEsser::thresholdDb);
    clampFloat (d.maxReductionDb, r::deEsser::maxReductionDb);

    auto& c = p.comp;
    clampInt (c.style, r::comp::style);
    clampFloat (c.thresholdDb, r::comp::thresholdDb);
    clampFloat (c.ratio, r::comp::ratio);
    clampFloat (c.attackMs, r::comp::attackMs);
    clampFloat (c.releaseMs, r::comp::releaseMs);
    clampFloat (c.kneeDb, r::comp::kneeDb);
    clampFloat (c.makeupDb, r::comp::makeupDb);

    auto& e = p.enhancer;
    // The four tone gains share one range, and exciter and saturation share another below.
    for (float* tone : { &e.presenceDb, &e.warmthDb, &e.bassDb, &e.airDb })
        clampFloat (*tone, r::enhancer::toneDb);
    clampFloat (e.exciter, r::enhancer::amount);
    clampFloat (e.saturation, r::enhancer::amount);
    clampInt (e.satType, r::enhancer::satType);

    clampFloat (p.leveler.targetDb, r::leveler::targetDb);
    clampFloat (p.leveler.maxGainDb, r::leveler::maxGainDb);

    clampFloat (p.limiter.ceilingDb, r::limiter::ceilingDb);
    clampFloat (p.limiter.releaseMs, r::limiter::releaseMs);
    clampFloat (p.limiter.lookaheadMs, r::limiter::lookaheadMs);

    clampFloat (p.output.gainDb, r::output::gainDb);

    // The stored macro values are kept in range as well, even though the stages read only their
    // effects.
    for (float* m : { &p.macros.warmth, &p.macros.bass, &p.macros.clarity, &p.macros.presence,
                      &p.macros.compression, &p.macros.noise, &p.macros.naturalness, &p.macros.output })
        clampFloat (*m, r::macro);
}

} // namespace tvp
