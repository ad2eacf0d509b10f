// Garbage from the driver ends at the engine's input: the scope, the raw capture (which
// the calibration takes) and the recordings (which take the same samples) see the
// stretch muted, and a lone broken sample as silence; the voice around it is untouched.
#include "tests/audio/EngineFixture.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace tvp::test
{

namespace
{

constexpr std::int64_t garbageStart = 45120, garbageLength = 480; // 10 ms, inside the scope's last 4096
constexpr std::int64_t loneNaN = 30000;
constexpr int hold = 480; // the stretch stays muted 10 ms past its last fault

float voice (std::int64_t frame) { return 0.25f * (float) std::sin (tau * 440.0 * (double) frame / 48000.0); }

// The random words of a buffer the driver never filled.
float garbage (std::int64_t frame)
{
    auto x = (std::uint32_t) frame * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return std::bit_cast<float> (x);
}

float microphone (std::int64_t frame)
{
    if (frame >= garbageStart && frame < garbageStart + garbageLength)
        return garbage (frame);
    return frame == loneNaN ? std::numeric_limits<float>::quiet_NaN() : voice (frame);
}

bool isFault (float x) { return ! (std::abs (x) <= 64.0f); }

} // namespace

using EngineGarbage = EngineFixture;

TEST_F (EngineGarbage, ScopeAndCaptureSeeTheStretchMutedAndTheVoiceUntouched)
{
    mic.setInputGenerator ([] (int, std::int64_t frame) { return microphone (frame); });
    engine->liveParams.publish (transparentParams());
    engine->setSampleRateAndBufferSize (48000.0, 480);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    engine->startCapture (1.0);
    mic.step (100);

    std::int64_t first = -1, last = -1;
    for (auto f = garbageStart; f < garbageStart + garbageLength; ++f)
        if (isFault (garbage (f)))
        {
            first = first < 0 ? f : first;
            last = f;
        }
    ASSERT_GE (first, 0);

    // what the microphone gave, as the engine should pass it on
    auto expected = [&] (std::int64_t frame)
    {
        if (frame == loneNaN || (frame >= first && frame <= last + hold))
            return 0.0f;
        const float x = microphone (frame);
        return std::abs (x) < 1e-20f ? 0.0f : x; // denormal range, as ever
    };

    const auto capture = engine->takeCapture();
    ASSERT_EQ (capture.size(), 48000u);
    for (size_t i = 0; i < capture.size(); ++i)
        ASSERT_EQ (capture[i], expected ((std::int64_t) i)) << i;

    std::vector<float> unprocessed (AudioEngine::scopeCopyLength), processed (AudioEngine::scopeCopyLength);
    engine->copyScope (unprocessed.data(), false);
    engine->copyScope (processed.data(), true);
    const auto scopeStart = 48000 - AudioEngine::scopeCopyLength;
    for (int i = 0; i < AudioEngine::scopeCopyLength; ++i)
    {
        ASSERT_EQ (unprocessed[(size_t) i], expected (scopeStart + i)) << i;
        ASSERT_EQ (processed[(size_t) i], expected (scopeStart + i)) << i;
    }
}

} // namespace tvp::test
