#pragma once

#include "engine/dsp/Compressor.h"
#include "engine/dsp/DeEsser.h"
#include "engine/dsp/Enhancer.h"
#include "engine/dsp/FilterStages.h"
#include "engine/dsp/GarbageGuard.h"
#include "engine/dsp/Leveler.h"
#include "engine/dsp/Limiter.h"
#include "engine/dsp/NoiseGate.h"
#include "engine/dsp/NoiseSuppressor.h"
#include "engine/dsp/StageMath.h"
#include "engine/dsp/VoiceDetector.h"
#include "engine/params/ChainParams.h"

#include <atomic>
#include <limits>
#include <vector>

namespace tvp
{

// Linear gain smoother: a change ramps over a fixed length with equal steps.
struct GainRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int length = 1;
    int remaining = 0;

    float next() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    void snap() noexcept
    {
        current = target;
        remaining = 0;
    }

    void moveTo (float newTarget) noexcept;

    // Multiplies a block by the gain, step by step while it moves.
    void apply (float* samples, int n) noexcept
    {
        if (remaining == 0)
        {
            for (int i = 0; i < n; ++i)
                samples[i] *= current;
            return;
        }
        for (int i = 0; i < n; ++i)
            samples[i] *= next();
    }
};

// Published once per block for the user interface. Written by the processing
// thread, read anywhere: peaks are taken by exchange with 0, clipCount only grows.
struct ChainMeters
{
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> inputRms { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> outputRms { 0.0f };
    std::atomic<float> gateGainDb { 0.0f };
    std::atomic<float> deEsserReductionDb { 0.0f };
    std::atomic<float> compReductionDb { 0.0f };
    std::atomic<float> limiterGainDb { 0.0f };
    std::atomic<float> levelerGainDb { 0.0f };
    std::atomic<float> noiseFloorDb { -90.0f };
    std::atomic<float> noiseReductionDb { 0.0f };
    std::atomic<bool> voiceActive { false };
    std::atomic<bool> gateOpen { true };
    std::atomic<float> gateLevelDb { -120.0f };
    std::atomic<float> gateThresholdDb { -45.0f };
    std::atomic<int> clipCount { 0 };
    std::atomic<int> limiterClipCount { 0 };

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
};

// One mono voice signal through every stage, in place. Used by one thread at a
// time; other threads only read the meters.
class ProcessingChain
{
public:
    ProcessingChain();
    ProcessingChain (const ProcessingChain&) = delete;
    ProcessingChain& operator= (const ProcessingChain&) = delete;

    void prepare (double sampleRate, int maximumBlockSize);
    // Hands every stage its own section; each stage works out itself what changed.
    void setParams (const ChainParams& p);
    void process (float* samples, int n) noexcept;
    // Clears the signal state of every stage; parameters, gains, meters and the voice
    // detector stay.
    void reset() noexcept;
    int getLatencySamples() const;

    void setNoiseProfile (const float* bins, int count) { noise.setNoiseProfile (bins, count); }
    // For tests that pin the chain's output on every processor (see NoiseSuppressor).
    void setNeuralFrameFunction (NoiseSuppressor::NeuralFrameFunction f) noexcept { noise.neuralFrame = f; }

    const ChainParams& getParams() const noexcept { return params; }
    const GainRamp& getInputGain() const noexcept { return inputGain; }

    ChainMeters meters;

private:
    void processStages (float* samples, int n) noexcept;
    // Sanitises and measures the input, applies the input gain and the first stage.
    template <typename FirstStage>
    void measureInput (float* samples, int n, FirstStage&& first) noexcept
    {
        const bool ramping = inputGain.remaining != 0;
        const float g = inputGain.current;
        float peak = inPeak;
        double sum = inSum;
        int over = clips;
        for (int i = 0; i < n; ++i)
        {
            const float x = sanitise (samples[i]);
            const float ax = std::abs (x);
            peak = std::max (peak, ax);
            sum += (double) x * (double) x;
            over += ax >= 0.999f ? 1 : 0;
            samples[i] = first (x * (ramping ? inputGain.next() : g));
        }
        inPeak = peak;
        inSum = sum;
        clips = over;
    }

    // Applies the last stage, then sanitises and measures the output.
    template <typename LastStage>
    void measureOutput (float* samples, int n, LastStage&& last) noexcept
    {
        float peak = outPeak;
        double sum = outSum;
        bool broken = false;
        for (int i = 0; i < n; ++i)
        {
            const float x = last (samples[i]);
            broken |= ! (std::abs (x) <= std::numeric_limits<float>::max());
            const float y = sanitise (x);
            samples[i] = y;
            peak = std::max (peak, std::abs (y));
            sum += (double) y * (double) y;
        }
        outPeak = peak;
        outSum = sum;
        stageBroken = broken;
    }
    void publishMeters() noexcept;

    double sampleRate = 48000.0;
    ChainParams params;
    bool firstParams = true;
    GainRamp inputGain;
    GainRamp outputGain;
    HighPassFilter highPass;
    HumFilter hum;
    NoiseSuppressor noise;
    VoiceDetector voice;
    NoiseGate gate;
    Leveler leveler;
    ParametricEq eq;
    DeEsser deEsser;
    Compressor comp;
    Enhancer enhancer;
    Limiter limiter;

    GarbageGuard guard;
    bool stageBroken = false; // a stage let a non-finite value out in the last block

    // Sums of the block being processed, for the level meters.
    float inPeak = 0.0f, outPeak = 0.0f;
    double inSum = 0.0, outSum = 0.0;
    int clips = 0;
};

// Processes a whole recording through a temporary chain and returns a result of the
// same length, aligned with the input (the chain's latency is compensated).
std::vector<float> renderOffline (const ChainParams& params, const std::vector<float>& input,
                                  double sampleRate, const std::vector<float>* noiseProfile);

} // namespace tvp
