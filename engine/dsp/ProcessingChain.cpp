/*
 * Runs one mono signal through the voice chain in place: sanitising guard, input gain with input
 * metering, high-pass, hum filter, noise suppressor, then a gate feeding a leveler that a voice
 * detector steers, then EQ, de-esser, compressor, enhancer, output gain, and a limiter (if
 * enabled) measured on the way out. prepare gives every stage the rate and re-applies the stored
 * parameters with both gains snapped, so parameters set before prepare take full effect at once.
 * After each block, peaks, RMS, clip counts and stage readings go to the atomic meters. A
 * non-finite output resets every stage.
 */
#include "ProcessingChain.h"

#include "engine/dsp/StageMath.h"
#include "engine/params/ParamRanges.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tvp
{

namespace
{
    // Raises the slot only if value exceeds what it holds; a failed compare_exchange_weak reloads
    // seen, so the loop ends once the slot is at least value. A NaN value never compares greater
    // and is never stored.
    void atomicMax (std::atomic<float>& slot, float value) noexcept
    {
        float seen = slot.load (std::memory_order_relaxed);
        while (value > seen && ! slot.compare_exchange_weak (seen, value, std::memory_order_relaxed))
        {
        }
    }

    // The ramp is 30 ms in whole samples, never below one: at 48000 Hz, trunc(1440.0) gives 1440
    // samples.
    int rampLength (double rate) { return std::max (1, (int) std::trunc (rate * 30.0 * 0.001)); }
}

void GainRamp::moveTo (float newTarget) noexcept
{
    const float diff = newTarget - target;
    if (! (std::abs (diff) < 1e-9f)) // a NaN difference counts as a change
    {
        // The ramp starts from the current gain, not the old target, so a change mid-ramp
        // continues without a jump: current 0.5, new target 1.0 and length 1440 give a step of
        // about 0.000347.
        target = newTarget;
        remaining = length;
        step = (newTarget - current) / (float) length;
    }
}

ProcessingChain::ProcessingChain() = default;

void ProcessingChain::prepare (double rate, int /*maximumBlockSize: any block length works*/)
{
    sampleRate = rate;
    guard.prepare (rate);
    inputGain.length = outputGain.length = rampLength (rate);
    inputGain.snap();
    outputGain.snap();

    highPass.prepare (rate);
    hum.prepare (rate);

    noise.prepare (rate);
    voice.prepare (rate);
    gate.prepare (rate);
    leveler.prepare (rate);
    eq.prepare (rate);

    deEsser.prepare (rate);
    comp.prepare (rate);
    enhancer.prepare (rate);
    limiter.prepare (rate);

    // With firstParams set, the re-applied copy snaps both gains to their targets instead of
    // ramping from the previous ones.
    firstParams = true;
    const ChainParams own = params;
    setParams (own);
}

void ProcessingChain::setParams (const ChainParams& p)
{
    params = p;

    const float inTarget = p.input.mute ? 0.0f : dbToGain (clampOrLow (p.input.gainDb, ranges::input::gainDb));
    const float outTarget = dbToGain (clampOrLow (p.output.gainDb, ranges::output::gainDb));
    if (firstParams)
    {
        inputGain.target = inTarget;
        outputGain.target = outTarget;
        inputGain.snap();
        outputGain.snap();
        firstParams = false;
    }
    else
    {
        inputGain.moveTo (inTarget);
        outputGain.moveTo (outTarget);
    }

    highPass.update (p.highPass);
    hum.update (p.hum);
    noise.update (p.noise);
    gate.update (p.gate);
    leveler.update (p.leveler);
    eq.update (p.eq);
    deEsser.update (p.deEsser);
    comp.update (p.comp);
    enhancer.update (p.enhancer);
    limiter.update (p.limiter);
}

void ProcessingChain::process (float* samples, int n) noexcept
{
    // The measuring loops add onto these fields, so they must start each block at zero.
    inPeak = outPeak = 0.0f;
    inSum = outSum = 0.0;
    clips = 0;

    // Stage by stage over the block: every stage's loop is short enough for the
    // processor to work on several samples at once, and the per-sample results are
    // those of running the stages sample by sample. The first and the last stage run
    // together with the level measurements, whose sums fill the time their filters
    // wait for their own previous results.
    guard.process (samples, n);
    measureInput (samples, n, [] (float x) noexcept { return x; });
    processStages (samples, n);
    // The limiter runs inside the output measuring loop only when enabled; otherwise that loop
    // passes samples through unchanged.
    if (params.limiter.enabled)
        measureOutput (samples, n, [this] (float x) noexcept { return limiter.processSample (x); });
    else
        measureOutput (samples, n, [] (float x) noexcept { return x; });

    // Peaks are merged with atomicMax, so a reader that exchanges a peak with 0 sees the largest
    // peak of every block since its last read.
    atomicMax (meters.inputPeak, inPeak);
    atomicMax (meters.outputPeak, outPeak);
    // Guards the division: for an empty block, the RMS meters keep their previous values.
    if (n > 0)
    {
        meters.inputRms.store ((float) std::sqrt (inSum / n), std::memory_order_relaxed);
        meters.outputRms.store ((float) std::sqrt (outSum / n), std::memory_order_relaxed);
    }
    publishMeters();
    if (clips != 0)
        meters.clipCount.fetch_add (clips, std::memory_order_relaxed);

    // The input is bounded, so no stage should ever get here; if one does, its state
    // would keep the chain silent: start every stage afresh.
    if (stageBroken)
        reset();
}

void ProcessingChain::processStages (float* samples, int n) noexcept
{
    highPass.process (samples, n);
    hum.process (samples, n);
    noise.process (samples, n);
    // The voice detector watches the gate's input and steers the leveler behind it.
    for (int i = 0; i < n; ++i)
    {
        voice.processSample (samples[i]);
        samples[i] = leveler.processSample (gate.processSample (samples[i]), voice.voice);
    }
    eq.process (samples, n);
    deEsser.process (samples, n);
    comp.process (samples, n);
    enhancer.process (samples, n);
    outputGain.apply (samples, n);
}

void ProcessingChain::publishMeters() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    meters.gateGainDb.store (amplitudeToDb (gate.getGain()), relaxed);
    meters.gateLevelDb.store (gate.getLevelDb(), relaxed);
    meters.gateOpen.store (! params.gate.enabled || gate.isOpen(), relaxed);
    meters.gateThresholdDb.store (params.gate.thresholdDb, relaxed);
    meters.deEsserReductionDb.store (deEsser.getReductionDb(), relaxed);
    meters.compReductionDb.store (-comp.getGainReductionDb(), relaxed);
    meters.limiterGainDb.store (amplitudeToDb (limiter.getGain()), relaxed);
    meters.levelerGainDb.store (leveler.getGainDb(), relaxed);
    // The noise floor is converted as a power (10·log10). The 1e-12 clamp limits the reading to
    // -120 dB and keeps log10 away from zero.
    meters.noiseFloorDb.store (10.0f * std::log10 (std::max (voice.noiseFloor, 1e-12f)), relaxed);
    // Reports no reduction while suppression is off, whatever the suppressor last computed.
    meters.noiseReductionDb.store (params.noise.level != NoiseParams::off ? noise.reductionDb : 0.0f, relaxed);
    meters.voiceActive.store (voice.voice, relaxed);
    meters.limiterClipCount.store (limiter.getClipCount(), relaxed);
}

