/*
 * Tests the Enhancer voice stage. Each test builds parameters from a neutral record, applies them
 * with update before prepare, and drives the stage one sample at a time with noise or sines from
 * the shared test signals. Checks either compare filter coefficients and delay states exactly
 * against designBiquad results, or measure the settled level of a tone in dB after dropping the
 * start of the run. The later tests pin down how update, prepare and reset interact: which
 * parameter changes redesign sections, that filter memory survives a redesign, and that reset
 * returns to a freshly prepared state.
 */
#include "engine/dsp/Enhancer.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tvp;

namespace
{
using test::Noise;
using test::Sine;
using test::toneAmplitude;

constexpr double rate48 = 48000.0;

// Zeroes every tone gain and both nonlinear amounts but leaves enabled and satType at their
// defaults, so whatever a test later sees comes from the one member it sets.
EnhancerParams neutral()
{
    EnhancerParams p;
    p.presenceDb = p.warmthDb = p.bassDb = p.airDb = 0.0f;
    p.exciter = p.saturation = 0.0f;
    return p;
}

// Calls update before prepare, so the coefficients are designed from p at the given rate; the
// stage is returned by value, and later tests also copy whole Enhancers to snapshot their state.
Enhancer preparedEnhancer (const EnhancerParams& p, double rate = rate48)
{
    Enhancer e;
    e.update (p);
    e.prepare (rate);
    return e;
}

// Feeds n consecutive samples of the sine through e and returns the outputs in order; the sine is
// taken by value, so the caller's generator does not advance.
std::vector<float> run (Enhancer& e, Sine s, int n)
{
    std::vector<float> out ((size_t) n);
    for (auto& y : out)
        y = e.processSample (s.next());
    return out;
}

// Uses exact float equality, because the tests expect the Enhancer to store exactly what
// designBiquad returns for the same arguments, not just close values.
bool sameCoeffs (const Biquad& b, const BiquadCoeffs& c)
{
    return b.b0 == c.b0 && b.b1 == c.b1 && b.b2 == c.b2 && b.a1 == c.a1 && b.a2 == c.a2;
}

bool sameSection (const Biquad& a, const Biquad& b)
{
    // Compares the coefficients and both delay states, which proves that a call left a section
    // completely untouched.
    return sameCoeffs (a, { b.b0, b.b1, b.b2, b.a1, b.a2 }) && a.z1 == b.z1 && a.z2 == b.z2;
}
}

TEST (Enhancer, NeutralOrDisabledPassesTheSignalUnchanged)
{
    struct Case
    {
        const char* name;
        EnhancerParams params;
    };
    // tape shows that switching the saturation character alone adds nothing while saturation is 0;
    // disabled keeps the default gains but turns every effect up, so passing the signal through
    // shows that enabled=false bypasses them all.
    EnhancerParams tape = neutral(), disabled;
    tape.satType = 1;
    disabled.enabled = false;
    disabled.exciter = 1.0f;
    disabled.saturation = 1.0f;
    disabled.bassDb = 12.0f;
    const Case cases[] = { { "neutral", neutral() }, { "neutral tape", tape }, { "disabled", disabled } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Enhancer e = preparedEnhancer (c.params);
        Noise noise { 0.3f };
        Sine sine { rate48, 5000.0, 0.5f };
        for (int i = 0; i < 48000; ++i)
        {
            const float x = noise.next() + sine.next();
            // The check is bit-exact, so the stages may not add even rounding error; ASSERT stops
            // at the first sample that differs and reports its index.
            ASSERT_EQ (e.processSample (x), x) << i;
        }
    }
}

