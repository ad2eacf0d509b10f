#include "Macros.h"

#include "NormaliseParams.h"
#include "ParamRanges.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Everything here is single precision on purpose, literals included: a macro of 80
// gives the position 0.6f, which must count as "not above 0.6" for the naturalness
// step and as "at least 0.6" for the noise step. Against a double 0.6 it would be
// above it.

namespace
{
    // Macro value 0..100 to position -1..1; NaN is treated as the lowest position.
    float position (float macro)
    {
        const float t = (macro - 50.0f) / 50.0f;
        if (! (t >= -1.0f))
            return -1.0f;
        return std::min (t, 1.0f);
    }

    float positivePart (float x) { return std::max (x, 0.0f); }

    // NaN goes to the lower limit, like everywhere else in the parameter ranges.
    float limit (float v, float lower, float upper)
    {
        if (! (v > lower))
            return lower;
        return std::min (v, upper);
    }

    enum QuickTweak
    {
        quickTweakNatural = 0,
        quickTweakWarmer = 1,
        quickTweakPunchier = 2,
        quickTweakClearer = 3,
        quickTweakMoreBass = 4,
        quickTweakLessNoise = 5,
    };

    int noiseLevelStep (float n)
    {
        if (n <= -0.6f) return -2;
        if (n <= -0.2f) return -1;
        if (n >= 0.6f) return 2;
        if (n >= 0.2f) return 1;
        return 0;
    }
}

ChainParams applyMacros (const ChainParams& base, const MacroParams& macros)
{
    ChainParams p = base;
    p.macros = macros;

    const float w = position (macros.warmth);
    const float b = position (macros.bass);
    const float c = position (macros.clarity);
    const float pr = position (macros.presence);
    const float k = position (macros.compression);
    const float n = position (macros.noise);
    const float e = position (macros.naturalness);
    const float o = position (macros.output);

    auto& enh = p.enhancer;

    enh.warmthDb += 4.0f * w;
    enh.saturation += 0.25f * positivePart (w);

    enh.bassDb += 5.0f * b;
    // Limited even at a neutral bass macro, so the engine never sees a corner
    // outside 40..200 Hz.
    p.highPass.freq = limit (p.highPass.freq * std::exp2 (-0.6f * b), 40.0f, 200.0f);

    enh.warmthDb -= 2.0f * c;
    enh.airDb += 3.0f * c;
    enh.exciter += 0.3f * positivePart (c);

    enh.presenceDb += 4.0f * pr;
    p.deEsser.thresholdDb -= 3.0f * positivePart (pr);

    p.comp.thresholdDb -= 10.0f * k;
    p.comp.ratio = std::max (p.comp.ratio * std::pow (1.6f, k), 1.0f);
    p.comp.makeupDb += 3.0f * k;

    p.noise.level = std::clamp (p.noise.level + noiseLevelStep (n), ranges::noise::level.lower, ranges::noise::level.upper);
    p.gate.thresholdDb += 6.0f * n;
    p.gate.rangeDb = p.gate.rangeDb * (1.0f + 0.6f * n);

    if (e > 0.0f)
    {
        p.gate.ratio = 1.0f + (p.gate.ratio - 1.0f) * (1.0f - 0.5f * e);
        enh.exciter = enh.exciter * (1.0f - e);
        enh.saturation = enh.saturation * (1.0f - e);
        p.comp.ratio = 1.0f + (p.comp.ratio - 1.0f) * (1.0f - 0.4f * e);
        if (e > 0.6f && p.noise.level > NoiseParams::light)
            p.noise.level -= 1;
    }
    else
    {
        enh.exciter = enh.exciter - 0.2f * e;
        p.comp.ratio = p.comp.ratio * (1.0f - 0.3f * e);
    }

    p.output.gainDb += 10.0f * o;

    normaliseParams (p);
    return p;
}

void applyQuickTweak (ChainParams& p, int kind)
{
    auto& enh = p.enhancer;

    switch (kind)
    {
        case quickTweakNatural:
            enh.exciter *= 0.5f;
            enh.saturation *= 0.5f;
            p.comp.ratio = 1.0f + (p.comp.ratio - 1.0f) * 0.7f;
            break;

        case quickTweakWarmer:
            enh.warmthDb += 1.5f;
            enh.airDb -= 0.5f;
            enh.saturation += 0.1f;
            break;

        case quickTweakPunchier:
            p.comp.thresholdDb -= 3.0f;
            p.comp.ratio += 0.5f;
            p.comp.makeupDb += 1.5f;
            enh.presenceDb += 1.0f;
            break;

        case quickTweakClearer:
            enh.presenceDb += 1.5f;
            enh.airDb += 1.0f;
            p.eq.bands[2].gainDb -= 1.0f; // the 350 Hz band of the factory equaliser
            break;

        case quickTweakMoreBass:
            p.highPass.freq = std::max (p.highPass.freq - 15.0f, 50.0f);
            enh.bassDb += 2.0f;
            break;

        case quickTweakLessNoise:
            if (p.noise.level != NoiseParams::strong)
                p.noise.level += 1;
            p.gate.rangeDb += 6.0f;
            p.gate.thresholdDb += 3.0f;
            break;

        default:
            break;
    }

    normaliseParams (p);
}

} // namespace tvp