void ProcessingChain::reset() noexcept
{
    guard.reset();
    stageBroken = false;
    highPass.reset();
    hum.reset();
    noise.reset();
    gate.reset();
    leveler.reset();
    eq.reset();
    deEsser.reset();
    comp.reset();
    enhancer.reset();
    limiter.reset();
}

int ProcessingChain::getLatencySamples() const
{
    // Sums the noise suppressor's delay, the gate's delay and, only when the limiter is on, its
    // lookahead less one.
    int latency = noise.getLatencySamples();
    latency += gate.getDelaySamples();
    if (params.limiter.enabled)
        latency += limiter.getLookahead() - 1;
    return latency;
}

std::vector<float> renderOffline (const ChainParams& params, const std::vector<float>& input,
                                  double sampleRate, const std::vector<float>* noiseProfile)
{
    if (input.empty())
        return {};

    auto chain = std::make_unique<ProcessingChain>();
    // Parameters set before prepare are what prepare re-applies, so the gains start snapped at
    // their targets.
    chain->setParams (params);
    chain->prepare (sampleRate, 512);
    if (noiseProfile != nullptr)
        chain->setNoiseProfile (noiseProfile->data(), (int) noiseProfile->size());

    // The input is padded with latency zeros and the first latency output samples are dropped.
    // With latency 960 and 48000 input samples, work holds 48960 samples in 512-sample blocks (the
    // last holds 320), and the result spans 960 to 48960.
    const auto latency = (size_t) chain->getLatencySamples();
    std::vector<float> work (input.size() + latency, 0.0f);
    std::copy (input.begin(), input.end(), work.begin());

    for (size_t pos = 0; pos < work.size(); pos += 512)
        chain->process (work.data() + pos, (int) std::min<size_t> (512, work.size() - pos));

    return { work.begin() + (std::ptrdiff_t) latency, work.begin() + (std::ptrdiff_t) (latency + input.size()) };
}

} // namespace tvp
