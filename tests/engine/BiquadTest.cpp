/*
 * Checks three parts of the filter code against values worked out independently. designBiquad is
 * checked against closed-form coefficients and its clamping rules. Biquad::processSample is
 * checked against the difference equation and against sine gains measured over whole periods.
 * eqMagnitudeDb is checked against known points of each response. The sine test links processing
 * and response, since the response eqMagnitudeDb reports must match what a designed section does
 * to a signal. Decay tests feed silence into an excited section and watch its state values z1 and
 * z2 for exact zeros and denormals.
 */
#include "engine/dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace tvp;

namespace
{
constexpr double fs = 48000.0;
const double sqrt2 = std::sqrt (2.0);

// Compares the five stored coefficients; there is no a0 field because the recursion checked below
// uses a0 = 1.
void expectCoeffsNear (const BiquadCoeffs& got, const BiquadCoeffs& want, double tol = 1e-12)
{
    EXPECT_NEAR (got.b0, want.b0, tol);
    EXPECT_NEAR (got.b1, want.b1, tol);
    EXPECT_NEAR (got.b2, want.b2, tol);
    EXPECT_NEAR (got.a1, want.a1, tol);
    EXPECT_NEAR (got.a2, want.a2, tol);
}

// Enables only band 0 of a default EqParams with the given shape, so eqMagnitudeDb reports that
// single section.
EqParams oneBand (int type, float freq, float gainDb, float q)
{
    EqParams eq;
    eq.bands[0] = { true, type, freq, gainDb, q };
    return eq;
}

// Steady-state gain in dB of a section for a sine, from the RMS over whole periods.
double measuredGainDb (const BiquadCoeffs& c, double freq)
{
    Biquad bq;
    bq.setCoeffs (c);
    // One second of settling lets the start-up transient fade. The 4800-sample window is a tenth
    // of a second, which holds whole periods of any multiple of 10 Hz (100 periods at 1 kHz), so
    // the RMS carries no partial-cycle error.
    const int settle = 48000, window = 4800; // test frequencies are multiples of 10 Hz
    double sum = 0.0;
    for (int n = 0; n < settle + window; ++n)
    {
        const auto x = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * freq * n / fs));
        const double y = bq.processSample (x);
        if (n >= settle)
            sum += y * y;
    }
    const double rms = std::sqrt (sum / window);
    // A sine of peak 0.5 has RMS 0.5 / sqrt2, so rms * sqrt2 / 0.5 is the output-to-input ratio; a
    // unity section gives 1, which is 0 dB.
    return 20.0 * std::log10 (rms * sqrt2 / 0.5);
}
} // namespace

