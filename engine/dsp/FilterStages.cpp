#include "engine/dsp/FilterStages.h"

#include <algorithm>

namespace tvp
{

void HighPassFilter::prepare (double rate)
{
    sampleRate = rate;
    design();
}

void HighPassFilter::update (const HighPassFilterParams& p)
{
    if (p.freq == settings.freq && p.slope == settings.slope && p.enabled == settings.enabled)
        return;
    settings = p;
    design();
}

void HighPassFilter::design()
{
    // Butterworth pole pairs: Q 0.7071 alone (2nd order), 0.5412 and 1.3066 together (4th order).
    if (settings.slope < HighPassFilterParams::slope24dB)
    {
        section1.setCoeffs (designBiquad (biquadHighPass, sampleRate, settings.freq, 0.7071, 0.0));
    }
    else
    {
        section1.setCoeffs (designBiquad (biquadHighPass, sampleRate, settings.freq, 0.5412, 0.0));
        section2.setCoeffs (designBiquad (biquadHighPass, sampleRate, settings.freq, 1.3066, 0.0));
    }
}

void HumFilter::prepare (double rate)
{
    sampleRate = rate;
    design();
}

void HumFilter::update (const HumParams& p)
{
    if (p.baseFreq == settings.baseFreq && p.harmonics == settings.harmonics && p.enabled == settings.enabled)
        return;
    settings = p;
    design();
}

void HumFilter::design()
{
    const int n = std::clamp (settings.harmonics, ranges::hum::harmonics.lower, maxHarmonics);
    activeCount = n;
    for (int d = 1; d <= n; ++d)
    {
        const float fd = (float) d * settings.baseFreq;
        if (fd >= 0.45 * sampleRate)
        {
            activeCount = d - 1;
            break;
        }
        // Q grows with the harmonic, so every notch is about baseFreq / 12 wide.
        notches[(size_t) d - 1].setCoeffs (designBiquad (biquadNotch, sampleRate, fd, 12.0 * d, 0.0));
    }
}

void ParametricEq::prepare (double rate)
{
    sampleRate = rate;
    design (settings, true);
}

void ParametricEq::design (const EqParams& p, bool all)
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const EqBand& band = p.bands[i];
        const EqBand& old = settings.bands[i];
        if (! all && band == old)
            continue;

        bands[i].setCoeffs (designBiquad (band.type, sampleRate, band.freq, band.q, band.gainDb));
        // A band switched in or changed in kind starts from silence; knob moves keep the state.
        if (band.enabled != old.enabled || band.type != old.type)
            bands[i].reset();
    }
    settings = p;
    for (size_t i = 0; i < bands.size(); ++i)
        identity[i] = bands[i].isIdentity();
    listLiveBands();
}

void ParametricEq::listLiveBands() noexcept
{
    liveCount = settlingCount = 0;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        if (! settings.bands[i].enabled || (identity[i] && bands[i].isSilent()))
            continue;
        live[(size_t) liveCount++] = (int) i;
        settlingCount += identity[i] ? 1 : 0;
    }
}

void ParametricEq::dropSettledBands() noexcept
{
    for (int j = 0; j < liveCount; ++j)
    {
        const auto i = (size_t) live[(size_t) j];
        if (identity[i] && bands[i].isSilent())
        {
            listLiveBands();
            return;
        }
    }
}

float ParametricEq::replayNonFinite (float in) noexcept
{
    // The live bands have run already; their outputs are kept. A skipped band passes a
    // finite value unchanged, and a non-finite one as well, but its state takes it in.
    float v = in;
    bool relist = false;
    for (size_t i = 0, j = 0; i < bands.size(); ++i)
    {
        if (! settings.bands[i].enabled)
            continue;
        if (j < (size_t) liveCount && live[j] == (int) i)
        {
            v = liveOut[j++];
        }
        else if (! (std::abs (v) <= 3.4028234e38f))
        {
            v = bands[i].processSample (v);
            relist = true;
        }
    }
    if (relist)
        listLiveBands();
    return v;
}

} // namespace tvp
