// Garbage from the device (a buffer the driver never filled, overflowed values, NaN,
// denormals) must never leave the chain silent or too quiet: a second after the burst
// the voice is back at the level it has without the burst, for every factory preset
// and with every stage on. Runs with and without the burst are compared with each
// other, so no figure that passes through RNNoise or glibc's exp/log is pinned.

#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/NormaliseParams.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tvp;

namespace
{

constexpr double rate = 48000.0;
constexpr double burstStart = 1.2;    // seconds of speech before the burst
constexpr double recoverySeconds = 1.0;
constexpr double windowSeconds = 0.6; // two syllables of the test voice

struct Garbage
{
    const char* name;
    double seconds;
    float (*sample) (std::mt19937& rng, int index);
};

float alternate (int i, float v) { return i % 2 == 0 ? v : -v; }

const Garbage garbageKinds[] = {
    { "twoHugeSamples", 2.0 / rate, [] (std::mt19937&, int i) { return alternate (i, 3.4e38f); } },
    { "randomBits10ms", 0.01, [] (std::mt19937& rng, int) { return std::bit_cast<float> ((std::uint32_t) rng()); } },
    { "randomBits100ms", 0.1, [] (std::mt19937& rng, int) { return std::bit_cast<float> ((std::uint32_t) rng()); } },
    { "plusMinus1e16", 0.1, [] (std::mt19937&, int i) { return alternate (i, 1e16f); } },
    { "plusMinus1e6", 0.1, [] (std::mt19937&, int i) { return alternate (i, 1e6f); } },
    { "plusMinus1e6For10ms", 0.01, [] (std::mt19937&, int i) { return alternate (i, 1e6f); } },
    { "nan", 0.1, [] (std::mt19937&, int) { return std::numeric_limits<float>::quiet_NaN(); } },
    { "infinity", 0.1, [] (std::mt19937&, int i) { return alternate (i, std::numeric_limits<float>::infinity()); } },
    { "denormals", 0.1, [] (std::mt19937&, int i) { return alternate (i, 1e-39f); } },
};

// Every stage on: hum filter, spectral and neural noise reduction, gate, leveler, a
// shaped EQ, de-esser, compressor, enhancer with exciter and saturation, limiter.
ChainParams everythingOn()
{
    ChainParams p = defaultParamsWithEq();
    p.hum.enabled = true;
    p.noise.level = NoiseParams::strong;
    p.noise.engine = NoiseParams::neural;
    p.gate.enabled = true;
    p.leveler.enabled = true;
    p.eq.bands[1].gainDb = 3.0f;
    p.eq.bands[6].gainDb = -2.0f;
    p.deEsser.enabled = true;
    p.comp.enabled = true;
    p.enhancer = { true, 2.0f, 1.0f, 1.0f, 1.5f, 0.3f, 0.3f, EnhancerParams::tube };
    p.limiter.enabled = true;
    normaliseParams (p);
    return p;
}

struct Setting
{
    std::string name;
    ChainParams params;

    friend void PrintTo (const Setting& s, std::ostream* os) { *os << s.name; }
};

std::vector<Setting> settings()
{
    std::vector<Setting> list;
    for (const auto& preset : factoryPresets())
        list.push_back ({ preset.id, preset.params });
    list.push_back ({ "everything-on", everythingOn() });

    // Without RNNoise, which bounds its output and takes garbage for noise, the
    // leveler's slow power average is the first to see a burst.
    ChainParams spectral = defaultParamsWithEq();
    spectral.hum.enabled = true;
    spectral.leveler.enabled = true;
    spectral.noise.engine = NoiseParams::spectral;
    list.push_back ({ "spectral-hum-leveler", spectral });

    ChainParams plain = defaultParamsWithEq();
    plain.noise.level = NoiseParams::off;
    plain.leveler.enabled = true;
    list.push_back ({ "leveler-without-noise-reduction", plain });
    return list;
}

std::vector<float> voice (double seconds) { return test::speechLikeSignal (rate, seconds, seconds, 0.3f, 0.002f); }

double rmsDb (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (std::max (sum / (double) count, 1e-30));
}

class GarbageRecovery : public ::testing::TestWithParam<Setting>
{
};

TEST_P (GarbageRecovery, VoiceComesBackWithinOneDecibelOneSecondAfterTheBurst)
{
    const ChainParams& params = GetParam().params;
    const float ceiling = test::dbToAmplitude (std::clamp (params.limiter.ceilingDb, -24.0f, 0.0f));

    // Every run has the same length, so one run without a burst serves them all.
    const auto start = (size_t) (burstStart * rate);
    const auto longest = (size_t) (0.1 * rate);
    const auto count = (size_t) (windowSeconds * rate);
    const auto clean = voice ((double) (start + longest + (size_t) (recoverySeconds * rate) + count) / rate);
    const auto expected = renderOffline (params, clean, rate, nullptr);

    for (const auto& garbage : garbageKinds)
    {
        SCOPED_TRACE (garbage.name);
        const auto length = (size_t) std::lround (garbage.seconds * rate);
        const auto from = start + length + (size_t) (recoverySeconds * rate);

        auto dirty = clean;
        std::mt19937 rng (36);
        for (size_t i = 0; i < length; ++i)
            dirty[start + i] = garbage.sample (rng, (int) i);
        const auto actual = renderOffline (params, dirty, rate, nullptr);

        for (size_t i = 0; i < actual.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (actual[i])) << i;
            if (params.limiter.enabled)
            {
                ASSERT_LE (std::abs (actual[i]), ceiling) << i;
            }
        }
        const double level = rmsDb (expected, from, count);
        ASSERT_GT (level, -40.0) << "the voice must be audible without the burst";
        EXPECT_NEAR (rmsDb (actual, from, count), level, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPreset, GarbageRecovery, ::testing::ValuesIn (settings()),
                          [] (const auto& test)
                          {
                              std::string name;
                              for (char c : test.param.name)
                                  name += std::isalnum ((unsigned char) c) ? c : '_';
                              return name;
                          });

} // namespace
