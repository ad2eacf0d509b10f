#pragma once

#include "engine/dsp/Fft.h"

#include <complex>
#include <vector>

namespace tvp
{
class AudioEngine;
}

namespace tvp::ui
{

// Two smoothed dB spectra of the voice, before and after processing, each of
// 2049 bins, from the newest 4096 samples of the engine's scope rings. Every page owns
// one; a page that shows a spectrum updates it on its ticks. Bin i stands for
// i * sampleRate / 4096 Hz.
class SpectrumAnalyser
{
public:
    static constexpr int size = 4096;
    static constexpr int numBins = size / 2 + 1;

    SpectrumAnalyser();

    // Reads both scope rings and folds them into `raw` and `processed`. Builds the
    // window and the spectra on the first call; allocates nothing after that.
    void update (AudioEngine& engine);

    // One windowed transform of `input` (size samples) folded into `spectrum`: a bin
    // rises to a louder level at once and falls by a quarter of the difference. A
    // full-scale sine reads 0 dB. Needs the window of the first update.
    void analyse (const std::vector<float>& input, std::vector<float>& spectrum) noexcept;

    Fft fft;
    std::vector<std::complex<float>> work;
    std::vector<float> samples;
    std::vector<float> window;      // empty until the first update
    std::vector<float> raw;         // dB per bin; empty until the first update
    std::vector<float> processed;
    double sampleRate = 48000.0;
};

} // namespace tvp::ui
