#pragma once

#include "engine/dsp/StageMath.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Output level in dB of the static compressor curve for an input level in dB:
// unchanged below the knee, a quadratic blend inside it, threshold + excess / ratio above.
float compressorCurveDb (float inputDb, float thresholdDb, float ratio, float kneeDb) noexcept;

// Make-up gain in dB that restores 70 % of what the curve takes off a -14 dBFS signal,
// limited to 0 … 18 dB.
float autoMakeupDb (const CompParams& comp) noexcept;

// Feed-forward compressor with six characters (comp.style): RMS or peak detection,
// optional program-dependent release and a touch of tanh saturation after the gain.
class Compressor
{
public:
    Compressor() { computeSettings(); }

    void prepare (double rate);
    void update (const CompParams& p);

    void reset() noexcept
    {
        power = 0.0f;
        gainReductionDb = 0.0f;
    }

    float processSample (float x) noexcept
    {
        if (! settings.enabled)
        {
            gainReductionDb = 0.0f;
            return x;
        }

        // Below the knee the curve leaves the level as it is: no logarithm needed there.
        float target = 0.0f;
        if (rmsDetector)
        {
            power = (1.0f - rmsCoeff) * x * x + rmsCoeff * power;
            if (! kneeStart.surelyBelow (power))
                target = gainChangeDb (power > 1e-12f ? 10.0f * std::log10 (power) + 3.0f : -120.0f);
        }
        else if (! kneeStart.surelyBelow (std::abs (x)))
        {
            target = gainChangeDb (amplitudeToDb (std::abs (x)));
        }

        float k = attackCoeff;
        if (! (gainReductionDb > target))
        {
            k = releaseCoeff;
            if (programRelease)
                k += std::min (std::max (-gainReductionDb / 10.0f, 0.0f), 1.0f) * (slowReleaseCoeff - releaseCoeff);
        }
        gainReductionDb = (1.0f - k) * target + k * gainReductionDb;

        float y = x * gainOf (gainReductionDb) * makeupGain;
        if (drive > 0.0f)
        {
            const float q = 2.0f * drive;
            y = y + q * (std::tanh ((1.0f + q) * y) / (1.0f + q) - y);
        }
        return y;
    }

    void process (float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            samples[i] = processSample (samples[i]);
    }

    // Current gain change in dB (0 or negative), smoothed.
    float getGainReductionDb() const noexcept { return gainReductionDb; }

    // What the style made of the settings.
    float getAttackCoeff() const noexcept { return attackCoeff; }
    float getReleaseCoeff() const noexcept { return releaseCoeff; }
    float getSlowReleaseCoeff() const noexcept { return slowReleaseCoeff; }
    float getDrive() const noexcept { return drive; }
    float getMakeupGain() const noexcept { return makeupGain; } // linear
    float getRmsCoeff() const noexcept { return rmsCoeff; }
    bool usesRmsDetector() const noexcept { return rmsDetector; }
    bool usesProgramRelease() const noexcept { return programRelease; }
    float getPower() const noexcept { return power; } // mean square of the RMS detector

private:
    void computeSettings();

    double sampleRate = 48000.0;
    CompParams settings;
    float power = 0.0f;
    float gainReductionDb = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    float rmsCoeff = 0.0f;
    float makeupGain = 1.0f;
    float drive = 0.0f;
    bool rmsDetector = true;
    bool programRelease = false;

    float effectiveKneeDb() const noexcept { return settings.style == CompParams::vintage ? std::max (settings.kneeDb, 10.0f) : settings.kneeDb; }

    float gainChangeDb (float level) const noexcept
    {
        return compressorCurveDb (level, settings.thresholdDb, settings.ratio, effectiveKneeDb()) - level;
    }

    LevelThreshold kneeStart;
    DbToGainCache gainOf;
};

} // namespace tvp
