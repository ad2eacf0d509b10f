#include "engine/dsp/GarbageGuard.h"
#include "engine/dsp/NoiseSuppressor.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tvp;

namespace
{

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr int hold = 480; // 10 ms at 48 kHz

struct Stretch
{
    int from, to; // zeroed, both included
};

struct GuardCase
{
    const char* name;
    std::vector<std::pair<int, float>> put; // into 0.25 everywhere
    std::vector<Stretch> zeroed;
};

} // namespace

TEST (GarbageGuard, MutesAStretchFromItsFirstFaultUntilTenMillisecondsWithoutOne)
{
    const GuardCase cases[] = {
        // Lone faults, even three within seven samples, are zeroed one by one; the 64
        // in range stays.
        { "lone faults", { { 10, notANumber }, { 13, infinity }, { 16, -1e30f }, { 40, 64.0f } }, { { 10, 10 }, { 13, 13 }, { 16, 16 } } },
        // Two in a row: the stretch began at the first fault close before them, and the
        // value in range between them is garbage too.
        { "a pair", { { 95, 1e16f }, { 100, 50.0f }, { 102, notANumber }, { 103, -infinity } }, { { 95, 103 + hold } } },
        // Faults further apart than 16 samples belong to no stretch.
        { "far apart", { { 50, infinity }, { 67, 40.0f }, { 70, notANumber }, { 71, notANumber } }, { { 50, 50 }, { 70, 71 + hold } } },
        // Any fault during the hold lengthens it.
        { "held on", { { 100, notANumber }, { 101, notANumber }, { 500, infinity } }, { { 100, 500 + hold } } },
    };

    for (const auto& c : cases)
    {
        GarbageGuard guard;
        guard.prepare (48000.0);
        std::vector<float> x (2048, 0.25f);
        for (auto [at, v] : c.put)
            x[(size_t) at] = v;
        auto expected = x;
        for (auto [at, v] : c.put)
            expected[(size_t) at] = v; // what is not zeroed passes as it is
        for (const auto& s : c.zeroed)
            std::fill (expected.begin() + s.from, expected.begin() + s.to + 1, 0.0f);

        // blocks of 256: the hold runs on across them
        for (size_t pos = 0; pos < x.size(); pos += 256)
            guard.process (x.data() + pos, 256);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (x[i], expected[i]) << c.name << " at " << i;
    }
}

TEST (GarbageGuard, CleanBlocksPassUntouchedAndResetEndsTheHold)
{
    GarbageGuard guard;
    guard.prepare (44100.0);
    std::vector<float> x { 0.1f, notANumber, notANumber, 0.2f };
    guard.process (x.data(), 4);
    EXPECT_EQ (x, (std::vector<float> { 0.1f, 0.0f, 0.0f, 0.0f }));

    guard.reset();
    const auto voice = test::sine (440.0, 44100.0, 1000, 0.9f);
    auto y = voice;
    guard.process (y.data(), (int) y.size());
    EXPECT_EQ (y, voice);
}

// Fed directly (the chain bounds its input), an overflowing frame of the spectral path
// must not leave its averages infinite and the voice silent for good.
TEST (NoiseSuppressor, SpectralPathRecoversFromAnOverflowingFrame)
{
    auto run = [] (bool burst)
    {
        NoiseSuppressor ns;
        ns.prepare (48000.0);
        ns.update ({ NoiseParams::balanced, NoiseParams::spectral });
        auto x = test::speechLikeSignal (48000.0, 1.5, 1.5, 0.3f, 0.002f);
        if (burst)
            for (size_t i = 24000; i < 24480; ++i)
                x[i] = i % 2 == 0 ? 1e30f : -1e30f;
        ns.process (x.data(), (int) x.size());
        return test::rms (x, x.size() - 14400); // the last 0.3 s
    };
    const double clean = run (false), dirty = run (true);
    ASSERT_GT (clean, 0.01);
    EXPECT_NEAR (test::toDb (dirty / clean), 0.0, 1.0);
}
