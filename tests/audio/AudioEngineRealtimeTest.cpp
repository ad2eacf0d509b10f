// The audio-thread paths of AudioEngine never touch the heap, also while parameters,
// noise profiles and flags change between blocks, while capturing and recording, and
// while the monitor plays A/B (mode 2 renders through its own chain there).
#include "EngineFixture.h"

#include "engine/params/FactoryPresets.h"
#include "tests/engine/AllocationCounter.h"

using namespace tvp;
using namespace tvp::test;

namespace
{

using EngineRealtime = EngineFixture;

// Drives the engine's three device callbacks by hand for 3000 blocks of 256 frames (16 s at 48
// kHz) while a ScopedAllocationCount watches, and expects no allocation or free at all. Setup
// first opens the devices, starts monitoring, a recording into a random temp folder and a
// ten-second capture, and loads a two-second A/B take. The loop changes parameters, the noise
// profile and routing flags on fixed block periods. From block 1500 it also runs A/B playback with
// seeks and mode switches. Each block runs input first, then cable and monitor output, and keeps
// the left-channel peak.
TEST_F (EngineRealtime, CallbacksNeverAllocate)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tvp-realtime-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    openAll();
    engine->setMonitoring (true);
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    engine->startCapture (10.0);
    std::vector<float> take (96000);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = 0.2f * (float) std::sin (tau * 180.0 * (double) i / 48000.0) * (i % 48000 < 30000 ? 1.0f : 0.0f);
    engine->loadAbTest (take, take, 48000.0);

    std::vector<ChainParams> variants (5, defaultParamsWithEq());
    variants[1].noise.level = 3;
    variants[2].noise.engine = 0;
    variants[2].input.channel = 1;
    variants[3].gate.mode = 0;
    variants[3].limiter.lookaheadMs = 5.0f;
    variants[4].eq.bands[2].gainDb = 6.0f;
    variants[4].input.channel = 2;
    const std::vector<float> profile (257, 1.0e-6f); // the spectral engine's bin count

    constexpr int n = 256;
    std::vector<float> left (n), right (n), outLeft (n), outRight (n);
    const float* ins[] = { left.data(), right.data() };
    float* outs[] = { outLeft.data(), outRight.data() };
    const juce::AudioIODeviceCallbackContext context;

    float heard = 0.0f;
    // Counting starts here, so the folder, take, variants, profile and buffers made above are not
    // counted.
    ScopedAllocationCount count;
    for (int block = 0; block < 3000; ++block)
    {
        if (block % 100 == 0)
        {
            // Cycles the five variants every 100 blocks; block 700 gives 7 % 5 = 2, so
            // variants[2].
            engine->liveParams.publish (variants[(size_t) (block / 100) % variants.size()]);
            engine->abParams.publish (variants[(size_t) (block / 100) % variants.size()]);
        }
        if (block % 700 == 0)
            engine->setNoiseProfile (profile);
        if (block % 300 == 0)
        {
            // Block 0 monitors processed, turns routing off and pauses recording; block 300
            // reverses all three; block 900 turns routing off and pauses again.
            engine->setMonitorProcessed (block % 600 == 0);
            engine->setCableRouting (block % 900 != 0);
            engine->setRecordingPaused (block % 900 == 0);
        }
        // the second half plays A/B: B live, seeks, loops and the other modes on the way
        if (block == 1500)
        {
            engine->setAbMode (2);
            engine->startAbPlayback (true);
        }
        if (block > 1500 && block % 250 == 0)
            engine->setAbPlaybackPosition ((block % 1000) / 1000.0);
        if (block > 1500 && block % 400 == 0)
            engine->setAbMode (block % 800 == 0 ? 2 : 0);
        for (int i = 0; i < n; ++i)
        {
            // speech-like bursts with silent gaps, where smoothing states decay
            const double t = (block * n + i) / 48000.0;
            const float env = std::fmod (t, 1.0) < 0.6 ? 0.3f : 0.0f;
            left[(size_t) i] = env * (float) std::sin (tau * 220.0 * t);
            right[(size_t) i] = env * (float) std::sin (tau * 330.0 * t);
        }
        engine->inputCallback.audioDeviceIOCallbackWithContext (ins, 2, nullptr, 0, n, context);
        engine->cableCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, n, context);
        heard = std::max (heard, juce::FloatVectorOperations::findMaximum (outLeft.data(), n));
        // The monitor writes into the same buffers as the cable, so the peak is read after each
        // callback.
        engine->monitorCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, n, context);
        heard = std::max (heard, juce::FloatVectorOperations::findMaximum (outLeft.data(), n));
    }
    EXPECT_EQ (count.allocations(), 0);
    EXPECT_EQ (count.deallocations(), 0);
    EXPECT_GT (heard, 0.05f); // the voice went through
    EXPECT_GT (engine->getRecordedSeconds(), 5.0);
    EXPECT_GT (engine->getCaptureProgress(), 0.5f);
    engine->stopRecording();
    folder.deleteRecursively();
}

} // namespace
