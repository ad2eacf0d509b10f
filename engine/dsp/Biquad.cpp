/*
 * Designs normalised second-order filter coefficients from a type, frequency, Q and gain, and
 * predicts an equaliser's summed response at one frequency. designBiquad fills the six raw
 * coefficients for the chosen type and divides five of them by a0. eqMagnitudeDb designs each
 * enabled band through designBiquad, so the prediction matches the sections the chain runs, and
 * then evaluates each band's transfer function on the unit circle.
 */
#include "engine/dsp/Biquad.h"

#include <algorithm>
#include <numbers>

namespace tvp
{

BiquadCoeffs designBiquad (int type, double sampleRate, double freq, double q, double gainDb)
{
    // A is the square root of the linear gain, since gainDb / 40 is used instead of / 20: +6 dB
    // gives A ≈ 1.41, and a bell reaches A² ≈ 2 at its centre. Only the bell and the shelves use
    // it.
    const double A = std::pow (10.0, gainDb / 40.0);
    // Without this floor a q of 0 would make alpha divide by zero.
    const double Q = std::max (q, 0.05);

    // The upper limit is tested first so a tiny sample rate still yields a valid frequency.
    double f0 = freq;
    // Example: at 8000 Hz a 5000 Hz request becomes 3920 Hz. Below about 10.2 Hz sample rate, 0.49
    // × rate is under 5 Hz, and testing the upper limit first keeps f0 below Nyquist.
    if (freq > 0.49 * sampleRate)
        f0 = 0.49 * sampleRate;
    else if (freq < 5.0)
        f0 = 5.0;

    // Angular frequency in radians per sample: 1000 Hz at 48000 Hz gives about 0.131.
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double cw = std::cos (w0);
    const double sw = std::sin (w0);
    const double alpha = sw / (2.0 * Q);
    const double sqA = std::sqrt (A);

    // These values stay for an unknown type, and b0 / a0 = 1 then passes the signal unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        // At 0 dB, A = 1 makes numerator and denominator equal, which is what Biquad::isIdentity
        // detects.
        case biquadBell:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
        case biquadLowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + 2.0 * sqA * alpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - 2.0 * sqA * alpha);
            a0 = (A + 1.0) + (A - 1.0) * cw + 2.0 * sqA * alpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - 2.0 * sqA * alpha;
            break;
        case biquadHighShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + 2.0 * sqA * alpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - 2.0 * sqA * alpha);
            a0 = (A + 1.0) - (A - 1.0) * cw + 2.0 * sqA * alpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - 2.0 * sqA * alpha;
            break;
        case biquadHighPass:
            b0 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
            b2 = (1.0 + cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case biquadLowPass:
            b0 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
            b2 = (1.0 - cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case biquadBandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case biquadNotch:
            b0 = 1.0;
            b1 = -2.0 * cw;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        default:
            break;
    }

    // Dividing by a0 gives the a0 == 1 form that BiquadCoeffs assumes and does not store.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double eqMagnitudeDb (const EqParams& eq, double freq, double sampleRate)
{
    // A disabled section contributes a flat 0 dB.
    if (! eq.enabled)
        return 0.0;

    // c2 and s2 are the terms of e^(-2jw), the second delay of each section.
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    const double c1 = std::cos (w), s1 = std::sin (w);
    const double c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);

    double sum = 0.0;
    for (const auto& band : eq.bands)
    {
        if (! band.enabled)
            continue;

        const auto c = designBiquad (band.type, sampleRate, band.freq, band.q, band.gainDb);
        // e^(-jw) = cos w - j sin w
        const double nRe = c.b0 + c.b1 * c1 + c.b2 * c2;
        const double nIm = -(c.b1 * s1 + c.b2 * s2);
        // The denominator uses the implicit a0 of 1.
        const double dRe = 1.0 + c.a1 * c1 + c.a2 * c2;
        const double dIm = -(c.a1 * s1 + c.a2 * s2);
        const double n = std::hypot (nRe, nIm);
        const double d = std::hypot (dRe, dIm);
        // Cascaded sections multiply magnitudes, so their dB values add. Flooring d avoids a
        // division by zero. Flooring the ratio at 1e-12 caps a notch's exact zero at -240 dB
        // instead of minus infinity.
        sum += 20.0 * std::log10 (std::max (n / std::max (d, 1e-12), 1e-12));
    }
    return sum;
}

} // namespace tvp
