/*
 * Inclusive lower and upper bounds, one constexpr constant per parameter, grouped by stage in
 * nested namespaces such as ranges::gate::releaseMs. Float ranges cover continuous values in dB,
 * ms, Hz or plain factors, and integer ranges cover settings stored as whole numbers. In every
 * entry the lower bound is below the upper one. Being inline constexpr, each constant has one
 * definition shared by every file that includes this header.
 */
#pragma once

namespace tvp
{

// Nothing here checks the order of the two bounds, so each new entry must keep lower below upper
// itself.
struct FloatRange
{
    float lower;
    float upper;
};

// Used for modes, types, counts and switches, for example slope 1 or 2 and mode 0 or 1.
struct IntRange
{
    int lower;
    int upper;
};

// The range of every parameter, in one table: normaliseParams limits every value to
// it, and the stages limit what they are given to the same bounds.
namespace ranges
{
    namespace input
    {
        inline constexpr FloatRange gainDb { -24.0f, 36.0f };
        // Three values: 0, 1 and 2.
        inline constexpr IntRange channel { 0, 2 };
    }
    namespace highPass
    {
        inline constexpr FloatRange freq { 20.0f, 400.0f };
        inline constexpr IntRange slope { 1, 2 };
    }
    namespace hum
    {
        inline constexpr IntRange harmonics { 1, 6 };
    }
    namespace noise
    {
        inline constexpr IntRange level { 0, 3 };
        inline constexpr IntRange engine { 0, 1 };
    }
    namespace gate
    {
        inline constexpr IntRange mode { 0, 1 };
        inline constexpr FloatRange minOpenMs { 0.0f, 60.0f };
        inline constexpr FloatRange lookaheadMs { 0.0f, 30.0f };
        inline constexpr FloatRange thresholdDb { -90.0f, 0.0f };
        inline constexpr FloatRange hysteresisDb { 0.0f, 12.0f };
        inline constexpr FloatRange attackMs { 0.1f, 50.0f };
        inline constexpr FloatRange holdMs { 0.0f, 1000.0f };
        inline constexpr FloatRange releaseMs { 5.0f, 2000.0f };
        inline constexpr FloatRange rangeDb { 0.0f, 90.0f };
        inline constexpr FloatRange ratio { 1.0f, 20.0f };
    }
    namespace eq
    {
        // Seven filter types, numbered 0 to 6.
        inline constexpr IntRange type { 0, 6 };
        inline constexpr FloatRange freq { 20.0f, 20000.0f };
        inline constexpr FloatRange gainDb { -18.0f, 18.0f };
        inline constexpr FloatRange q { 0.1f, 18.0f };
    }
    namespace deEsser
    {
        inline constexpr IntRange mode { 0, 1 };
        inline constexpr FloatRange freq { 2000.0f, 12000.0f };
        inline constexpr FloatRange thresholdDb { -60.0f, 0.0f };
        inline constexpr FloatRange maxReductionDb { 0.0f, 18.0f };
    }
    namespace comp
    {
        // Six styles, numbered 0 to 5.
        inline constexpr IntRange style { 0, 5 };
        inline constexpr FloatRange thresholdDb { -60.0f, 0.0f };
        inline constexpr FloatRange ratio { 1.0f, 20.0f };
        inline constexpr FloatRange attackMs { 0.05f, 200.0f };
        inline constexpr FloatRange releaseMs { 5.0f, 2000.0f };
        inline constexpr FloatRange kneeDb { 0.0f, 24.0f };
        inline constexpr FloatRange makeupDb { -12.0f, 24.0f };
    }
    namespace enhancer
    {
        inline constexpr FloatRange toneDb { -12.0f, 12.0f }; // presence, warmth, bass, air
        inline constexpr FloatRange amount { 0.0f, 1.0f };    // exciter, saturation
        inline constexpr IntRange satType { 0, 1 };
    }
    namespace leveler
    {
        // Both bounds are negative, so the target stays between -40 and -6 and never reaches 0 dB.
        inline constexpr FloatRange targetDb { -40.0f, -6.0f };
        inline constexpr FloatRange maxGainDb { 0.0f, 18.0f };
    }
    namespace limiter
    {
        // The upper bound of 0 keeps the ceiling at or below full scale.
        inline constexpr FloatRange ceilingDb { -12.0f, 0.0f };
        inline constexpr FloatRange releaseMs { 5.0f, 1000.0f };
        inline constexpr FloatRange lookaheadMs { 0.1f, 5.0f };
    }
    namespace output
    {
        inline constexpr FloatRange gainDb { -24.0f, 24.0f };
    }
    // It sits outside the stage namespaces, so code names it ranges::macro.
    inline constexpr FloatRange macro { 0.0f, 100.0f };
} // namespace ranges

} // namespace tvp