// At w0 = pi/2 (cos 0, sin 1) and Q 0.5 (alpha 1) every design reduces to short closed forms.
TEST (DesignBiquad, QuarterRateCoefficientsPerType)
{
    // Gain enters as A = 10^(gainDb / 40); 40 log10 2, about 12.04 dB, makes A exactly 2.
    const double gainA2 = 40.0 * std::log10 (2.0); // A = 2
    // p = (1 + sqrt2)^2 and m = (1 - sqrt2)^2, the values the shelf rows reduce to at A = 2.
    const double p = 3.0 + 2.0 * sqrt2, m = 3.0 - 2.0 * sqrt2;

    struct Case
    {
        int type;
        double gainDb;
        BiquadCoeffs want;
    };
    // Worked row: the A = 2 bell has numerator (1 + alpha A, 0, 1 - alpha A) = (3, 0, -1) over (1
    // + alpha / A, 0, 1 - alpha / A) = (1.5, 0, 0.5); dividing by 1.5 gives 2, 0, -2/3 and a2 =
    // 1/3. The pass, band and notch rows carry the same gain to show it has no effect on them.
    const Case cases[] = {
        { biquadBell, 0.0, { 1.0, 0.0, 0.0, 0.0, 0.0 } },
        { biquadBell, gainA2, { 2.0, 0.0, -2.0 / 3.0, 0.0, 1.0 / 3.0 } },
        { biquadLowShelf, gainA2, { 2.0, 4.0 / p, 2.0 * m / p, -2.0 / p, m / p } },
        { biquadHighShelf, gainA2, { 2.0, -4.0 / p, 2.0 * m / p, 2.0 / p, m / p } },
        { biquadHighPass, gainA2, { 0.25, -0.5, 0.25, 0.0, 0.0 } },
        { biquadLowPass, gainA2, { 0.25, 0.5, 0.25, 0.0, 0.0 } },
        { biquadBandPass, gainA2, { 0.5, 0.0, -0.5, 0.0, 0.0 } },
        { biquadNotch, gainA2, { 0.5, 0.0, 0.5, 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        expectCoeffsNear (designBiquad (c.type, fs, fs / 4.0, 0.5, c.gainDb), c.want);
    }
}

TEST (DesignBiquad, UnknownTypesArePassThrough)
{
    // Values above and below the named types, INT_MIN included, must all give the identity section
    // even with 12 dB of gain.
    for (int type : { 7, -1, 100, std::numeric_limits<int>::min() })
        EXPECT_EQ (designBiquad (type, fs, 1000.0, 1.0, 12.0), (BiquadCoeffs { 1.0, 0.0, 0.0, 0.0, 0.0 }))
            << type;
}

TEST (DesignBiquad, FlatBellHasEqualNumeratorAndDenominator)
{
    for (double f : { 20.0, 1000.0, 15000.0 })
    {
        const auto c = designBiquad (biquadBell, fs, f, 0.7, 0.0);
        // Exact equality, because at 0 dB A is 1, so numerator and denominator come from identical
        // arithmetic.
        EXPECT_EQ (c.b0, 1.0);
        EXPECT_EQ (c.b1, c.a1);
        EXPECT_EQ (c.b2, c.a2);
    }
}

TEST (DesignBiquad, ClampsFrequencyAndQ)
{
    struct Case
    {
        double freq, q, sameAsFreq, sameAsQ;
    };
    // The limits are 5 Hz to 0.49 fs (23520 Hz at 48 kHz) and a Q of at least 0.05; each row pairs
    // an input outside them with the value it must be clamped to.
    const Case cases[] = {
        { 30000.0, 1.0, 23520.0, 1.0 }, // 0.49 * fs
        { 1e9, 1.0, 23520.0, 1.0 },
        { 1.0, 1.0, 5.0, 1.0 },
        { -100.0, 1.0, 5.0, 1.0 },
        { 1000.0, 0.0, 1000.0, 0.05 },
        { 1000.0, -3.0, 1000.0, 0.05 },
    };
    // Types 0 to 6, all below the 7 that UnknownTypesArePassThrough expects to pass through.
    for (int type = 0; type <= 6; ++type)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "type " << type << " freq " << c.freq << " q " << c.q);
            // Compared exactly, because clamping before the design must make both calls work on
            // identical numbers.
            EXPECT_EQ (designBiquad (type, fs, c.freq, c.q, 6.0), designBiquad (type, fs, c.sameAsFreq, c.sameAsQ, 6.0));
        }

    // Values just inside the limits are used as given.
    EXPECT_NE (designBiquad (biquadBell, fs, 23000.0, 1.0, 6.0), designBiquad (biquadBell, fs, 23520.0, 1.0, 6.0));
    // A value one step inside each limit must differ from the limit itself, so the clamp reaches
    // no further than its bound.
    EXPECT_NE (designBiquad (biquadBell, fs, 6.0, 1.0, 6.0), designBiquad (biquadBell, fs, 5.0, 1.0, 6.0));
    EXPECT_NE (designBiquad (biquadBell, fs, 1000.0, 0.06, 6.0), designBiquad (biquadBell, fs, 1000.0, 0.05, 6.0));
}

TEST (DesignBiquad, GainOnlyAffectsBellAndShelves)
{
    for (int type = 0; type <= 6; ++type)
    {
        // Relies on the bell and both shelves being numbered no higher than biquadHighShelf, and
        // every other type above it.
        const bool usesGain = type <= biquadHighShelf;
        EXPECT_EQ (designBiquad (type, fs, 1000.0, 1.0, 6.0) != designBiquad (type, fs, 1000.0, 1.0, -3.0), usesGain)
            << type;
    }
}

