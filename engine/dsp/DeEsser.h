#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/dsp/StageMath.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Sibilance reducer: a band-pass detector around deEsser.freq drives a gain that
// either turns down a wider band only (mode 0) or the whole signal (mode 1).
class DeEsser
{
public:
    DeEsser();

    void prepare (double rate);
    void update (const DeEsserParams& p);
    void reset() noexcept;

    float processSample (float x) noexcept
    {
        // The filters keep running while bypassed, so switching on does not click.
        float detected, e;
        bands.processSample (x, detected, e);
        const float a = std::abs (detected);

        if (! settings.enabled)
        {
            reductionDb = 0.0f;
            return x;
        }

        // Per-sample constants: fast rise, slow fall of the detector envelope.
        envelope = envelope < a ? 0.6f * envelope + 0.4f * a : 0.9995f * envelope + 0.0005f * a;

        float target = 0.0f;
        if (! threshold.surelyBelow (envelope))
        {
            const float over = amplitudeToDb (envelope) - settings.thresholdDb;
            target = over > 0.0f ? -std::min (0.7f * over, std::abs (settings.maxReductionDb)) : 0.0f;
        }

        const float k = gainDb > target ? attackCoeff : releaseCoeff;
        gainDb = (1.0f - k) * target + k * gainDb;
        reductionDb = gainDb;

        const float g = gainOf (gainDb);
        return settings.mode == DeEsserParams::broadband ? g * x : x + (g - 1.0f) * e;
    }

    void process (float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            samples[i] = processSample (samples[i]);
    }

    // The detector band (Q 1.4) and the wider band it turns down (Q 0.9).
    Biquad detectorBand() const noexcept { return bands.section (0); }
    Biquad splitBand() const noexcept { return bands.section (1); }

    float getReductionDb() const noexcept { return reductionDb; } // 0 or negative
    float getGainDb() const noexcept { return gainDb; }
    float getEnvelope() const noexcept { return envelope; } // detector band, linear
    const DeEsserParams& getSettings() const noexcept { return settings; }

private:
    void designBands();

    double sampleRate = 48000.0;
    DeEsserParams settings;
    float envelope = 0.0f;
    float gainDb = 0.0f;
    float reductionDb = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;

    BiquadPair bands;

    LevelThreshold threshold;
    DbToGainCache gainOf;
};

} // namespace tvp
