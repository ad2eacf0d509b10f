/*
 * Reduces background noise sample by sample in two stages: an RNNoise path that works on whole
 * network frames at 48 kHz only, and a Wiener-style spectral filter on half-overlapping
 * square-root-Hann FFT frames. processSample sends each sample through the neural path when that
 * engine is chosen and available, and adds the spectral filter after it only at the strong level.
 * In every other case the spectral filter runs alone, and level off passes audio untouched. Both
 * paths buffer input and return output computed from earlier frames; getLatencySamples reports
 * that delay. Buffers are sized only in prepare, so it must run before processing, and the noise
 * estimate either tracks itself or is seeded by learnNoiseProfile or setNoiseProfile.
 */
#include "engine/dsp/NoiseSuppressor.h"

#include <rnnoise.h>

#include <algorithm>
#include <cmath>

namespace tvp
{

namespace
{

constexpr double pi = 3.14159265358979323846;
// Lowest value any noise-estimate bin may take, also applied to learned and supplied profiles.
constexpr float minPower = 1.0e-12f;
// RNNoise works on samples in 16-bit integer scale, so frames are multiplied by this on the way in
// and divided by it on the way out.
constexpr float rnnoiseScale = 32767.0f;

// Non-finite or denormal-range values become 0.
inline float sanitise (float v) noexcept
{
    return (std::isfinite (v) && std::fabs (v) >= 1.0e-20f) ? v : 0.0f;
}

// 10^bels: the level table below is written in bels.
inline float belsToGain (double bels) noexcept { return static_cast<float> (std::pow (10.0, bels)); }

// Energy ratio in dB, floored at -120 dB.
inline float ratioDb (double numerator, double denominator) noexcept
{
    return static_cast<float> (10.0 * std::log10 (std::max (numerator / denominator, 1.0e-12)));
}

// Smallest power of two from 256 to 65536 that is at least trunc(rate × 0.0105), about 10.5 ms of
// audio: 48000 Hz gives 504 and so 512, 16000 Hz gives 168 and so 256.
int fftSizeForRate (double rate) noexcept
{
    const double wanted = std::trunc (rate * 0.0105);
    int n = 256;
    while (n < wanted && n < 65536)
        n *= 2;
    return n;
}

} // namespace

// A frame with voice probability above 0.7 gives full gain and loads a hold of 20 frames. Each
// later frame counts the hold down and stays at 1 while the count is still above zero, so full
// gain lasts 19 frames after the last voiced one and the 20th drops to pauseGain.
float neuralFrameTarget (float voiceProbability, int& holdFrames, float pauseGain) noexcept
{
    if (voiceProbability > 0.7f)
    {
        holdFrames = 20;
        return 1.0f;
    }
    if (holdFrames > 0)
    {
        --holdFrames;
        return holdFrames > 0 ? 1.0f : pauseGain;
    }
    return pauseGain;
}

void NoiseSuppressor::RnnoiseDeleter::operator() (DenoiseState* state) const noexcept { rnnoise_destroy (state); }

NoiseSuppressor::NoiseSuppressor() : neuralFrame (rnnoise_process_frame)
{
    fft.init (fftSize);
    updateLevelSettings();
}

NoiseSuppressor::~NoiseSuppressor() = default;
NoiseSuppressor::NoiseSuppressor (NoiseSuppressor&&) noexcept = default;
NoiseSuppressor& NoiseSuppressor::operator= (NoiseSuppressor&&) noexcept = default;

// RNNoise runs only at 48 kHz (within 1 Hz); its state is created once and kept across later
// prepares, and if creation fails the neural engine falls back to the spectral filter.
void NoiseSuppressor::prepare (double rate)
{
    sampleRate = rate;
    rnnoiseAvailable = std::fabs (rate - 48000.0) < 1.0;
    if (rnnoiseAvailable && rnnoise == nullptr)
        rnnoise.reset (rnnoise_create (nullptr));
    rnnoiseAvailable = rnnoiseAvailable && rnnoise != nullptr;

    for (auto* buffer : { &nnInput, &nnScaled, &nnDenoised, &nnOutput })
        buffer->assign (neuralFrameSize, 0.0f);
    // Dry input held back by the model's lag in frames, so the dry mix and the energy measure line
    // up with the denoised output.
    nnDry.assign (neuralModelDelayFrames * neuralFrameSize, 0.0f);

    fftSize = fftSizeForRate (rate);
    hop = fftSize / 2;
    bins = fftSize / 2 + 1;
    fft.init (fftSize);
    window.resize (fftSize);
    // Square root of a periodic Hann window, applied before the forward and after the inverse
    // transform; their product is a full Hann, whose copies at half overlap sum to one, so unity
    // gains give back the input.
    for (int i = 0; i < fftSize; ++i)
        window[i] = static_cast<float> (std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize)));

    inputFifo.assign (fftSize, 0.0f);
    overlapAdd.assign (fftSize, 0.0f);
    outputBlock.assign (hop, 0.0f);
    spectrum.assign (fftSize, {});
    noiseEstimate.assign (bins, 1.0e-9f);
    smoothedPower.assign (bins, 0.0f);
    previousClean.assign (bins, 0.0f);
    gains.assign (bins, 1.0f);

    // Per-frame growth factor that lets the noise estimate rise by at most 10^0.15 in power, 1.5
    // dB, per second; at 48 kHz with hop 256 that spreads over 187.5 frames.
    noiseRise = static_cast<float> (std::pow (10.0, 0.15 / (rate / hop)));
    noiseValid = false;

    // Runs after rnnoiseAvailable is settled, because the strong level picks gentler spectral
    // settings when RNNoise runs in front.
    updateLevelSettings();
    reset();
}