// The response printed by eqMagnitudeDb must be what the section actually does to a sine.
TEST (BiquadProcess, SineGainMatchesEqMagnitude)
{
    struct Case
    {
        int type;
        float f0, gainDb, q;
        double testFreq;
    };
    const Case cases[] = {
        { biquadBell, 1000.0f, 6.0f, 1.0f, 1000.0 },   { biquadBell, 1000.0f, 6.0f, 1.0f, 3000.0 },
        { biquadBell, 250.0f, -9.0f, 4.0f, 260.0 },    { biquadLowShelf, 200.0f, -6.0f, 0.7f, 100.0 },
        { biquadHighShelf, 5000.0f, 9.0f, 0.7f, 12000.0 }, { biquadHighPass, 80.0f, 0.0f, 0.707f, 100.0 },
        { biquadHighPass, 300.0f, 0.0f, 2.0f, 150.0 }, { biquadLowPass, 3000.0f, 0.0f, 0.707f, 6000.0 },
        { biquadBandPass, 1000.0f, 0.0f, 2.0f, 1500.0 }, { biquadBandPass, 1000.0f, 0.0f, 2.0f, 1000.0 },
        { biquadNotch, 1000.0f, 0.0f, 5.0f, 1200.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " f0 " << c.f0 << " at " << c.testFreq);
        const auto coeffs = designBiquad (c.type, fs, c.f0, c.q, c.gainDb);
        const double expected = eqMagnitudeDb (oneBand (c.type, c.f0, c.gainDb, c.q), c.testFreq, fs);
        // Within 0.02 dB both at the centre and out on the skirts, e.g. the 1 kHz bell read at 1
        // kHz and at 3 kHz.
        EXPECT_NEAR (measuredGainDb (coeffs, c.testFreq), expected, 0.02);
    }
}

TEST (BiquadProcess, DefaultSectionPassesSamplesUnchanged)
{
    Biquad bq;
    // Default coefficients are the identity, so even 3.4e38 and 1e-30 come back bit-exact and the
    // state stays zero.
    for (float x : { 0.0f, 1.0f, -0.25f, 1e-30f, 3.4e38f, -7.5f })
        EXPECT_EQ (bq.processSample (x), x);
    EXPECT_EQ (bq.z1, 0.0);
    EXPECT_EQ (bq.z2, 0.0);
}

TEST (BiquadProcess, ImpulseResponseFollowsTheRecursion)
{
    // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], computed directly.
    const BiquadCoeffs c { 0.3, -0.2, 0.1, -0.5, 0.25 };
    Biquad bq;
    bq.setCoeffs (c);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 40; ++n)
    {
        // An impulse at n = 0 and a second, negative one at n = 5 also check that the section adds
        // the two responses.
        const double x = n == 0 ? 1.0 : (n == 5 ? -0.5 : 0.0);
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // 1e-7 because the input is cast to float while the reference runs entirely in double.
        EXPECT_NEAR (bq.processSample (static_cast<float> (x)), y, 1e-7) << n;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
    }
}

namespace
{
struct DecayCase
{
    int type;
    double f0, q;
};

// Runs 4800 samples of a sine at 0.05 rad per sample (about 382 Hz at 48 kHz) through a section
// with 6 dB gain, so its state holds signal when the silence begins.
Biquad excited (const DecayCase& c)
{
    Biquad bq;
    bq.setCoeffs (designBiquad (c.type, fs, c.f0, c.q, 6.0));
    for (int n = 0; n < 4800; ++n)
        bq.processSample (static_cast<float> (std::sin (0.05 * n)));
    return bq;
}
} // namespace

TEST (BiquadProcess, SilenceFlushesStateToExactZero)
{
    const DecayCase cases[] = {
        { biquadLowPass, 40.0, 0.707 },    { biquadHighPass, 80.0, 0.707 }, { biquadBell, 1000.0, 1.0 },
        { biquadLowShelf, 200.0, 0.7 },    { biquadNotch, 1000.0, 5.0 },    { biquadBandPass, 1000.0, 2.0 },
        { biquadHighShelf, 6000.0, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " f0 " << c.f0);
        auto bq = excited (c);
        // A zero state here would let the flush checks below pass without testing anything.
        ASSERT_NE (bq.z1, 0.0);
        // Up to one second of silence, stopping as soon as both state values are exactly zero.
        for (int n = 0; n < 48000 && (bq.z1 != 0.0 || bq.z2 != 0.0); ++n)
            bq.processSample (0.0f);
        EXPECT_EQ (bq.z1, 0.0);
        EXPECT_EQ (bq.z2, 0.0);
        // Once the state is zero, a silent input must give an exact zero output.
        EXPECT_EQ (bq.processSample (0.0f), 0.0f);
    }
}

