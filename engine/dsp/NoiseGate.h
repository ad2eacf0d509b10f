#pragma once

#include "engine/dsp/Biquad.h"
#include "engine/dsp/StageMath.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvp
{

// Mutes or lowers speech pauses. Voice activation is a hard gate with a speech-band
// detector, a click filter and a look-ahead delay; any other mode is a soft downward
// expander on a full-band peak follower.
class NoiseGate
{
public:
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
            levelFromBand = false;
            return x;
        }

        return settings.mode == GateParams::voiceActivation ? processVoiceActivation (x) : processExpander (x);
    }

    // Detector level of the last sample in dB: the band detector's in voice activation,
    // else the peak follower's. Worked out when asked, not per sample.
    float getLevelDb() const noexcept { return levelFromBand ? bandLevelDb (power) : amplitudeToDb (envelope); }

    float getGain() const noexcept { return gain; } // linear
    bool isOpen() const noexcept { return open; }
    int getDelaySamples() const noexcept { return delaySamples; } // look-ahead: the gate's latency
    float getEnvelope() const noexcept { return envelope; }
    float getPower() const noexcept { return power; }
    int getHoldSamples() const noexcept { return holdSamples; }
    int getHoldCounter() const noexcept { return holdCounter; }
    int getMinOpenSamples() const noexcept { return minOpenSamples; }
    const std::vector<float>& getDelayLine() const noexcept { return delayLine; }
    const GateParams& getSettings() const noexcept { return settings; }

private:
    void setDetectorTimes();
    void applySettings();

    double sampleRate = 48000.0;
    GateParams settings;
    float envelope = 0.0f;  // full-band peak follower of the input
    float gain = 1.0f;      // current gain, linear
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

    static float bandLevelDb (float p) noexcept { return p > 1.0e-14f ? 10.0f * std::log10 (p) + 3.0f : -120.0f; }
    static float envelopeDb (float e) noexcept { return amplitudeToDb (e); }

    bool levelFromBand = false;
    LevelThreshold openAt, closeAt; // threshold and closing level of the present mode
    float closedGain = 0.0f;        // voice activation's gain while closed
    DbToGainCache gainOf;

    float closingLevelDb() const noexcept { return settings.thresholdDb - std::max (settings.hysteresisDb, 0.0f); }

    float processExpander (float x) noexcept
    {
        levelFromBand = false;

        float h = 0.0f;
        if (openAt.isOver (envelope, settings.thresholdDb, envelopeDb))
        {
            holdCounter = holdSamples;
            open = true;
        }
        else if (open && holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            const float level = amplitudeToDb (envelope);
            const float closing = closingLevelDb();
            if (! (open && level >= closing))
            {
                open = false;
                const float slope = std::max (settings.ratio, 1.0f) - 1.0f;
                h = std::max (std::min (slope * (level - closing), 0.0f), -std::abs (settings.rangeDb));
            }
        }

        const float g = gainOf (h);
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
        levelFromBand = true;

        if (openAt.isOver (power, settings.thresholdDb, bandLevelDb))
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
            else if (open && closeAt.isUnder (power, closingLevelDb(), bandLevelDb))
                open = false;
        }

        const float target = open ? 1.0f : closedGain;

        const float k = target > gain ? attackCoeff : releaseCoeff;
        gain = (1.0f - k) * target + k * gain;
        if (gain < 1.0e-5f)
            gain = 0.0f;
        return gain * delayed;
    }
};

} // namespace tvp
