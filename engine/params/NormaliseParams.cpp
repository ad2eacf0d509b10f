#include "NormaliseParams.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

namespace
{
    // Non-finite values (+infinity included) fall to the lower bound.
    void clampFloat (float& v, float lower, float upper)
    {
        if (! std::isfinite (v) || v <= lower)
            v = lower;
        else if (v > upper)
            v = upper;
    }

    void clampInt (int& v, int lower, int upper) { v = std::clamp (v, lower, upper); }

    // Only the two mains frequencies exist; NaN and -infinity compare false and so
    // give 50, +infinity gives 60.
    float mainsFrequency (float v) { return v >= 55.0f ? 60.0f : 50.0f; }
}

void normaliseParams (ChainParams& p)
{
    clampFloat (p.input.gainDb, -24.0f, 36.0f);
    clampInt (p.input.channel, 0, 2);

    clampFloat (p.highPass.freq, 20.0f, 400.0f);
    clampInt (p.highPass.slope, 1, 2);

    p.hum.baseFreq = mainsFrequency (p.hum.baseFreq);
    clampInt (p.hum.harmonics, 1, 6);

    clampInt (p.noise.level, 0, 3);
    clampInt (p.noise.engine, 0, 1);

    auto& g = p.gate;
    clampInt (g.mode, 0, 1);
    clampFloat (g.minOpenMs, 0.0f, 60.0f);
    clampFloat (g.lookaheadMs, 0.0f, 30.0f);
    clampFloat (g.thresholdDb, -90.0f, 0.0f);
    clampFloat (g.hysteresisDb, 0.0f, 12.0f);
    clampFloat (g.attackMs, 0.1f, 50.0f);
    clampFloat (g.holdMs, 0.0f, 1000.0f);
    clampFloat (g.releaseMs, 5.0f, 2000.0f);
    clampFloat (g.rangeDb, 0.0f, 90.0f);
    clampFloat (g.ratio, 1.0f, 20.0f);

    for (auto& b : p.eq.bands)
    {
        clampInt (b.type, 0, 6);
        clampFloat (b.freq, 20.0f, 20000.0f);
        clampFloat (b.gainDb, -18.0f, 18.0f);
        clampFloat (b.q, 0.1f, 18.0f);
    }

    auto& d = p.deEsser;
    clampInt (d.mode, 0, 1);
    clampFloat (d.freq, 2000.0f, 12000.0f);
    clampFloat (d.thresholdDb, -60.0f, 0.0f);
    clampFloat (d.maxReductionDb, 0.0f, 18.0f);

    auto& c = p.comp;
    clampInt (c.style, 0, 5);
    clampFloat (c.thresholdDb, -60.0f, 0.0f);
    clampFloat (c.ratio, 1.0f, 20.0f);
    clampFloat (c.attackMs, 0.05f, 200.0f);
    clampFloat (c.releaseMs, 5.0f, 2000.0f);
    clampFloat (c.kneeDb, 0.0f, 24.0f);
    clampFloat (c.makeupDb, -12.0f, 24.0f);

    auto& e = p.enhancer;
    clampFloat (e.presenceDb, -12.0f, 12.0f);
    clampFloat (e.warmthDb, -12.0f, 12.0f);
    clampFloat (e.bassDb, -12.0f, 12.0f);
    clampFloat (e.airDb, -12.0f, 12.0f);
    clampFloat (e.exciter, 0.0f, 1.0f);
    clampFloat (e.saturation, 0.0f, 1.0f);
    clampInt (e.satType, 0, 1);

    clampFloat (p.leveler.targetDb, -40.0f, -6.0f);
    clampFloat (p.leveler.maxGainDb, 0.0f, 18.0f);

    clampFloat (p.limiter.ceilingDb, -12.0f, 0.0f);
    clampFloat (p.limiter.releaseMs, 5.0f, 1000.0f);
    clampFloat (p.limiter.lookaheadMs, 0.1f, 5.0f);

    clampFloat (p.output.gainDb, -24.0f, 24.0f);

    for (float* m : { &p.macros.warmth, &p.macros.bass, &p.macros.clarity, &p.macros.presence,
                      &p.macros.compression, &p.macros.noise, &p.macros.naturalness, &p.macros.output })
        clampFloat (*m, 0.0f, 100.0f);
}

} // namespace tvp
