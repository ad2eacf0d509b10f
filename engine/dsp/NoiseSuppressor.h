#pragma once

#include "engine/dsp/Fft.h"
#include "engine/params/ChainParams.h"

#include <complex>
#include <memory>
#include <vector>

struct DenoiseState; // RNNoise

namespace tvp
{

// RNNoise works on 10 ms frames at 48 kHz.
inline constexpr int neuralFrameSize = 480;

// What RNNoise returns for a frame lags that frame by two frames (its analysis window
// spans two frames; measured against the linked library by the tests). The dry signal
// that is mixed back in is held back by the same amount.
inline constexpr int neuralModelDelayFrames = 2;

// Delay of the neural path: one frame to collect plus the model's own delay.
inline constexpr int neuralPathDelay = (1 + neuralModelDelayFrames) * neuralFrameSize;

// Gain the neural path ramps to over the frame just analysed. Voice (probability above
// 0.7) holds full gain for 19 further frames; the 20th frame after the last voiced one
// ramps to the pause gain. Updates the hold counter.
float neuralFrameTarget (float voiceProbability, int& holdFrames, float pauseGain) noexcept;

// Removes steady background noise. Two engines: RNNoise (48 kHz only, neuralPathDelay
// samples of delay) and a short-time Fourier Wiener filter (FFT size N of delay) whose noise
// estimate can be seeded with a stored profile. Level 3 with RNNoise runs both.
//
// The state is public so the chain can read the engine, level and last reduction, and
// the calibration can copy out `noiseEstimate`. Buffers are sized in `prepare`;
// `processSample`, `reset`, `update` and `setNoiseProfile` never allocate and may run
// on the audio thread.
class NoiseSuppressor
{
public:
    NoiseSuppressor();
    ~NoiseSuppressor();

    // Owns the RNNoise state: movable, not copyable.
    NoiseSuppressor (NoiseSuppressor&&) noexcept;
    NoiseSuppressor& operator= (NoiseSuppressor&&) noexcept;

    // Sizes every buffer for the rate, creates the RNNoise state at 48 kHz, discards
    // the noise estimate, then applies the level settings and resets.
    void prepare (double rate);
    // Takes the level (off … strong) and the engine; a change of either recomputes
    // the level settings and resets the signal state (the noise estimate stays).
    void update (const NoiseParams& p) noexcept;

    float processSample (float x) noexcept;
    // processSample over a block in place, without a call per sample.
    void process (float* samples, int n) noexcept;

    // Clears the signal state; the noise estimate survives.
    void reset() noexcept;

    // Averages the windowed power spectrum of a noise recording into the estimate.
    // Ignored for a null pointer or fewer than `fftSize` samples. Allocates a little
    // scratch: not for the audio thread.
    void learnNoiseProfile (const float* samples, int count);
    // Takes a stored profile; ignored unless `count` equals `bins`. A count of 0
    // clears the estimate, which then starts afresh from the next frame.
    void setNoiseProfile (const float* profile, int count) noexcept;

    // Delay of the output against the input for the present level, engine and rate.
    int getLatencySamples() const noexcept;

    struct RnnoiseDeleter
    {
        void operator() (DenoiseState* state) const noexcept;
    };

    // The network's frame function: denoises 480 samples (scaled to 16 bit) into `out`
    // and returns the voice probability. RNNoise's own unless a test puts in a
    // stand-in: RNNoise's results differ between processor makers, a stand-in's need
    // not, so the rest of the neural path can be pinned bit for bit.
    using NeuralFrameFunction = float (*) (DenoiseState* state, float* out, const float* in);
    NeuralFrameFunction neuralFrame;

    double sampleRate = 48000.0;
    int level = NoiseParams::balanced;
    int fftSize = 512;
    int hop = 256;
    int bins = 257;
    Fft fft;
    std::vector<float> window;
    std::vector<float> inputFifo;
    std::vector<float> overlapAdd;
    std::vector<float> outputBlock;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> noiseEstimate;
    std::vector<float> smoothedPower;
    std::vector<float> previousClean;
    std::vector<float> gains;
    int fillCount = 0;
    int outputPos = 0;
    float gainFloor = 1.0f;
    float overSubtraction = 1.0f;
    float noiseRise = 1.0f;
    float reductionDb = 0.0f;
    bool noiseValid = false;
    int engine = NoiseParams::neural;
    std::unique_ptr<DenoiseState, RnnoiseDeleter> rnnoise;
    bool rnnoiseAvailable = false;
    std::vector<float> nnInput;
    std::vector<float> nnDry; // the last neuralModelDelayFrames input frames, oldest first
    std::vector<float> nnScaled;
    std::vector<float> nnDenoised;
    std::vector<float> nnOutput;
    int nnPos = 0;
    float voiceProbability = 0.0f;
    float dryGain = 0.0f;
    float pauseGain = 1.0f;
    float frameGain = 1.0f;
    int holdFrames = 0;

private:
    void updateLevelSettings() noexcept;
    bool isSized() const noexcept; // prepared for the present FFT size
    float neuralPath (float x) noexcept;
    float spectralPath (float x) noexcept;
    void processWienerFrame() noexcept;
};

} // namespace tvp