// Unchanged level and engine leave everything running; any change restarts the signal state so
// buffered audio from the old path is not played.
void NoiseSuppressor::update (const NoiseParams& p) noexcept
{
    if (p.level == level && p.engine == engine)
        return;
    level = p.level;
    engine = p.engine;
    updateLevelSettings();
    reset();
}

// dryGain mixes dry input into the neural output, pauseGain is the neural output's gain in pauses,
// gainFloor is the lowest spectral gain and overSubtraction scales the noise estimate. Light, for
// example, mixes dry at 10^-0.7 (-7 dB) and floors gains at the same value, while strong mutes
// pauses.
void NoiseSuppressor::updateLevelSettings() noexcept
{
    switch (level)
    {
        case NoiseParams::off:
            dryGain = 0.0f;
            pauseGain = 1.0f;
            gainFloor = 1.0f;
            overSubtraction = 1.0f;
            break;
        case NoiseParams::light:
            dryGain = belsToGain (-0.7);
            pauseGain = 1.0f;
            gainFloor = belsToGain (-0.7);
            overSubtraction = 1.5f;
            break;
        case NoiseParams::balanced:
            dryGain = 0.0f;
            pauseGain = belsToGain (-1.5);
            gainFloor = belsToGain (-1.3);
            overSubtraction = 2.2f;
            break;
        case NoiseParams::strong:
        {
            dryGain = 0.0f;
            pauseGain = 0.0f;
            // Behind RNNoise the spectral filter only cleans up, so it runs gentler.
            const bool afterNeural = engine == NoiseParams::neural && rnnoiseAvailable;
            gainFloor = afterNeural ? belsToGain (-1.3) : belsToGain (-2.1);
            overSubtraction = afterNeural ? 2.2f : 3.0f;
            break;
        }
        // Unknown levels set only the neural gains and keep the previous floor and
        // over-subtraction.
        default:
            dryGain = 0.0f;
            pauseGain = 1.0f;
            break;
    }
}

// The noise estimate and smoothed powers are left alone, so a learned or supplied profile survives
// a reset; frameGain starts at pauseGain, so the first neural frame ramps from the pause level.
void NoiseSuppressor::reset() noexcept
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (overlapAdd.begin(), overlapAdd.end(), 0.0f);
    std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
    std::fill (previousClean.begin(), previousClean.end(), 0.0f);
    std::fill (gains.begin(), gains.end(), 1.0f);
    fillCount = 0;
    outputPos = 0;

    std::fill (nnInput.begin(), nnInput.end(), 0.0f);
    std::fill (nnDry.begin(), nnDry.end(), 0.0f);
    std::fill (nnOutput.begin(), nnOutput.end(), 0.0f);
    nnPos = 0;
    holdFrames = 0;
    frameGain = pauseGain;

    // In place, with the built-in model: this allocates nothing (checked by the tests).
    if (rnnoise != nullptr)
        rnnoise_init (rnnoise.get(), nullptr);
}

// True once prepare has sized the noise estimate to the bin count; the profile functions do
// nothing before that.
bool NoiseSuppressor::isSized() const noexcept
{
    return noiseEstimate.size() == static_cast<std::size_t> (bins);
}

int NoiseSuppressor::getLatencySamples() const noexcept
{
    if (level == NoiseParams::off)
        return 0;
    // At strong the spectral stage runs behind the neural path and adds its fftSize.
    if (engine == NoiseParams::neural && rnnoiseAvailable)
        return neuralPathDelay + (level == NoiseParams::strong ? fftSize : 0);
    return fftSize;
}

float NoiseSuppressor::processSample (float x) noexcept
{
    if (level == NoiseParams::off)
        return x;
    if (engine == NoiseParams::neural && rnnoiseAvailable)
    {
        const float y = neuralPath (x);
        if (level != NoiseParams::strong)
            return y;
        x = y;
    }
    return spectralPath (x);
}

