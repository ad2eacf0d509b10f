/*
 * Sets up the DeEsser's rate-dependent parts: the 1 ms attack and 60 ms release coefficients, and
 * two band-pass sections at one frequency. The first section feeds the detector; the second is the
 * band turned down.
 */
#include "engine/dsp/DeEsser.h"

#include "engine/dsp/StageMath.h"

namespace tvp
{

// The bands stay pass-through until prepare designs them for the real rate.
DeEsser::DeEsser()
    : attackCoeff (onePoleCoeffMs (1.0, 48000.0)),
      releaseCoeff (onePoleCoeffMs (60.0, 48000.0))
{
    threshold.set (settings.thresholdDb, 20.0f, 0.0f, 1.0e-6f);
}

void DeEsser::prepare (double rate)
{
    sampleRate = rate;
    attackCoeff = onePoleCoeffMs (1.0, rate);
    releaseCoeff = onePoleCoeffMs (60.0, rate);
    designBands();
    reset();
}

void DeEsser::update (const DeEsserParams& p)
{
    const bool freqChanged = ! (p.freq == settings.freq);
    settings = p;
    threshold.set (settings.thresholdDb, 20.0f, 0.0f, 1.0e-6f);
    // Only a new frequency needs new filters. Their state is cleared because it belongs to the old
    // design, while envelope and gain carry on.
    if (freqChanged)
    {
        designBands();
        bands.reset();
    }
}

void DeEsser::reset() noexcept
{
    bands.reset();
    envelope = 0.0f;
    gainDb = 0.0f;
    reductionDb = 0.0f;
}

void DeEsser::designBands()
{
    bands.setCoeffs (designBiquad (biquadBandPass, sampleRate, settings.freq, 1.4, 0.0),
                     designBiquad (biquadBandPass, sampleRate, settings.freq, 0.9, 0.0));
}

} // namespace tvp
