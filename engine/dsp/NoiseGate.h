#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/dsp/StageMath.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvp
{

// Mutes or lowers speech pauses. Mode 1 is a hard voice activation with a speech-band
// detector, a click filter and a look-ahead delay; any other mode is a soft downward
// expander on a full-band peak follower.
struct NoiseGate
{
    double sampleRate = 48000.0;
    GateParams settings;
    float envelope = 0.0f;  // full-band peak follower of the input
    float gain = 1.0f;      // current gain, linear
    float levelDb = -120.0f; // detector level of the last sample
    float envAttackCoeff = 0.0f;  // 0.5 ms
    float envReleaseCoeff = 0.0f; // 40 ms
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float powerCoeff = 0.0f; // 8 ms, band detector
    float power = 0.0f;      // band detector mean square
    int holdSamples = 0;
    int holdCounter = 0;
    int minOpenSamples = 0; // click filter length, mode 1 only
    int aboveCounter = 0;   // consecutive samples above the threshold, mode 1
    bool open = true;
    Biquad detectorHighPass, detectorLowPass;
    std::vector<float> delayLine; // sized in prepare: 50 ms plus 2 samples
    int writeIndex = 0;
    int delaySamples = 0; // current look-ahead, the gate's share of the chain latency

    // Default settings at 48 kHz with a pass-through detector and no delay line;
    // allocates nothing.
    NoiseGate();

    void prepare (double rate);
    void update (const GateParams& gate);
    void reset() noexcept;

    float processSample (float x) noexcept
    {
        const float mag = std::abs (x);
        const float ke = envelope < mag ? envAttackCoeff : envReleaseCoeff;
        envelope = (1.0f - ke) * mag + ke * envelope;

        if (! settings.enabled)
        {
            gain = 1.0f;
            levelDb = amplitudeToDb (envelope);
            return x;
        }

        return settings.mode == 1 ? processVoiceActivation (x) : processExpander (x);
    }

private:
    void setDetectorTimes();
    void applySettings();

    float closingLevelDb() const noexcept { return settings.thresholdDb - std::max (settings.hysteresisDb, 0.0f); }

    float processExpander (float x) noexcept
    {
        const float level = amplitudeToDb (envelope);
        levelDb = level;

        float h = 0.0f;
        if (level > settings.thresholdDb)
        {
            holdCounter = holdSamples;
            open = true;
        }
        else
        {
            const float closing = closingLevelDb();
            if (open && holdCounter > 0)
            {
                --holdCounter;
            }
            else if (! (open && level >= closing))
            {
                open = false;
                const float slope = std::max (settings.ratio, 1.0f) - 1.0f;
                h = std::max (std::min (slope * (level - closing), 0.0f), -std::abs (settings.rangeDb));
            }
        }

        const float g = std::pow (10.0f, h / 20.0f);
        const float k = g > gain ? attackCoeff : releaseCoeff;
        gain = (1.0f - k) * g + k * gain;
        return gain * x;
    }

    float processVoiceActivation (float x) noexcept
    {
        float delayed = x;
        if (delaySamples > 0)
        {
            const int length = static_cast<int> (delayLine.size());
            delayLine[static_cast<size_t> (writeIndex)] = x;
            int readIndex = writeIndex - delaySamples;
            if (readIndex < 0)
                readIndex += length;
            delayed = delayLine[static_cast<size_t> (readIndex)];
            if (++writeIndex == length)
                writeIndex = 0;
        }

        // The detector sees the undelayed signal, so it decides ahead of the output.
        const float band = detectorLowPass.processSample (detectorHighPass.processSample (x));
        power = (1.0f - powerCoeff) * band * band + powerCoeff * power;
        const float level = power > 1.0e-14f ? 10.0f * std::log10 (power) + 3.0f : -120.0f;
        levelDb = level;

        if (level > settings.thresholdDb)
        {
            // Click filter: only a run of minOpenSamples opens the gate.
            if (aboveCounter < minOpenSamples)
                ++aboveCounter;
            if (aboveCounter >= minOpenSamples)
            {
                holdCounter = holdSamples;
                open = true;
            }
        }
        else
        {
            aboveCounter = 0;
            if (open && holdCounter > 0)
                --holdCounter;
            else if (open && level < closingLevelDb())
                open = false;
        }

        float target = 1.0f;
        if (! open)
        {
            const float range = std::abs (settings.rangeDb);
            target = range >= 60.0f ? 0.0f : std::pow (10.0f, -range / 20.0f);
        }

        const float k = target > gain ? attackCoeff : releaseCoeff;
        gain = (1.0f - k) * target + k * gain;
        if (gain < 1.0e-5f)
            gain = 0.0f;
        return gain * delayed;
    }
};

} // namespace tvp
