// Device samples into the processing chain: whatever a driver hands over (NaN,
// infinities, denormals, huge values, the random words of a buffer it never filled),
// the output stays finite, stays under the limiter's ceiling, and a second after the
// garbage the voice is back near the level it has without it.
//
// Input: byte 0 picks the setting (a factory preset, everything on, two without RNNoise), byte 1 the
// input gain and the block size, the rest (4 bytes a sample, at most 100 ms) is the
// garbage, which replaces the voice at 0.3 s.
#include "FuzzSupport.h"

#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "tests/engine/TestSignals.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace tvp;

namespace
{

constexpr double rate = 48000.0;
constexpr int garbageStart = 14400;                // 0.3 s of voice first
constexpr int maxGarbage = 4800;                   // 100 ms
constexpr int recovery = 48000;                    // judged a second after the garbage
constexpr int window = 9600;                       // over 0.2 s
constexpr int total = garbageStart + maxGarbage + recovery + window;

const std::vector<float>& voice()
{
    static const auto v = test::speechLikeSignal (rate, (double) total / rate, (double) total / rate, 0.3f, 0.002f);
    return v;
}

constexpr size_t settingCount = 15;

// The factory presets, every stage on, and two settings without RNNoise, whose output
// is bounded and takes garbage for noise: there the leveler sees a burst first.
ChainParams setting (int choice, int gainStep)
{
    const auto& presets = factoryPresets();
    ChainParams p = defaultParamsWithEq();
    const auto index = (size_t) choice % settingCount;
    if (index < presets.size())
    {
        p = presets[index].params;
    }
    else if (index == presets.size())
    {
        p.hum.enabled = true;
        p.noise.level = NoiseParams::strong;
        p.leveler.enabled = true;
        p.eq.bands[1].gainDb = 3.0f;
        p.enhancer = { true, 2.0f, 1.0f, 1.0f, 1.5f, 0.3f, 0.3f, EnhancerParams::tube };
    }
    else
    {
        p.hum.enabled = true;
        p.leveler.enabled = true;
        p.noise.engine = NoiseParams::spectral;
        if (index > presets.size() + 1)
            p.noise.level = NoiseParams::off;
    }
    p.input.gainDb = (float) (gainStep % 4) * 4.0f - 4.0f; // -4 … +8 dB
    normaliseParams (p);
    return p;
}

// The chain as the input device runs it, in blocks of `block` samples.
std::vector<float> render (const ChainParams& p, std::vector<float> x, int block)
{
    auto chain = std::make_unique<ProcessingChain>();
    chain->setParams (p);
    chain->prepare (rate, block);
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
        chain->process (x.data() + pos, (int) std::min<size_t> ((size_t) block, x.size() - pos));
    return x;
}

double levelDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < from + window; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / window + 1e-30);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int choice = data[0], gainStep = data[1] & 3;
    static const int blocks[] = { 256, 480, 37, 1024 };
    const int block = blocks[(data[1] >> 2) & 3];
    const auto params = setting (choice, gainStep);

    const int count = (int) std::min<size_t> ((size - 2) / 4, maxGarbage);
    const auto length = (size_t) (garbageStart + count + recovery + window);
    std::vector<float> input (voice().begin(), voice().begin() + (std::ptrdiff_t) length);
    std::memcpy (input.data() + garbageStart, data + 2, (size_t) count * 4);

    // the same setting without the garbage, once per setting, gain and block size
    static std::map<int, std::vector<float>> references;
    auto& reference = references[(int) ((size_t) choice % settingCount) * 16 + (data[1] & 15)];
    if (reference.empty())
        reference = render (params, voice(), block);

    const auto output = render (params, input, block);
    const float ceiling = std::pow (10.0f, std::clamp (params.limiter.ceilingDb, -24.0f, 0.0f) / 20.0f);
    for (size_t i = 0; i < output.size(); ++i)
    {
        TVP_FUZZ_CHECK (std::isfinite (output[i]), juce::String ((int) i));
        if (params.limiter.enabled)
            TVP_FUZZ_CHECK (std::abs (output[i]) <= ceiling, juce::String ((int) i) + ": " + juce::String (output[i]));
    }

    // Back to normal a second later. Samples in range are the microphone's own, and a
    // loud burst of them rightly turns the leveler and the compressor down for a while:
    // not silent is all that holds then. Garbage alone (nothing in range but silence)
    // leaves no trace at all.
    bool onlyGarbage = true;
    for (int i = 0; i < count; ++i)
    {
        const float x = input[(size_t) (garbageStart + i)];
        onlyGarbage = onlyGarbage && ! (std::abs (x) >= 1e-20f && std::abs (x) <= maxSampleMagnitude);
    }
    const auto from = (size_t) (garbageStart + count + recovery);
    const double expected = levelDb (reference, from), actual = levelDb (output, from);
    const double tolerance = onlyGarbage ? 1.0 : 20.0;
    TVP_FUZZ_CHECK (std::abs (actual - expected) <= tolerance,
                    "setting " + juce::String (choice % (int) settingCount) + ": " + juce::String (actual) + " dB instead of "
                        + juce::String (expected));
    return 0;
}
