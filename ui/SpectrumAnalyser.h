#pragma once

#include "engine/dsp/Fft.h"

#include <complex>
#include <vector>

namespace tvp::ui
{

// Two smoothed dB spectra of the voice, before and after processing, each of
// 2049 bins, from the newest 4096 samples of the engine's scope rings. Every page owns
// one; both come into being at the first update.
class SpectrumAnalyser
{
public:
    static constexpr int size = 4096;

    SpectrumAnalyser();

    Fft fft;
    std::vector<std::complex<float>> work;
    std::vector<float> samples;
    std::vector<float> window;      // empty until the first update
    std::vector<float> raw;         // dB per bin; empty until the first update
    std::vector<float> processed;
    double sampleRate = 48000.0;
};

} // namespace tvp::ui
