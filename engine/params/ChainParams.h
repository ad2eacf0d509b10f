#pragma once

#include <array>
#include <type_traits>

namespace tvp
{

// Every setting of the voice chain as one plain value record. It is copied whole
// between threads (through triple buffers), so it must stay trivially copyable:
// no pointers, no heap storage, no virtual functions.

struct InputParams
{
    float gainDb = 0.0f;
    // Which input channel feeds the chain.
    static constexpr int averageOfFirstTwo = 0, firstChannel = 1, secondChannel = 2;

    int channel = averageOfFirstTwo;
    bool mute = false;

    bool operator== (const InputParams&) const = default;
};

struct HighPassFilterParams
{
    bool enabled = true;
    float freq = 80.0f;
    static constexpr int slope12dB = 1, slope24dB = 2; // per octave

    int slope = slope24dB;

    bool operator== (const HighPassFilterParams&) const = default;
};

struct HumParams
{
    bool enabled = false;
    float baseFreq = 50.0f;
    int harmonics = 4;

    bool operator== (const HumParams&) const = default;
};

struct NoiseParams
{
    static constexpr int off = 0, light = 1, balanced = 2, strong = 3;
    static constexpr int spectral = 0, neural = 1; // neural runs at 48 kHz only

    int level = balanced;
    int engine = neural;

    bool operator== (const NoiseParams&) const = default;
};

struct GateParams
{
    bool enabled = true;
    static constexpr int softExpander = 0, voiceActivation = 1;

    int mode = voiceActivation;
    float minOpenMs = 10.0f;
    float lookaheadMs = 10.0f;
    float thresholdDb = -45.0f;
    float hysteresisDb = 4.0f;
    float attackMs = 1.0f;
    float holdMs = 250.0f;
    float releaseMs = 120.0f;
    float rangeDb = 90.0f;
    float ratio = 2.5f;

    bool operator== (const GateParams&) const = default;
};

struct EqBand
{
    bool enabled = false;
    int type = 0; // a BiquadType: 0 bell, 1 low shelf, 2 high shelf, 3 high-pass, 4 low-pass, 5 band-pass, 6 notch
    float freq = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;

    bool operator== (const EqBand&) const = default;
};

struct EqParams
{
    static constexpr int numBands = 10;

    bool enabled = true;
    std::array<EqBand, numBands> bands {};

    // Plain float equality: a NaN anywhere makes the section unequal even to itself,
    // which only costs a redundant redesign of the filters.
    bool operator== (const EqParams&) const = default;
};

struct DeEsserParams
{
    bool enabled = true;
    static constexpr int frequencySelective = 0, broadband = 1;

    int mode = frequencySelective;
    float freq = 6500.0f;
    float thresholdDb = -30.0f;
    float maxReductionDb = 8.0f;

    bool operator== (const DeEsserParams&) const = default;
};

struct CompParams
{
    bool enabled = true;
    static constexpr int transparent = 0, broadcast = 1, vocal = 2, fast = 3, soft = 4, vintage = 5;

    int style = vocal;
    float thresholdDb = -22.0f;
    float ratio = 3.0f;
    float attackMs = 8.0f;
    float releaseMs = 120.0f;
    float kneeDb = 6.0f;
    float makeupDb = 3.0f;
    bool autoMakeup = false;

    bool operator== (const CompParams&) const = default;
};

struct EnhancerParams
{
    bool enabled = true;
    float presenceDb = 1.5f;
    float warmthDb = 1.0f;
    float bassDb = 0.0f;
    float airDb = 1.0f;
    float exciter = 0.0f;
    float saturation = 0.0f;
    static constexpr int tube = 0, tape = 1;

    int satType = tube;

    bool operator== (const EnhancerParams&) const = default;
};

struct LevelerParams
{
    bool enabled = false;
    float targetDb = -20.0f;
    float maxGainDb = 9.0f;

    bool operator== (const LevelerParams&) const = default;
};

struct LimiterParams
{
    bool enabled = true;
    float ceilingDb = -1.0f;
    float releaseMs = 60.0f;
    float lookaheadMs = 1.5f;

    bool operator== (const LimiterParams&) const = default;
};

struct OutputParams
{
    float gainDb = 0.0f;

    bool operator== (const OutputParams&) const = default;
};

// 0 to 100, 50 neutral. The stages never read these: applyMacros folds them into
// the other sections before parameters reach the engine.
struct MacroParams
{
    float warmth = 50.0f;
    float bass = 50.0f;
    float clarity = 50.0f;
    float presence = 50.0f;
    float compression = 50.0f;
    float noise = 50.0f;
    float naturalness = 50.0f;
    float output = 50.0f;

    bool operator== (const MacroParams&) const = default;
};

struct ChainParams
{
    InputParams input;
    HighPassFilterParams highPass;
    HumParams hum;
    NoiseParams noise;
    GateParams gate;
    EqParams eq;
    DeEsserParams deEsser;
    CompParams comp;
    EnhancerParams enhancer;
    LevelerParams leveler;
    LimiterParams limiter;
    OutputParams output;
    MacroParams macros;

    bool operator== (const ChainParams&) const = default;
};

static_assert (std::is_trivially_copyable_v<ChainParams>);
static_assert (sizeof (bool) == 1 && sizeof (int) == 4 && sizeof (float) == 4);

} // namespace tvp
