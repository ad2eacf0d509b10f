/*
 * Fills the analyser's two spectra from the engine. update builds the Hann window and −120 dB
 * spectra once, then copies each scope through the same `samples` buffer in turn. analyse folds
 * each copy into its spectrum.
 */
#include "ui/SpectrumAnalyser.h"

#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

// Ties the engine's copy length to the buffers allocated here.
static_assert (AudioEngine::scopeCopyLength == SpectrumAnalyser::size);

SpectrumAnalyser::SpectrumAnalyser()
    : work (size), samples (size)
{
    fft.init (size);
}

void SpectrumAnalyser::update (AudioEngine& engine)
{
    if (window.empty())
    {
        window.resize (size);
        for (int i = 0; i < size; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / size));
        raw.assign (numBins, -120.0f);
        processed.assign (numBins, -120.0f);
    }

    const double rate = engine.getInputSampleRate();
    // A rate of zero or less falls back to 48 kHz, so bin frequencies stay finite.
    sampleRate = rate > 0.0 ? rate : 48000.0;

    engine.copyScope (samples.data(), false);
    analyse (samples, raw);
    engine.copyScope (samples.data(), true);
    analyse (samples, processed);
}

void SpectrumAnalyser::analyse (const std::vector<float>& input, std::vector<float>& spectrum) noexcept
{
    for (size_t i = 0; i < (size_t) size; ++i)
        work[i] = { input[i] * window[i], 0.0f };
    fft.perform (work.data(), false);

    // Hann window: a full-scale sine peaks at size / 4
    const size_t bins = std::min (spectrum.size(), (size_t) numBins);
    for (size_t i = 0; i < bins; ++i)
    {
        const float m = std::abs (work[i]) / 1024.0f;
        // Floored at 1e-9 (−180 dB), so log10 never sees zero.
        const float d = 20.0f * std::log10 (std::max (m, 1.0e-9f));
        float& s = spectrum[i];
        // E.g. a bin at −60 dB and a new −80 dB: −60 + (−20) × 0.25 = −65.
        s = d > s ? d : s + (d - s) * 0.25f;
    }
}

} // namespace tvp::ui