TEST (Enhancer, ToneFiltersAreDesignedWithLimitedGains)
{
    struct Case
    {
        const char* name;
        float EnhancerParams::*gain;
        float value;
        Biquad Enhancer::*filter;
        int type;
        double freq, q;
        double designedDb;
        double probeFreq; // where the whole stage should show the designed gain; 0: skip
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Requested gains are limited to ±12 dB before design, as designedDb shows: +20 becomes 12,
    // and -15 and NaN both become -12. The shelves get no probe here because they only reach their
    // gain far from the corner, which the next test covers.
    const Case cases[] = {
        { "presence +20 limited", &EnhancerParams::presenceDb, 20.0f, &Enhancer::presence, biquadBell, 4000.0, 0.9, 12.0, 4000.0 },
        { "presence -15 limited", &EnhancerParams::presenceDb, -15.0f, &Enhancer::presence, biquadBell, 4000.0, 0.9, -12.0, 4000.0 },
        { "presence NaN counts as -12", &EnhancerParams::presenceDb, nan, &Enhancer::presence, biquadBell, 4000.0, 0.9, -12.0, 4000.0 },
        { "warmth", &EnhancerParams::warmthDb, 6.0f, &Enhancer::warmth, biquadBell, 220.0, 0.8, 6.0, 220.0 },
        { "bass", &EnhancerParams::bassDb, -9.0f, &Enhancer::bass, biquadLowShelf, 110.0, 0.7, -9.0, 0.0 },
        { "air", &EnhancerParams::airDb, 7.5f, &Enhancer::air, biquadHighShelf, 11000.0, 0.7, 7.5, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnhancerParams p = neutral();
        p.*c.gain = c.value;
        Enhancer e = preparedEnhancer (p);
        EXPECT_TRUE (sameCoeffs (e.*c.filter, designBiquad (c.type, rate48, c.freq, c.q, c.designedDb)));
        // Every case also checks the exciter's fixed 3 kHz high-pass, which no tone gain may
        // change.
        EXPECT_TRUE (sameCoeffs (e.exciterHighPass, designBiquad (biquadHighPass, rate48, 3000.0, 0.7071, 0.0)));

        if (c.probeFreq > 0.0)
        {
            const auto out = run (e, Sine { rate48, c.probeFreq, 0.1f }, 48000);
            // Dropping the first 24000 samples (half a second at 48 kHz) lets the filter transient
            // die away before the tone level is measured against the 0.1 input amplitude.
            const std::vector<float> settled (out.begin() + 24000, out.end());
            EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (settled, c.probeFreq, rate48) / 0.1), c.designedDb, 0.05);
        }
    }
}

TEST (Enhancer, ShelvesReachTheirGainFarFromTheirCorner)
{
    struct Case
    {
        float bassDb, airDb;
        double probeFreq;
        double expectedDb;
    };
    // 15 Hz and 22 kHz lie far below the bass corner (110 Hz) and far above the air corner (11
    // kHz), so the full shelf gain shows there; the last case shows that a 9 dB bass shelf leaves
    // 4 kHz within 0.3 dB of unity.
    const Case cases[] = { { 9.0f, 0.0f, 15.0, 9.0 }, { -6.0f, 0.0f, 15.0, -6.0 }, { 0.0f, 9.0f, 22000.0, 9.0 }, { 9.0f, 0.0f, 4000.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.bassDb << " / " << c.airDb << " at " << c.probeFreq);
        EnhancerParams p = neutral();
        p.bassDb = c.bassDb;
        p.airDb = c.airDb;
        Enhancer e = preparedEnhancer (p);
        const auto out = run (e, Sine { rate48, c.probeFreq, 0.1f }, 96000);
        // The settled second holds only 15 cycles of the 15 Hz probe, so the looser 0.3 dB
        // tolerance is used.
        const std::vector<float> settled (out.begin() + 48000, out.end());
        EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (settled, c.probeFreq, rate48) / 0.1), c.expectedDb, 0.3);
    }
}

