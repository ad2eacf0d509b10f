#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Tone stage after the compressor: four fixed-frequency tone filters, a high-frequency
// exciter and a soft saturation (tube: asymmetric, tape: symmetric).
class Enhancer
{
public:
    Biquad presence;        // bell 4000 Hz, Q 0.9
    Biquad warmth;          // bell 220 Hz, Q 0.8
    Biquad bass;            // low shelf 110 Hz, Q 0.7
    Biquad air;             // high shelf 11000 Hz, Q 0.7
    Biquad exciterHighPass; // 3000 Hz, feeds the exciter
    float dcIn = 0.0f;
    float dcOut = 0.0f;
    float dcCoeff = 0.0f; // 10 Hz DC blocker after the saturation

    // Default settings at 48 kHz with pass-through filters until prepare.
    Enhancer();

    // Stores the rate and designs every filter for it.
    void prepare (double rate);
    // Redesigns the filters only when a tone gain changed.
    void update (const EnhancerParams& enhancer);
    void reset() noexcept;

    const EnhancerParams& getSettings() const noexcept { return settings; }

    float processSample (float x) noexcept
    {
        // Runs even while disabled so the exciter starts without a transient.
        const float a = exciterHighPass.processSample (x);
        if (! settings.enabled)
            return x;

        if (settings.bassDb != 0.0f)
            x = bass.processSample (x);
        if (settings.warmthDb != 0.0f)
            x = warmth.processSample (x);
        if (settings.presenceDb != 0.0f)
            x = presence.processSample (x);
        if (settings.airDb != 0.0f)
            x = air.processSample (x);

        const float g = unitAmount (settings.exciter);
        if (g > 0.0f)
            x = x + std::tanh (2.5f * a) * 0.15f * g;

        const float s = unitAmount (settings.saturation);
        if (s > 0.0f)
        {
            const float o = 4.0f * s + 1.0f;
            float u;
            if (settings.satType != EnhancerParams::tube)
            {
                u = std::tanh (o * x);
            }
            else
            {
                // The bias makes the curve asymmetric (even harmonics); its offset is
                // taken out again by the DC blocker.
                const float bias = 0.15f * s;
                u = std::tanh (bias + o * x) - std::tanh (bias);
            }
            // Level-matched mix of dry and saturated signal.
            const float m = (1.0f - 0.5f * s) * x + 0.5f * s * u / o;
            const float y = dcCoeff * dcOut + (m - dcIn);
            dcIn = m;
            dcOut = y;
            return y;
        }
        return x;
    }

    // Without exciter and saturation the block is pure filtering, run with the filter
    // states in registers.
    void process (float* samples, int n) noexcept
    {
        if (settings.enabled && (unitAmount (settings.exciter) > 0.0f || unitAmount (settings.saturation) > 0.0f))
        {
            for (int i = 0; i < n; ++i)
                samples[i] = processSample (samples[i]);
            return;
        }

        BiquadRun exciterBand (exciterHighPass);
        if (! settings.enabled)
        {
            for (int i = 0; i < n; ++i)
                exciterBand (samples[i]);
            exciterBand.storeTo (exciterHighPass);
            return;
        }

        BiquadRun b (bass), w (warmth), p (presence), a (air);
        const bool useBass = settings.bassDb != 0.0f, useWarmth = settings.warmthDb != 0.0f;
        const bool usePresence = settings.presenceDb != 0.0f, useAir = settings.airDb != 0.0f;
        for (int i = 0; i < n; ++i)
        {
            float x = samples[i];
            exciterBand (x);
            if (useBass)
                x = b (x);
            if (useWarmth)
                x = w (x);
            if (usePresence)
                x = p (x);
            if (useAir)
                x = a (x);
            samples[i] = x;
        }
        exciterBand.storeTo (exciterHighPass);
        b.storeTo (bass);
        w.storeTo (warmth);
        p.storeTo (presence);
        a.storeTo (air);
    }

private:
    void design();

    double sampleRate = 48000.0;
    EnhancerParams settings;

    // Limited to 0 ... 1; NaN counts as 0.
    static float unitAmount (float v) noexcept { return v > 0.0f ? std::min (v, 1.0f) : 0.0f; }
};

} // namespace tvp
