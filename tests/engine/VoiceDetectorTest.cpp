#include "engine/dsp/VoiceDetector.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tvp;

namespace
{
using test::Sine;

bool meetsCriterion (const VoiceDetector& d)
{
    return d.power > 8.0f * d.noiseFloor && d.power > 1.0e-8f;
}
}

TEST (VoiceDetector, DecisionHoldsForExactlyThreeHundredMilliseconds)
{
    struct Case
    {
        double rate;
        int holdSamples;
    };
    const Case cases[] = { { 48000.0, 14400 }, { 44100.0, 13230 }, { 96000.0, 28800 }, { 22050.0, 6615 } };

    VoiceDetector d; // reused: prepare must clear everything the previous case left
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        d.prepare (c.rate);
        EXPECT_EQ (d.holdSamples, c.holdSamples);
        EXPECT_FALSE (d.voice);
        EXPECT_EQ (d.noiseFloor, 1.0e-7f);

        auto tone = Sine::withPowerDb (c.rate, 1000.0, -20.0f);
        const int speech = static_cast<int> (c.rate / 2);
        for (int i = 0; i < speech; ++i)
            d.processSample (tone.next());
        ASSERT_TRUE (d.voice);

        // Silence: the criterion ends some time after the signal (the power decays),
        // then the decision holds for holdSamples more samples.
        long lastMet = -1;
        long firstFalse = -1;
        const long silence = static_cast<long> (c.rate * 3);
        for (long i = 0; i < silence; ++i)
        {
            d.processSample (0.0f);
            if (meetsCriterion (d))
            {
                lastMet = i;
                ASSERT_EQ (firstFalse, -1) << "criterion met again after the decision ended";
            }
            if (! d.voice && firstFalse < 0)
                firstFalse = i;
            if (firstFalse >= 0)
            {
                ASSERT_FALSE (d.voice) << "decision came back in silence at " << i;
            }
        }
        ASSERT_GE (lastMet, 0);
        EXPECT_EQ (firstFalse - lastMet, c.holdSamples + 1);
    }
}

TEST (VoiceDetector, SteadyToneIsVoiceUntilTheFloorCreepsUpToIt)
{
    // Floor starts at -70 dB; a tone at -40 dB is 30 dB above it. The floor rises
    // 0.5 dB per second until the tone is no longer about 9 dB (factor 8) above it:
    // (30 - 9.03) / 0.5 = 41.94 s, plus the 300 ms hold.
    const double rate = 48000.0;
    VoiceDetector d;
    d.prepare (rate);
    auto tone = Sine::withPowerDb (rate, 440.0, -40.0f);

    long voiceEnd = -1;
    const long limit = static_cast<long> (rate * 50);
    for (long i = 0; i < limit; ++i)
    {
        d.processSample (tone.next());
        if (i > 1000 && ! d.voice)
        {
            voiceEnd = i;
            break;
        }
        if (i > 1000)
        {
            ASSERT_TRUE (d.voice) << i;
        }
    }
    ASSERT_GT (voiceEnd, 0);
    EXPECT_NEAR (static_cast<double> (voiceEnd) / rate, 42.24, 0.4);

    // Keep the tone until the floor has reached it, then a sound 20 dB louder is
    // detected at once.
    for (long i = 0; i < static_cast<long> (rate * 20); ++i)
        d.processSample (tone.next());
    ASSERT_FALSE (d.voice);
    tone.amplitude *= 10.0f;
    int detectedAfter = -1;
    for (int i = 0; i < 4800 && detectedAfter < 0; ++i)
    {
        d.processSample (tone.next());
        if (d.voice)
            detectedAfter = i;
    }
    EXPECT_GE (detectedAfter, 0);
    EXPECT_LT (detectedAfter, 480);
}

TEST (VoiceDetector, SignalsBelowMinus80DbNeverCountAsVoice)
{
    struct Case
    {
        float toneDb;
        bool voice;
    };
    const Case cases[] = { { -85.0f, false }, { -81.0f, false }, { -78.0f, true }, { -60.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toneDb);
        VoiceDetector d;
        d.prepare (48000.0);
        // Long silence pulls the floor to its lower limit, far below every tone.
        for (int i = 0; i < 48000; ++i)
            d.processSample (0.0f);
        ASSERT_EQ (d.noiseFloor, 1.0e-12f);

        auto tone = Sine::withPowerDb (48000.0, 300.0, c.toneDb);
        bool everVoice = false;
        for (int i = 0; i < 96000; ++i)
        {
            d.processSample (tone.next());
            everVoice = everVoice || d.voice;
        }
        EXPECT_EQ (everVoice, c.voice);
    }
}

TEST (VoiceDetector, FloorStaysBetweenMinus120And0Db)
{
    struct Case
    {
        const char* name;
        float startFloor;
        float startPower;
        float input;
        float expectedFloor;
    };
    const Case cases[] = {
        { "silence pulls down to the lower limit", 1.0e-7f, 0.0f, 0.0f, 1.0e-12f },
        { "full-scale input pushes up to the upper limit", 1.0f, 4.0f, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDetector d;
        d.prepare (48000.0);
        d.noiseFloor = c.startFloor;
        d.power = c.startPower;
        for (int i = 0; i < 48000; ++i)
        {
            d.processSample (c.input);
            ASSERT_GE (d.noiseFloor, 1.0e-12f);
            ASSERT_LE (d.noiseFloor, 1.0f);
        }
        EXPECT_EQ (d.noiseFloor, c.expectedFloor);
    }
}

TEST (VoiceDetector, FloorFallsAtTheSameFixedPerSampleRateAtEveryRate)
{
    // The floor's fall towards a quieter signal uses fixed per-sample constants
    // (0.999 / 0.001) that deliberately do not scale with the rate.
    const float expected = static_cast<float> (1.0e-7 * std::pow (0.999, 1000));
    float atFirstRate = -1.0f;
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        VoiceDetector d;
        d.prepare (rate);
        for (int i = 0; i < 1000; ++i)
            d.processSample (0.0f);
        EXPECT_NEAR (d.noiseFloor, expected, expected * 1.0e-4f);
        if (atFirstRate < 0.0f)
            atFirstRate = d.noiseFloor;
        EXPECT_EQ (d.noiseFloor, atFirstRate);
    }
}