TEST (Enhancer, OnlyToneGainChangesRedesignAndNoChangeDisturbsTheFilterState)
{
    EnhancerParams p;
    p.bassDb = 3.0f;
    Enhancer e = preparedEnhancer (p);
    Noise noise { 0.5f };
    for (int i = 0; i < 1000; ++i)
        e.processSample (noise.next());

    // The snapshot is taken after 1000 noise samples, so every section holds non-zero delay state
    // to compare against.
    const Enhancer before = e;
    EnhancerParams other = p;
    other.saturation = 0.7f;
    other.satType = 1;
    other.exciter = 0.4f;
    other.enabled = false;
    // This update changes only saturation, satType, exciter and enabled, none of them a tone gain,
    // so every section, including the exciter high-pass, must keep both its coefficients and its
    // state.
    e.update (other);
    EXPECT_EQ (e.getSettings(), other);
    EXPECT_TRUE (sameSection (e.presence, before.presence));
    EXPECT_TRUE (sameSection (e.warmth, before.warmth));
    EXPECT_TRUE (sameSection (e.bass, before.bass));
    EXPECT_TRUE (sameSection (e.air, before.air));
    EXPECT_TRUE (sameSection (e.exciterHighPass, before.exciterHighPass));

    // A new gain redesigns the filters but keeps their state, so knob moves do not click.
    other.presenceDb = -4.0f;
    e.update (other);
    EXPECT_TRUE (sameCoeffs (e.presence, designBiquad (biquadBell, rate48, 4000.0, 0.9, -4.0)));
    // Presence was redesigned for -4 dB, yet its z1 and the untouched bass state match the
    // snapshot, so a redesign does not clear the delay memory.
    EXPECT_EQ (e.presence.z1, before.presence.z1);
    EXPECT_EQ (e.bass.z1, before.bass.z1);
    EXPECT_EQ (e.bass.z2, before.bass.z2);

    // An unchanged section is redesigned only by prepare, for its new rate.
    other.saturation = 0.1f;
    // A saturation-only update leaves bass designed for 48 kHz; only the prepare call below
    // recomputes it for 44.1 kHz.
    e.update (other);
    EXPECT_TRUE (sameCoeffs (e.bass, designBiquad (biquadLowShelf, rate48, 110.0, 0.7, 3.0)));
    e.prepare (44100.0);
    EXPECT_TRUE (sameCoeffs (e.bass, designBiquad (biquadLowShelf, 44100.0, 110.0, 0.7, 3.0)));
}

TEST (Enhancer, ExciterAddsHighFrequenciesOnly)
{
    struct Case
    {
        double freq;
        float exciter;
        float minAdded, maxAdded; // peak difference between output and input
    };
    // At 8 kHz the added amount scales with exciter: halving it from 1 to 0.5 moves the window
    // from 0.12–0.135 to 0.06–0.068. At 100 Hz the 3 kHz high-pass removes nearly everything,
    // leaving less than 2e-3.
    const Case cases[] = {
        { 100.0, 1.0f, 0.0f, 2.0e-3f },
        { 8000.0, 1.0f, 0.12f, 0.135f }, // about 0.15 * tanh (2.5 * 0.5)
        { 8000.0, 0.5f, 0.06f, 0.068f },
        { 8000.0, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.freq << " Hz, exciter " << c.exciter);
        EnhancerParams p = neutral();
        p.exciter = c.exciter;
        Enhancer e = preparedEnhancer (p);
        Sine sine { rate48, c.freq, 0.5f };
        float added = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = sine.next();
            const float y = e.processSample (x);
            // Skips the first 4800 samples (0.1 s), so the high-pass start-up transient does not
            // count toward the peak.
            if (i > 4800)
                added = std::max (added, std::abs (y - x));
        }
        EXPECT_GE (added, c.minAdded);
        EXPECT_LE (added, c.maxAdded);
    }
}

TEST (Enhancer, ExciterFilterKeepsRunningWhileDisabled)
{
    EnhancerParams on = neutral();
    on.exciter = 1.0f;
    EnhancerParams off = on;
    off.enabled = false;

    Enhancer always = preparedEnhancer (on);
    Enhancer switched = preparedEnhancer (off);
    Noise noise { 0.5f };
    for (int i = 0; i < 1000; ++i)
    {
        const float x = noise.next();
        always.processSample (x);
        switched.processSample (x);
    }
    // switched has processed the same 1000 samples while disabled. Matching from the very first
    // sample after it is enabled shows that its exciter high-pass state advanced exactly as in
    // always, rather than starting from stale memory.
    switched.update (on);
    for (int i = 0; i < 1000; ++i)
    {
        const float x = noise.next();
        ASSERT_EQ (switched.processSample (x), always.processSample (x)) << i;
    }
}

