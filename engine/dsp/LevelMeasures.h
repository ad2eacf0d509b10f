#pragma once

#include <vector>

namespace tvp
{

// Offline level and spectrum measures for analysing recordings. All pure; they
// allocate, so they never run on an audio thread. Levels in dB, floored as noted.
// A spectrum is one dB value per FFT bin from 0 Hz to half the sample rate;
// binHz is the bin spacing (sample rate / FFT size).

// 20 log10 of the largest magnitude, at least -120 (also for empty or silent input).
float peakDb (const std::vector<float>& samples);

// 10 log10 of the mean square (sum in double), at least -120.
float rmsDb (const std::vector<float>& samples);

// Mean power spectrum over half-overlapping periodic-Hann frames, in relative dB
// (no normalisation by size or window). The size is rounded up to a power of two N
// like every FFT plan, so the result has N/2 + 1 values: fftSize/2 + 1 only when
// fftSize is a power of two. All -160 when no complete frame fits.
std::vector<float> averageSpectrumDb (const std::vector<float>& samples, int fftSize);

// Total power (sum, not mean) of the bins max(1, lowHz/binHz) ... highHz/binHz, both
// truncated and limited to the spectrum; -160 for an empty range or below 1e-16.
double bandPowerDb (const std::vector<float>& spectrumDb, double binHz, double lowHz, double highHz);

// Median of the bin values of a band (bins as in bandPowerDb, bin 0 never used);
// the upper middle value for an even count, -200 when the band holds no bin.
float medianBandLevel (const std::vector<float>& spectrumDb, double binHz, double lowHz, double highHz);

// Every bin i >= 1 replaced by the mean power over i / r ... i * r with
// r = 2^(octaves / 2); bin 0 (and a spectrum of fewer than two bins) reads -160.
// The bin index alone defines the window, so binHz does not change the result.
std::vector<float> fractionalOctaveSmooth (const std::vector<float>& spectrumDb, double binHz, double octaves);

} // namespace tvp