// Very slow low-frequency sections may settle into a tiny cycle around 1e-23 instead of
// reaching zero; what matters is that neither state nor output ever turn denormal.
TEST (BiquadProcess, SilentStateNeverTurnsDenormal)
{
    // Low corner frequencies and high Q put the poles close to the unit circle, so these sections
    // decay slowly.
    const DecayCase cases[] = {
        { biquadHighPass, 20.0, 0.5 }, { biquadNotch, 60.0, 30.0 }, { biquadBell, 200.0, 8.0 }, { biquadLowPass, 40.0, 0.707 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " f0 " << c.f0);
        auto bq = excited (c);
        int bad = 0;
        for (int n = 0; n < 10 * 48000; ++n)
        {
            const float y = bq.processSample (0.0f);
            bad += std::fpclassify (y) == FP_SUBNORMAL;
            // 1e-25 is far above the smallest normal double, so each state value must be exactly
            // zero or well clear of the denormal range; a slow decay through that range is counted
            // here.
            bad += bq.z1 != 0.0 && std::abs (bq.z1) < 1e-25;
            bad += bq.z2 != 0.0 && std::abs (bq.z2) < 1e-25;
        }
        EXPECT_EQ (bad, 0);
        // Whatever cycle the state settles into stays below 1e-20.
        EXPECT_LT (std::abs (bq.z1), 1e-20);
    }
}

TEST (BiquadProcess, SetCoeffsKeepsStateAndResetClearsIt)
{
    Biquad bq;
    bq.setCoeffs (designBiquad (biquadLowPass, fs, 500.0, 0.7, 0.0));
    bq.processSample (1.0f);
    const double z1 = bq.z1, z2 = bq.z2;
    ASSERT_NE (z1, 0.0);
    // Swapping coefficients mid-stream keeps z1 and z2, so the next sample continues from the old
    // history; only reset() clears it.
    bq.setCoeffs (designBiquad (biquadHighPass, fs, 500.0, 0.7, 0.0));
    EXPECT_EQ (bq.z1, z1);
    EXPECT_EQ (bq.z2, z2);
    bq.reset();
    EXPECT_EQ (bq.z1, 0.0);
    EXPECT_EQ (bq.z2, 0.0);
}