void NoiseSuppressor::process (float* samples, int n) noexcept
{
    if (level == NoiseParams::off)
        return;
    for (int i = 0; i < n; ++i)
        samples[i] = processSample (samples[i]);
}

// Each sample first returns the output stored in its slot by the previous frame, then its input
// takes that slot, so the path lags by a network frame on top of the model's lag. When a frame is
// full it is cleaned, scaled, run through the network and mixed with the aligned dry frame under a
// gain ramp.
float NoiseSuppressor::neuralPath (float x) noexcept
{
    const float out = nnOutput[nnPos];
    nnInput[nnPos] = x;
    if (++nnPos < neuralFrameSize)
        return out;
    nnPos = 0;

    for (int i = 0; i < neuralFrameSize; ++i)
    {
        float v = nnInput[i];
        if (std::isnan (v))
            v = 0.0f; // would poison the network's recurrent state
        // Clamping to ±1 keeps the scaled values within the 16-bit range.
        v = std::clamp (v, -1.0f, 1.0f);
        nnScaled[i] = v * rnnoiseScale;
    }

    // The return value is the frame's voice probability; the denoised samples land in nnDenoised.
    voiceProbability = neuralFrame (rnnoise.get(), nnDenoised.data(), nnScaled.data());
    if (! std::isfinite (voiceProbability))
    {
        // The network's recurrent state broke: it would never produce voice again.
        rnnoise_init (rnnoise.get(), nullptr);
        voiceProbability = 0.0f;
    }

    const float target = neuralFrameTarget (voiceProbability, holdFrames, pauseGain);
    const float g0 = frameGain;
    // RNNoise's output lags by neuralModelDelayFrames, so it is mixed with (and measured
    // against) the oldest dry frame held in nnDry.
    double dryEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < neuralFrameSize; ++i)
    {
        const float d = sanitise (nnDenoised[i] / rnnoiseScale);
        // Gain ramps linearly from the last frame's target and reaches the new one exactly at the
        // last sample: for a frame of N samples, a rise from 0 to 1 gives 1/N, 2/N, … 1.
        const float g = g0 + static_cast<float> (i + 1) * (target - g0) / static_cast<float> (neuralFrameSize);
        const float dry = nnDry[i];
        const float y = sanitise ((dry * dryGain + d) * g);
        nnOutput[i] = y;
        dryEnergy += static_cast<double> (dry) * dry;
        outEnergy += static_cast<double> (y) * y;
    }
    frameGain = target;
    // Drops the oldest dry frame and appends this input, so the front always holds the input from
    // neuralModelDelayFrames frames back.
    std::copy (nnDry.begin() + neuralFrameSize, nnDry.end(), nnDry.begin());
    std::copy (nnInput.begin(), nnInput.end(), nnDry.end() - neuralFrameSize);

    // At strong the spectral stage that follows sets reductionDb on each of its frames instead.
    if (level != NoiseParams::strong)
        reductionDb = dryEnergy > 1.0e-12 ? ratioDb (outEnergy, dryEnergy) : 0.0f;
    return out;
}

// Input fills the last hop of inputFifo while the previous frame's output block is read out; after
// hop samples a new frame is processed and both positions restart.
float NoiseSuppressor::spectralPath (float x) noexcept
{
    const float out = outputBlock[outputPos++];
    inputFifo[fftSize - hop + fillCount] = x;
    if (++fillCount == hop)
    {
        processWienerFrame();
        fillCount = 0;
        outputPos = 0;
    }
    return out;
}

