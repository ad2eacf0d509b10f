// The audio-thread paths of AudioEngine never touch the heap, also while parameters,
// noise profiles and flags change between blocks.
#include "EngineFixture.h"

#include "engine/params/FactoryPresets.h"
#include "tests/engine/AllocationCounter.h"

using namespace tvp;
using namespace tvp::test;

namespace
{

using EngineRealtime = EngineFixture;

TEST_F (EngineRealtime, CallbacksNeverAllocate)
{
    openAll();
    engine->setMonitoring (true);

    std::vector<ChainParams> variants (5, defaultParamsWithEq());
    variants[1].noise.level = 3;
    variants[2].noise.engine = 0;
    variants[2].input.channel = 1;
    variants[3].gate.mode = 0;
    variants[3].limiter.lookaheadMs = 5.0f;
    variants[4].eq.bands[2].gainDb = 6.0f;
    variants[4].input.channel = 2;
    const std::vector<float> profile (481, 1.0e-6f);

    constexpr int n = 256;
    std::vector<float> left (n), right (n), outLeft (n), outRight (n);
    const float* ins[] = { left.data(), right.data() };
    float* outs[] = { outLeft.data(), outRight.data() };
    const juce::AudioIODeviceCallbackContext context;

    float heard = 0.0f;
    ScopedAllocationCount count;
    for (int block = 0; block < 3000; ++block)
    {
        if (block % 100 == 0)
        {
            engine->liveParams.publish (variants[(size_t) (block / 100) % variants.size()]);
            engine->abParams.publish (variants[(size_t) (block / 100) % variants.size()]);
        }
        if (block % 700 == 0)
            engine->setNoiseProfile (profile);
        if (block % 300 == 0)
        {
            engine->setMonitorProcessed (block % 600 == 0);
            engine->setCableRouting (block % 900 != 0);
        }
        for (int i = 0; i < n; ++i)
        {
            // speech-like bursts with silent gaps, where smoothing states decay
            const double t = (block * n + i) / 48000.0;
            const float env = std::fmod (t, 1.0) < 0.6 ? 0.3f : 0.0f;
            left[(size_t) i] = env * (float) std::sin (twoPi * 220.0 * t);
            right[(size_t) i] = env * (float) std::sin (twoPi * 330.0 * t);
        }
        engine->inputCallback.audioDeviceIOCallbackWithContext (ins, 2, nullptr, 0, n, context);
        engine->cableCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, n, context);
        heard = std::max (heard, juce::FloatVectorOperations::findMaximum (outLeft.data(), n));
        engine->monitorCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, n, context);
        heard = std::max (heard, juce::FloatVectorOperations::findMaximum (outLeft.data(), n));
    }
    EXPECT_EQ (count.allocations(), 0);
    EXPECT_EQ (count.deallocations(), 0);
    EXPECT_GT (heard, 0.05f); // the voice went through
}

} // namespace
