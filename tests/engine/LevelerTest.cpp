/*
 * Drives the speech leveler sample by sample and checks how its gain in dB follows the input
 * level. The gain climbs by at most 3 dB per second and falls by at most 6, stops at the target or
 * at the largest allowed correction, and moves only while the caller flags the sample as speech.
 * The helper prepares for a sample rate before applying settings, the order every test here uses.
 * Further tests check that pauses freeze the gain, that disabling passes audio at 0 dB, and that
 * reset clears gain and power but keeps the settings.
 */
#include "engine/dsp/Leveler.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tvp;

namespace
{
using test::dbToAmplitude;

struct Settings : LevelerParams
{
    // Defaults: enabled, target -20 dB, and at most 9 dB of correction in either direction.
    Settings() : LevelerParams { true, -20.0f, 9.0f } {}
    Settings (bool on, float target, float maxGain) : LevelerParams { on, target, maxGain } {}
};

Leveler makeLeveler (double rate, Settings s)
{
    Leveler l;
    l.prepare (rate);
    l.update (s);
    return l;
}
}

TEST (Leveler, GainMovesAtMostThreeDbPerSecondUpAndSixDown)
{
    struct Case
    {
        const char* name;
        double rate;
        Settings settings;
        float inputDb; // steady level of the speech (mean square)
        bool voice;
        double seconds;
        float expectedGainDb;
    };
    // The gain sought is the target minus the input level, clamped to plus or minus the largest
    // correction. So -35 dB asks for +15 and stops at +9, -26 asks for +6, and -5 asks for -15 and
    // stops at -9. At 3 dB/s, +9 is reached after 3 s, so a 5 s run ends there.
    const Case cases[] = {
        { "rises 3 dB in one second", 48000.0, {}, -35.0f, true, 1.0, 3.0f },
        { "rises 6 dB in two seconds", 48000.0, {}, -35.0f, true, 2.0, 6.0f },
        { "stops at the largest correction", 48000.0, {}, -35.0f, true, 5.0, 9.0f },
        { "rate-independent at 44.1 kHz", 44100.0, {}, -35.0f, true, 1.0, 3.0f },
        { "stops at the target", 48000.0, {}, -26.0f, true, 4.0, 6.0f },
        { "falls 6 dB in one second", 48000.0, {}, -5.0f, true, 1.0, -6.0f },
        { "falls no further than the largest correction", 48000.0, {}, -5.0f, true, 3.0, -9.0f },
        { "larger correction allowed", 48000.0, { true, -20.0f, 18.0f }, -35.0f, true, 6.0, 15.0f },
        { "no correction allowed", 48000.0, { true, -20.0f, 0.0f }, -35.0f, true, 2.0, 0.0f },
        { "held outside speech", 48000.0, {}, -35.0f, false, 2.0, 0.0f },
        { "held below -90 dB", 48000.0, {}, -95.0f, true, 2.0, 0.0f },
        { "disabled", 48000.0, { false, -20.0f, 9.0f }, -35.0f, true, 2.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Leveler l = makeLeveler (c.rate, c.settings);
        const float x = dbToAmplitude (c.inputDb);

        // Settle the power measure in a pause first: the gain must not move meanwhile.
        for (int i = 0; i < static_cast<int> (c.rate * 3); ++i)
            l.processSample (x, false);
        // Three seconds of unflagged input let the power measure settle on the steady level before
        // speech starts, and the gain must not have moved during them.
        ASSERT_EQ (l.getGainDb(), 0.0f);

        // Allowing for the float rounding of a gain up to 18 dB.
        const float up = static_cast<float> (3.0 / c.rate) + 2.0e-6f;
        // The per-sample limits are 3/rate dB up and 6/rate dB down, for example 0.0000625 dB up
        // per sample at 48 kHz, plus a little slack for float rounding.
        const float down = static_cast<float> (6.0 / c.rate) + 2.0e-6f;
        float y = 0.0f;
        for (int i = 0; i < static_cast<int> (c.rate * c.seconds); ++i)
        {
            const float before = l.getGainDb();
            y = l.processSample (x, c.voice);
            ASSERT_LE (l.getGainDb() - before, up);
            ASSERT_LE (before - l.getGainDb(), down);
        }
        EXPECT_NEAR (l.getGainDb(), c.expectedGainDb, 0.01f);
        // The output must be the input scaled by the current gain converted to an amplitude.
        EXPECT_NEAR (y, x * dbToAmplitude (l.getGainDb()), x * 1.0e-5f);
        if (! c.settings.enabled)
        {
            EXPECT_EQ (y, x);
        }
    }
}

TEST (Leveler, PausesFreezeTheGainAndSpeechResumesFromIt)
{
    Leveler l = makeLeveler (48000.0, {});
    const float x = dbToAmplitude (-35.0f);
    for (int i = 0; i < 48000; ++i)
        l.processSample (x, true);
    const float afterSpeech = l.getGainDb();
    EXPECT_NEAR (afterSpeech, 3.0f, 0.01f);

    // A pause leaves the gain where it is, whether it is loud or silent.
    for (int i = 0; i < 48000; ++i)
        l.processSample (i % 2 == 0 ? 0.0f : 0.9f, false);
    // Loud and silent unflagged samples alike leave the gain exactly unchanged.
    EXPECT_EQ (l.getGainDb(), afterSpeech);
    for (int i = 0; i < 96000; ++i)
        l.processSample (0.0f, false);
    EXPECT_EQ (l.getGainDb(), afterSpeech);

    // After the silent pause the measure is far below the target: the gain rises on
    // from where it stopped.
    for (int i = 0; i < 48000; ++i)
        l.processSample (x, true);
    // One more second of speech adds another 3 dB to the 3 already reached, so the rise continues
    // from the frozen gain instead of restarting at 0.
    EXPECT_NEAR (l.getGainDb(), afterSpeech + 3.0f, 0.01f);
}

TEST (Leveler, DisablingDropsTheGainAndResetClearsIt)
{
    Leveler l = makeLeveler (48000.0, {});
    const float x = dbToAmplitude (-35.0f);
    for (int i = 0; i < 48000; ++i)
        l.processSample (x, true);
    ASSERT_GT (l.getGainDb(), 2.9f);

    l.update ({ false, -20.0f, 9.0f });
    // Switching off takes effect on the next sample: the input comes out unchanged and the gain
    // reads 0 dB.
    EXPECT_EQ (l.processSample (0.25f, true), 0.25f);
    EXPECT_EQ (l.getGainDb(), 0.0f);

    l.update ({ true, -20.0f, 9.0f });
    for (int i = 0; i < 48000; ++i)
        l.processSample (x, true);
    // reset clears the gain and the measured power but keeps the settings given to update.
    l.reset();
    EXPECT_EQ (l.getGainDb(), 0.0f);
    EXPECT_EQ (l.getPower(), 0.0f);
    EXPECT_TRUE (l.getSettings().enabled);
    EXPECT_EQ (l.getSettings().targetDb, -20.0f);
}