void NoiseSuppressor::processWienerFrame() noexcept
{
    const int n = fftSize;
    for (int i = 0; i < n; ++i)
        spectrum[i] = { inputFifo[i] * window[i], 0.0f };
    fft.perform (spectrum.data(), false);

    for (int k = 0; k < bins; ++k)
    {
        const float power = std::norm (spectrum[k]);
        // Power smoothed over frames, 30 % new, before it updates the noise estimate.
        const float smoothed = smoothedPower[k] = 0.3f * power + 0.7f * smoothedPower[k];

        float estimate = noiseEstimate[k];
        // Falls fast and rises slowly: above the smoothed power the estimate moves 10 % towards it
        // each frame, below it grows by noiseRise. The first frame after prepare or a cleared
        // profile seeds it directly, and with smoothedPower still zero that seed is 0.3 of the
        // frame's power.
        if (noiseValid)
            estimate = estimate > smoothed ? 0.9f * estimate + 0.1f * smoothed : estimate * noiseRise;
        else
            estimate = std::max (smoothed, minPower);
        estimate = std::max (estimate, minPower);
        noiseEstimate[k] = estimate;

        // gamma is the a-posteriori SNR; the Wiener gain xi/(xi+1) is 0.5 at xi = 1 and never
        // drops below gainFloor.
        const float ne = estimate * overSubtraction;
        const float gamma = power / ne;
        const float xi = 0.02f * std::max (gamma - 1.0f, 0.0f) + 0.98f * previousClean[k] / ne; // decision-directed a-priori SNR
        gains[k] = std::max (xi / (xi + 1.0f), gainFloor);
    }
    noiseValid = true;

    // Smooth across frequency from the unsmoothed neighbours; the end bins keep theirs.
    float previous = gains[0];
    for (int k = 1; k < bins - 1; ++k)
    {
        const float current = gains[k];
        gains[k] = 0.25f * previous + 0.5f * current + 0.25f * gains[k + 1];
        previous = current;
    }

    double cleanSum = 0.0, powerSum = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const float g = gains[k];
        const float power = std::norm (spectrum[k]);
        // Clean power kept for the next frame's a-priori estimate.
        previousClean[k] = g * g * power;
        spectrum[k] *= g;
        // Bins 0 and n/2 have no mirror; every other bin writes its conjugate partner so the
        // inverse transform yields a real signal.
        if (k > 0 && k < n / 2)
            spectrum[n - k] = std::conj (spectrum[k]);
        cleanSum += static_cast<double> (g) * g * power;
        powerSum += power;
    }
    if (! std::isfinite (powerSum + cleanSum))
    {
        // An overflowed frame would poison the averages and the noise estimate for
        // good (the chain bounds its input, so this is a last resort): drop the frame.
        std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
        std::fill (previousClean.begin(), previousClean.end(), 0.0f);
        std::fill (spectrum.begin(), spectrum.end(), std::complex<float> {});
        for (auto& e : noiseEstimate)
            if (! std::isfinite (e))
                e = minPower;
    }
    // Output against input power of this frame: 0 dB means nothing removed.
    reductionDb = powerSum > 0.0 ? ratioDb (cleanSum, powerSum) : 0.0f;

    fft.perform (spectrum.data(), true);
    // The inverse is unnormalised, hence the 1/n; the synthesis window completes the Hann.
    const float scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < n; ++i)
        overlapAdd[i] += window[i] * (spectrum[i].real() * scale);

    // The first hop is now complete, holding contributions from this frame and the one before.
    for (int i = 0; i < hop; ++i)
        outputBlock[i] = sanitise (overlapAdd[i]);

    // Shift by one hop so the accumulator's tail and the fifo's newer half start the next frame.
    std::copy (overlapAdd.begin() + hop, overlapAdd.end(), overlapAdd.begin());
    std::fill (overlapAdd.end() - hop, overlapAdd.end(), 0.0f);
    std::copy (inputFifo.begin() + hop, inputFifo.end(), inputFifo.begin());
}

// Averages the power spectrum of every full frame, stepping by hop; fftSize + hop samples, for
// example, give 2 frames. Fewer than fftSize samples, a null pointer or an unprepared object leave
// the estimate as it is. The average seeds both the estimate and the smoothed power, so tracking
// continues from it, and spectrum serves as scratch since each frame rewrites it.
void NoiseSuppressor::learnNoiseProfile (const float* samples, int count)
{
    if (samples == nullptr || count < fftSize || ! isSized())
        return;

    std::vector<double> sum (bins, 0.0);
    int frames = 0;
    for (int start = 0; start + fftSize <= count; start += hop)
    {
        for (int i = 0; i < fftSize; ++i)
            spectrum[i] = { samples[start + i] * window[i], 0.0f };
        fft.perform (spectrum.data(), false);
        for (int k = 0; k < bins; ++k)
            sum[k] += std::norm (spectrum[k]);
        ++frames;
    }
    for (int k = 0; k < bins; ++k)
        noiseEstimate[k] = smoothedPower[k] = std::max (static_cast<float> (sum[k] / frames), minPower);
    noiseValid = true;
}

// A count of zero forgets the profile; any other count must equal the bin count exactly, and each
// value is floored at minPower before it seeds the estimate and smoothed power.
void NoiseSuppressor::setNoiseProfile (const float* profile, int count) noexcept
{
    if (count == 0 && isSized())
    {
        // No profile: forget the learned one, as prepare does, so that a microphone
        // without a measurement never runs on another microphone's noise.
        std::fill (noiseEstimate.begin(), noiseEstimate.end(), 1.0e-9f);
        std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
        noiseValid = false;
        return;
    }
    if (profile == nullptr || count != bins || ! isSized())
        return;
    for (int k = 0; k < bins; ++k)
        noiseEstimate[k] = smoothedPower[k] = std::max (profile[k], minPower);
    noiseValid = true;
}

} // namespace tvp