TEST (EqMagnitude, KnownResponses)
{
    struct Case
    {
        const char* what;
        int type;
        float f0, gainDb, q;
        double atFreq, sampleRate, want, tol;
    };
    // The Butterworth corners expect 10 log10(0.5) = -3.0103 dB; rows far from a corner get 0.01
    // dB of slack for the skirt that remains there.
    const Case cases[] = {
        { "bell +6 dB at its centre", biquadBell, 1000.0f, 6.0f, 1.0f, 1000.0, 48000.0, 6.0, 1e-9 },
        { "bell -12 dB at its centre, 44.1 kHz", biquadBell, 3000.0f, -12.0f, 2.0f, 3000.0, 44100.0, -12.0, 1e-9 },
        { "bell far from its centre", biquadBell, 1000.0f, 6.0f, 4.0f, 20.0, 48000.0, 0.0, 0.01 },
        { "low shelf at its corner is half the gain", biquadLowShelf, 300.0f, 8.0f, 0.707f, 300.0, 48000.0, 4.0, 1e-9 },
        { "low shelf far below", biquadLowShelf, 300.0f, 8.0f, 0.707f, 5.0, 48000.0, 8.0, 0.01 },
        { "low shelf far above", biquadLowShelf, 300.0f, 8.0f, 0.707f, 20000.0, 48000.0, 0.0, 0.01 },
        { "high shelf at its corner is half the gain", biquadHighShelf, 6000.0f, -6.0f, 0.707f, 6000.0, 48000.0, -3.0, 1e-9 },
        { "high shelf near Nyquist", biquadHighShelf, 2000.0f, -6.0f, 0.707f, 23900.0, 48000.0, -6.0, 0.02 },
        { "high-pass corner, Butterworth Q", biquadHighPass, 100.0f, 0.0f, 0.70710678f, 100.0, 48000.0, -3.0103, 1e-3 },
        { "low-pass corner, Butterworth Q", biquadLowPass, 5000.0f, 0.0f, 0.70710678f, 5000.0, 48000.0, -3.0103, 1e-3 },
        { "high-pass passband", biquadHighPass, 100.0f, 0.0f, 0.707f, 10000.0, 48000.0, 0.0, 0.01 },
        { "band-pass centre is 0 dB", biquadBandPass, 2500.0f, 0.0f, 3.0f, 2500.0, 48000.0, 0.0, 1e-9 },
        { "notch passband", biquadNotch, 50.0f, 0.0f, 10.0f, 1000.0, 48000.0, 0.0, 0.01 },
        { "clamped above 0.49 fs", biquadBell, 30000.0f, 6.0f, 1.0f, 23520.0, 48000.0, 6.0, 1e-9 },
        { "clamped below 5 Hz", biquadBell, 1.0f, 6.0f, 1.0f, 5.0, 48000.0, 6.0, 1e-9 },
        { "unknown type is flat", 9, 1000.0f, 6.0f, 1.0f, 1000.0, 48000.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (eqMagnitudeDb (oneBand (c.type, c.f0, c.gainDb, c.q), c.atFreq, c.sampleRate), c.want, c.tol)
            << c.what;
}

TEST (EqMagnitude, NotchIsDeepAtItsCentre)
{
    // Checked at three rates and three centres; the 0 dB gain passed in plays no part for a notch.
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (float f0 : { 50.0f, 1000.0f, 8000.0f })
            EXPECT_LT (eqMagnitudeDb (oneBand (biquadNotch, f0, 0.0f, 10.0f), f0, sr), -100.0) << f0 << " @ " << sr;
}

TEST (EqMagnitude, FlatBellIsZeroEverywhere)
{
    const auto eq = oneBand (biquadBell, 1000.0f, 0.0f, 2.0f);
    for (double f : { 0.0, 5.0, 100.0, 1000.0, 12000.0, 24000.0 })
        EXPECT_NEAR (eqMagnitudeDb (eq, f, fs), 0.0, 1e-12) << f;
}

TEST (EqMagnitude, SumsEnabledBandsOnly)
{
    EqParams eq;
    eq.bands[0] = { true, biquadBell, 200.0f, 4.0f, 1.0f };
    eq.bands[3] = { false, biquadBell, 1000.0f, 12.0f, 1.0f }; // disabled: ignored
    eq.bands[9] = { true, biquadHighShelf, 8000.0f, -5.0f, 0.7f };

    for (double f : { 50.0, 200.0, 1000.0, 8000.0, 16000.0 })
    {
        // Cascaded sections multiply, so their dB magnitudes add; the sum of the two single-band
        // responses must match to 1e-12.
        const double want = eqMagnitudeDb (oneBand (biquadBell, 200.0f, 4.0f, 1.0f), f, fs)
                            + eqMagnitudeDb (oneBand (biquadHighShelf, 8000.0f, -5.0f, 0.7f), f, fs);
        EXPECT_NEAR (eqMagnitudeDb (eq, f, fs), want, 1e-12) << f;
    }
}

TEST (EqMagnitude, DisabledSectionOrNoBandsIsZero)
{
    EqParams eq;
    for (auto& b : eq.bands)
        b = { true, biquadBell, 1000.0f, 12.0f, 1.0f };
    // The section switch overrides every band, even with all of them at +12 dB.
    eq.enabled = false;
    EXPECT_EQ (eqMagnitudeDb (eq, 1000.0, fs), 0.0);

    // A default-constructed EqParams must read flat as well.
    const EqParams allOff;
    for (double f : { 20.0, 1000.0, 20000.0 })
        EXPECT_EQ (eqMagnitudeDb (allOff, f, fs), 0.0);
}

TEST (EqMagnitude, ZeroOfTheResponseIsFloored)
{
    // A low-pass has an exact zero at Nyquist: the floor keeps the result finite.
    const double db = eqMagnitudeDb (oneBand (biquadLowPass, 1000.0f, 0.0f, 0.7f), 24000.0, fs);
    // The result must stay finite and land in a floor between -240 and -200 dB, instead of minus
    // infinity from log10(0).
    EXPECT_TRUE (std::isfinite (db));
    EXPECT_GE (db, -240.0);
    EXPECT_LT (db, -200.0);
}