TEST (Enhancer, SaturationKeepsSmallSignalsAndBlocksItsOffset)
{
    // Fundamental and second harmonic of a 1 kHz sine with saturation 1, where the stage
    // mixes 0.5 x with 0.1 tanh (5 x) (tape) or its biased, asymmetric twin (tube).
    struct Case
    {
        const char* name;
        int satType;
        float amplitude;
        double levelChangeDb;       // of the fundamental, within 0.05 dB
        double secondHarmonicAbove; // dB relative to the fundamental
        double secondHarmonicBelow;
    };
    // At 0.01 amplitude tanh(5x) ≈ 5x, so 0.5x + 0.1·5x = x and tape keeps 0 dB; larger amplitudes
    // saturate tanh and the fundamental drops. Tape's second harmonic stays below -90 dB because
    // its curve is symmetric, while tube's must rise above -60 dB at small amplitude and above -40
    // dB at half scale.
    const Case cases[] = {
        { "tube, small sine keeps about its level", 0, 0.01f, -0.10, -60.0, -50.0 },
        { "tape, small sine keeps its level", 1, 0.01f, 0.0, -400.0, -90.0 },
        { "tube, half scale", 0, 0.5f, -2.68, -40.0, -30.0 },
        { "tape, half scale stays symmetric", 1, 0.5f, -2.67, -400.0, -90.0 },
        { "tape, full scale is compressed", 1, 1.0f, -4.08, -400.0, -90.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnhancerParams p = neutral();
        p.saturation = 1.0f;
        p.satType = c.satType;
        Enhancer e = preparedEnhancer (p);
        auto out = run (e, Sine { rate48, 1000.0, c.amplitude }, 48000);
        out.erase (out.begin(), out.begin() + 24000);
        const double fundamental = toneAmplitude (out, 1000.0, rate48);
        EXPECT_NEAR (20.0 * std::log10 (fundamental / c.amplitude), c.levelChangeDb, 0.05);
        // Adding 1e-20 keeps log10 finite when the second harmonic is exactly zero, which the -400
        // dB lower bound allows.
        const double second = 20.0 * std::log10 (toneAmplitude (out, 2000.0, rate48) / fundamental + 1.0e-20);
        EXPECT_GT (second, c.secondHarmonicAbove);
        EXPECT_LT (second, c.secondHarmonicBelow);
    }

    // Silence stays exact silence (the tube's bias is taken out), and a constant
    // input decays to nothing behind the DC blocker, for both characters.
    for (int type : { 0, 1 })
    {
        SCOPED_TRACE (type);
        EnhancerParams p = neutral();
        p.saturation = 1.0f;
        p.satType = type;
        Enhancer e = preparedEnhancer (p);
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (e.processSample (0.0f), 0.0f);
        float y = 1.0f;
        for (int i = 0; i < 48000; ++i)
            y = e.processSample (0.3f);
        // After a second of constant 0.3 input, the DC blocker's output must have decayed below
        // 1e-4.
        EXPECT_LT (std::abs (y), 1.0e-4f);
    }
}

TEST (Enhancer, PrepareAndResetClearTheState)
{
    EnhancerParams p;
    p.saturation = 0.5f;
    p.exciter = 0.5f;
    Enhancer e = preparedEnhancer (p);
    Noise noise { 0.8f };
    for (int i = 0; i < 500; ++i)
        e.processSample (noise.next());
    // dcOut must be non-zero before reset; otherwise the later check that reset cleared it would
    // prove nothing.
    ASSERT_NE (e.dcOut, 0.0f);

    // After reset every section must match a freshly prepared Enhancer, coefficients and state
    // alike, so reset clears the memory but keeps the design.
    e.reset();
    const Enhancer fresh = preparedEnhancer (p);
    for (auto f : { &Enhancer::presence, &Enhancer::warmth, &Enhancer::bass, &Enhancer::air, &Enhancer::exciterHighPass })
        EXPECT_TRUE (sameSection (e.*f, fresh.*f));
    EXPECT_EQ (e.dcIn, 0.0f);
    EXPECT_EQ (e.dcOut, 0.0f);

    e.prepare (44100.0);
    // 1.5 dB is the default presenceDb, which p never changed.
    EXPECT_TRUE (sameCoeffs (e.presence, designBiquad (biquadBell, 44100.0, 4000.0, 0.9, 1.5)));
    // dcCoeff is 1 - 2π·10/rate, a one-pole with a 10 Hz corner: at 44.1 kHz that is 1 -
    // 62.83/44100 ≈ 0.998575.
    EXPECT_FLOAT_EQ (e.dcCoeff, float (1.0 - 2.0 * 3.141592653589793 * 10.0 / 44100.0));
}
