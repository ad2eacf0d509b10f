/*
 * Turns compressor parameters into the coefficients the header's processSample uses. prepare and
 * update both go through computeSettings, which resolves the style. compressorCurveDb is shared by
 * the per-sample gain and by autoMakeupDb, so changing the curve changes both.
 */
#include "engine/dsp/Compressor.h"

#include "engine/dsp/StageMath.h"

namespace tvp
{

// A ratio below 1 acts as 1, and a negative knee as a hard knee. Example with threshold -20, ratio
// 4 and knee 10: input -30 stays -30; input -20 gives e = 5 and -20 - 0.75·25/20 = -20.94; input
// -10 gives -20 + 10/4 = -17.5.
float compressorCurveDb (float inputDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    const float r = std::max (ratio, 1.0f);
    const float w = std::max (kneeDb, 0.0f);
    const float d = inputDb - thresholdDb;

    if (2.0f * d < -w)
        return inputDb;
    if (w > 0.0f && 2.0f * std::abs (d) <= w)
    {
        const float e = d + w / 2.0f;
        return inputDb + (1.0f / r - 1.0f) * e * e / (2.0f * w);
    }
    return thresholdDb + d / r;
}

// Example with threshold -20, ratio 4 and a hard knee: the curve maps -14 to -18.5, so 4.5 dB is
// taken off and 0.7·4.5 = 3.15 dB is restored.
float autoMakeupDb (const CompParams& comp) noexcept
{
    const float m = (-14.0f - compressorCurveDb (-14.0f, comp.thresholdDb, comp.ratio, comp.kneeDb)) * 0.7f;
    return m > 0.0f ? std::min (m, 18.0f) : 0.0f;
}

void Compressor::prepare (double rate)
{
    sampleRate = rate;
    computeSettings();
    reset();
}

void Compressor::update (const CompParams& p)
{
    // Equal parameters skip the recomputation. Otherwise power and gain reduction are kept, so the
    // gain glides on from its current value.
    if (p == settings)
        return;
    settings = p;
    computeSettings();
}

void Compressor::computeSettings()
{
    // Each call starts from the non-style defaults, so no earlier style's detector, release or
    // drive lingers.
    double attackMs = settings.attackMs;
    double releaseMs = settings.releaseMs;
    rmsDetector = true;
    programRelease = false;
    drive = 0.0f;

    switch (settings.style)
    {
        case CompParams::broadcast: drive = 0.04f; break;
        case CompParams::vocal: rmsDetector = false; break;
        case CompParams::fast:
            rmsDetector = false;
            drive = 0.12f;
            attackMs *= 0.25;
            releaseMs *= 0.6;
            break;
        case CompParams::soft:
            programRelease = true;
            drive = 0.03f;
            attackMs *= 2.0;
            break;
        case CompParams::vintage: drive = 0.1f; break; // its wider knee is applied per sample
        default: break;
    }

    // Style scaling can push times below the parameter range (fast quarters the attack), so each
    // one is raised to the range's lower bound.
    const double shortestAttack = ranges::comp::attackMs.lower, shortestRelease = ranges::comp::releaseMs.lower;
    attackCoeff = onePoleCoeffMs (std::max (attackMs, shortestAttack), sampleRate);
    releaseCoeff = onePoleCoeffMs (std::max (releaseMs, shortestRelease), sampleRate);
    slowReleaseCoeff = onePoleCoeffMs (std::max (4.0 * releaseMs, shortestRelease), sampleRate);
    rmsCoeff = onePoleCoeffMs (5.0, sampleRate);

    // Each detector gets its own knee-start settings, because processSample compares power for RMS
    // detection and the absolute sample for peak detection.
    const float kneeStartDb = settings.thresholdDb - std::max (effectiveKneeDb(), 0.0f) / 2.0f;
    if (rmsDetector)
        kneeStart.set (kneeStartDb, 10.0f, 3.0f, 1.0e-12f);
    else
        kneeStart.set (kneeStartDb, 20.0f, 0.0f, 1.0e-6f);

    const float m = settings.autoMakeup ? autoMakeupDb (settings) : settings.makeupDb;
    makeupGain = dbToGain (clampOrLow (m, ranges::comp::makeupDb));
}

} // namespace tvp
