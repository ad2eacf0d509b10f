#pragma once

#include "engine/params/ChainParams.h"

#include <cmath>
#include <cstdint>

namespace tvp
{

// Normalised second-order coefficients (a0 == 1, not stored).
struct BiquadCoeffs
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool operator== (const BiquadCoeffs&) const = default;
};

// One second-order section, transposed direct form II, all arithmetic in double.
// Default: pass-through with zero state.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    // Replaces the coefficients and keeps the state; callers decide about reset().
    void setCoeffs (const BiquadCoeffs& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    void reset() noexcept { z1 = z2 = 0.0; }

    // A section designed as a pass-through (a band at 0 dB: numerator equal to
    // denominator) whose state is zero returns a finite input exactly and keeps its
    // state zero, so skipping it changes nothing.
    bool isIdentity() const noexcept { return b0 == 1.0 && b1 == a1 && b2 == a2; }
    bool isSilent() const noexcept { return z1 == 0.0 && z2 == 0.0; }

    float processSample (float x) noexcept
    {
        const double in = x;
        const double y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        // Flush tiny state so a silent input never drives the recursion into denormals.
        z1 = flushTiny (z1);
        z2 = flushTiny (z2);
        return static_cast<float> (y);
    }

    // A block in place: exactly the results of processSample, sample by sample.
    void process (float* samples, int n) noexcept;

    static double flushTiny (double v) noexcept { return std::abs (v) < 1e-25 ? 0.0 : v; }
};

// Runs a section sample by sample inside a block loop, with its state in registers.
// The state is held unflushed meanwhile and each value is flushed where it is used: the
// sum that uses it is worked out both ways while the test runs, which takes the test off
// the recursion's critical path. Results and the state stored back are exactly those of
// Biquad::processSample.
struct BiquadRun
{
    explicit BiquadRun (const Biquad& section) noexcept : c (section), s1 (section.z1), s2 (section.z2) {}

    float operator() (float x) noexcept
    {
        const double in = x;
        const double p = c.b0 * in;
        const double y = std::abs (s1) < 1e-25 ? p + 0.0 : p + s1;
        const double q = c.b1 * in - c.a1 * y;
        s1 = std::abs (s2) < 1e-25 ? q + 0.0 : q + s2;
        s2 = c.b2 * in - c.a2 * y;
        return static_cast<float> (y);
    }

    void storeTo (Biquad& section) const noexcept
    {
        section.z1 = Biquad::flushTiny (s1);
        section.z2 = Biquad::flushTiny (s2);
    }

    const Biquad c;
    double s1, s2;
};

inline void Biquad::process (float* samples, int n) noexcept
{
    BiquadRun run (*this);
    for (int i = 0; i < n; ++i)
        samples[i] = run (samples[i]);
    run.storeTo (*this);
}

// Two sections fed the same input, side by side in the two lanes of one SIMD register:
// each lane does exactly the arithmetic of Biquad::processSample, with half the
// instructions of two sections.
class BiquadPair
{
public:
    void setCoeffs (const BiquadCoeffs& first, const BiquadCoeffs& second) noexcept
    {
        b0 = V { first.b0, second.b0 };
        b1 = V { first.b1, second.b1 };
        b2 = V { first.b2, second.b2 };
        a1 = V { first.a1, second.a1 };
        a2 = V { first.a2, second.a2 };
    }

    void reset() noexcept { z1 = z2 = V {}; }

    // Returns the first section's output in `first`, the second's in `second`.
    void processSample (float x, float& first, float& second) noexcept
    {
        const double d = x;
        const V in { d, d };
        const V y = b0 * in + z1;
        z1 = flushTiny (b1 * in - a1 * y + z2);
        z2 = flushTiny (b2 * in - a2 * y);
        first = static_cast<float> (y[0]);
        second = static_cast<float> (y[1]);
    }

    // One lane as a plain section (coefficients and state).
    Biquad section (int lane) const noexcept
    {
        return { b0[lane], b1[lane], b2[lane], a1[lane], a2[lane], z1[lane], z2[lane] };
    }

private:
    using V = double __attribute__ ((vector_size (16)));

    using Bits = std::int64_t __attribute__ ((vector_size (16)));

    // As in Biquad: |v| < 1e-25 becomes 0, NaN stays.
    static V flushTiny (V v) noexcept
    {
        const V magnitude = (V) ((Bits) v & Bits { INT64_MAX, INT64_MAX });
        return magnitude < V { 1e-25, 1e-25 } ? V {} : v;
    }

    V b0 { 1.0, 1.0 }, b1 {}, b2 {}, a1 {}, a2 {};
    V z1 {}, z2 {};
};

// Band types shared by the equaliser bands and every stage's filters.
enum BiquadType : int
{
    biquadBell = 0,
    biquadLowShelf = 1,
    biquadHighShelf = 2,
    biquadHighPass = 3,
    biquadLowPass = 4,
    biquadBandPass = 5,
    biquadNotch = 6
};

// Audio EQ Cookbook designs with alpha = sin w0 / 2Q for every type. The frequency is
// clamped to 5 Hz ... 0.49 * sampleRate, q raised to at least 0.05; unknown types
// give the pass-through section.
BiquadCoeffs designBiquad (int type, double sampleRate, double freq, double q, double gainDb);

// Summed magnitude response in dB of the enabled bands of an EQ section at freq,
// designed exactly as the chain designs them.
double eqMagnitudeDb (const EqParams& eq, double freq, double sampleRate);

} // namespace tvp
