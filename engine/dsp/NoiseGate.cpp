#include "engine/dsp/NoiseGate.h"

#include "engine/dsp/StageMath.h"

namespace tvp
{

namespace
{
// Milliseconds to whole samples; NaN and negative times count as 0, and absurd
// times are capped so the conversion to int stays defined.
int msToSamples (float ms, double rate)
{
    const double samples = (ms > 0.0f ? static_cast<double> (ms) : 0.0) * 0.001 * rate;
    return samples > 0.0 ? static_cast<int> (std::min (samples, 1.0e9)) : 0;
}

// A time in ms of at least `lowest` ms (NaN counts as `lowest`), as a coefficient.
float coeffForMs (float ms, double lowest, double rate)
{
    const double t = ms > lowest ? static_cast<double> (ms) : lowest;
    return (float) onePoleCoeff (t * 0.001, rate);
}
}

NoiseGate::NoiseGate()
{
    setDetectorTimes();
    applySettings();
}

void NoiseGate::setDetectorTimes()
{
    envAttackCoeff = (float) onePoleCoeff (0.0005, sampleRate);
    envReleaseCoeff = (float) onePoleCoeff (0.04, sampleRate);
    powerCoeff = (float) onePoleCoeff (0.008, sampleRate);
}

void NoiseGate::prepare (double rate)
{
    sampleRate = rate;
    setDetectorTimes();

    detectorHighPass.setCoeffs (designBiquad (biquadHighPass, rate, 180.0, 0.7071, 0.0));
    detectorLowPass.setCoeffs (designBiquad (biquadLowPass, rate, 3800.0, 0.7071, 0.0));

    const double lineLength = rate > 0.0 ? std::min (0.05 * rate, 1.0e8) : 0.0;
    delayLine.assign (static_cast<size_t> (lineLength) + 2, 0.0f);
    delaySamples = -1; // forces the delay to be taken
    applySettings();
    reset();
}

void NoiseGate::update (const GateParams& gate)
{
    // The chain passes its whole parameter set on every change anywhere.
    if (gate == settings)
        return;
    settings = gate;
    applySettings();
}

void NoiseGate::applySettings()
{
    const GateParams& gate = settings;
    attackCoeff = coeffForMs (gate.attackMs, ranges::gate::attackMs.lower, sampleRate);
    releaseCoeff = coeffForMs (gate.releaseMs, ranges::gate::releaseMs.lower, sampleRate);
    holdSamples = msToSamples (gate.holdMs, sampleRate);

    const float range = std::abs (gate.rangeDb);
    closedGain = range >= 60.0f ? 0.0f : dbToGain (-range);
    if (gate.mode == GateParams::voiceActivation)
    {
        openAt.set (gate.thresholdDb, 10.0f, 3.0f, 1.0e-12f);
        closeAt.set (closingLevelDb(), 10.0f, 3.0f, 1.0e-12f);
    }
    else
    {
        openAt.set (gate.thresholdDb, 20.0f, 0.0f, 1.0e-6f);
    }

    int newDelay = 0;
    if (gate.enabled && gate.mode == GateParams::voiceActivation)
    {
        minOpenSamples = msToSamples (gate.minOpenMs, sampleRate);
        const int longest = std::max (static_cast<int> (delayLine.size()) - 1, 0);
        newDelay = std::min (msToSamples (gate.lookaheadMs, sampleRate), longest);
    }
    else
    {
        minOpenSamples = 0;
    }

    // A new delay restarts the line; the gate's state survives.
    if (newDelay != delaySamples)
    {
        delaySamples = newDelay;
        std::fill (delayLine.begin(), delayLine.end(), 0.0f);
        writeIndex = 0;
    }
}

void NoiseGate::reset() noexcept
{
    const bool voiceActivation = settings.mode == GateParams::voiceActivation;
    envelope = 0.0f;
    power = 0.0f;
    gain = voiceActivation ? 0.0f : 1.0f;
    holdCounter = 0;
    aboveCounter = 0;
    open = ! voiceActivation;
    detectorHighPass.reset();
    detectorLowPass.reset();
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writeIndex = 0;
}

} // namespace tvp
