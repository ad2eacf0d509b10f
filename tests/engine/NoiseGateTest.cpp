/*
 * Exercises NoiseGate in its two modes: an expander (mode 0) that follows peaks and lowers pauses
 * by a ratio, and a voice activation (mode 1) that reads a speech-band detector, delays the signal
 * through a look-ahead line and opens only after a click filter. Each test builds a gate with
 * update before prepare and feeds synthetic tones, constants or impulses one sample at a time
 * through processSample. Mid-stream calls to update move the threshold or other settings, which
 * steers the gate across its opening and closing points. State is read back through the getters
 * and compared with sample counts derived from the millisecond settings at 48 kHz.
 */
#include "engine/dsp/NoiseGate.h"
#include "tests/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tvp;

namespace
{
using test::dbToAmplitude;
using test::Sine;

constexpr double rate48 = 48000.0;

// In the chain's order: constructed, parameters set, then prepared.
NoiseGate preparedGate (const GateParams& p, double rate = rate48)
{
    // update comes before prepare so that prepare sizes the look-ahead, click filter and hold from
    // these settings; a gate that is updated but not yet prepared still reports no delay.
    NoiseGate g;
    g.update (p);
    g.prepare (rate);
    return g;
}

// A steady 1 kHz tone for the speech-band detector; its level reads about -20 dB.
Sine detectorTone()
{
    // An amplitude of 0.1 is -20 dBFS at the peak; the detector test below requires a 1 kHz sine
    // of this amplitude to read between -20.2 and -19.8 dB.
    return { rate48, 1000.0, 0.1f };
}

// Runs the input through the gate and returns the output.
std::vector<float> run (NoiseGate& g, const std::vector<float>& in)
{
    std::vector<float> out;
    out.reserve (in.size());
    for (float x : in)
        out.push_back (g.processSample (x));
    return out;
}
}

TEST (NoiseGateVoiceActivation, ClickFilterOpensOnlyAfterAFullRunAboveTheThreshold)
{
    struct Case
    {
        float minOpenMs;
        int run;    // consecutive samples with the level above the threshold
        int openAt; // sample of the run at which the gate opens, 1-based; 0 = never
    };
    // The run needed is minOpenMs times 48 samples per ms: 10 ms gives 480, 1 ms gives 48 and 60
    // ms gives 2880. One sample short never opens, a longer run still opens at that sample, and 0
    // ms opens on the first sample.
    const Case cases[] = {
        { 10.0f, 479, 0 }, { 10.0f, 480, 480 }, { 10.0f, 2000, 480 }, { 0.0f, 1, 1 },
        { 1.0f, 47, 0 },   { 1.0f, 48, 48 },    { 60.0f, 2879, 0 },   { 60.0f, 2880, 2880 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "minOpenMs " << c.minOpenMs << ", run " << c.run);
        GateParams p;
        p.minOpenMs = c.minOpenMs;
        p.thresholdDb = 0.0f; // far above the tone: closed
        NoiseGate g = preparedGate (p);
        auto tone = detectorTone();
        // Half a second with the threshold at 0 dB lets the detector settle on the tone while the
        // gate stays closed, so the run below starts from a known level.
        for (int i = 0; i < 24000; ++i)
            g.processSample (tone.next());
        ASSERT_FALSE (g.isOpen());
        ASSERT_GT (g.getLevelDb(), -25.0f);
        ASSERT_LT (g.getLevelDb(), -15.0f);

        // Moving the threshold below the steady level gives a run of exactly c.run
        // samples above it.
        p.thresholdDb = -45.0f;
        // Only the threshold changes; the level already sits about 20 dB above -45 dB, so every
        // following sample counts toward the run.
        g.update (p);
        int openedAt = 0;
        for (int i = 1; i <= c.run; ++i)
        {
            g.processSample (tone.next());
            if (g.isOpen() && openedAt == 0)
                openedAt = i;
        }
        EXPECT_EQ (openedAt, c.openAt);

        // Raising the threshold again ends the run. The half second that follows flags a later
        // opening only for cases that never opened, so it checks that a run cut short leaves no
        // partial count behind.
        p.thresholdDb = 0.0f;
        g.update (p);
        bool openedLater = false;
        for (int i = 0; i < 24000; ++i)
        {
            g.processSample (tone.next());
            openedLater = openedLater || (openedAt == 0 && g.isOpen());
        }
        EXPECT_FALSE (openedLater) << "a short run must not count towards a later one";
    }
}

TEST (NoiseGate, HoldsOpenThenClosesOnlyBelowTheHysteresis)
{
    struct Case
    {
        const char* name;
        int mode;
        float holdMs;
        float thresholdAboveLevelDb; // new threshold relative to the steady level
        int interruptAt;             // a short run above the threshold starts here ...
        int interruptLength;         // ... and lasts this long (0: none)
        int closesAt;                // samples after the threshold change; -1: never
    };
    // After the threshold change, closedAt is a 0-based sample index: 250 ms of hold is 12000
    // samples and 100 ms is 4800, while "no hold" closes on the very first sample. A threshold 10
    // dB above the level lies beyond the 4 dB hysteresis, whereas 2 dB above stays inside it, so
    // those gates never close in the 1.5 s window. In the interrupt cases the signal is above the
    // threshold for samples 100 to 299. The expander restarts its hold when the rise ends and
    // closes at 300 + 12000 = 12300; the voice gate's hold only pauses for the 200 samples, so it
    // closes at 12000 + 200 = 12200.
    const Case cases[] = {
        { "expander: hold, then close", 0, 250.0f, 10.0f, 0, 0, 12000 },
        { "expander: no hold", 0, 0.0f, 10.0f, 0, 0, 0 },
        { "expander: inside the hysteresis stays open", 0, 250.0f, 2.0f, 0, 0, -1 },
        { "expander: a short rise restarts the hold", 0, 250.0f, 10.0f, 100, 200, 12300 },
        { "voice: hold, then close", 1, 250.0f, 10.0f, 0, 0, 12000 },
        { "voice: shorter hold", 1, 100.0f, 10.0f, 0, 0, 4800 },
        { "voice: no hold", 1, 0.0f, 10.0f, 0, 0, 0 },
        { "voice: inside the hysteresis stays open", 1, 250.0f, 2.0f, 0, 0, -1 },
        // Shorter than the click filter: neither reopens nor lets the hold run.
        { "voice: a click pauses the hold", 1, 250.0f, 10.0f, 100, 200, 12200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateParams p;
        p.mode = c.mode;
        p.holdMs = c.holdMs;
        p.hysteresisDb = 4.0f;
        // -60 dB lies far below both signals, so one second opens the gate in either mode.
        p.thresholdDb = -60.0f;
        NoiseGate g = preparedGate (p);

        // The expander follows peaks: a constant gives an exact, steady level.
        auto tone = detectorTone();
        // A constant of -30 dB gives the expander's peak follower an exact reading; the voice mode
        // needs a tone in the speech band instead.
        const float dc = dbToAmplitude (-30.0);
        auto next = [&] { return c.mode == 1 ? tone.next() : dc; };

        for (int i = 0; i < 48000; ++i)
            g.processSample (next());
        ASSERT_TRUE (g.isOpen());
        const float level = g.getLevelDb();

        p.thresholdDb = level + c.thresholdAboveLevelDb;
        g.update (p);
        int closedAt = -1;
        for (int i = 0; i < 72000 && closedAt < 0; ++i)
        {
            if (c.interruptLength > 0 && i == c.interruptAt)
            {
                // 25 dB below the level puts the signal above the threshold for the length of the
                // interrupt.
                p.thresholdDb = level - 25.0f;
                g.update (p);
            }
            if (c.interruptLength > 0 && i == c.interruptAt + c.interruptLength)
            {
                p.thresholdDb = level + c.thresholdAboveLevelDb;
                g.update (p);
            }
            g.processSample (next());
            if (! g.isOpen())
                closedAt = i;
        }
        EXPECT_EQ (closedAt, c.closesAt);
    }
}

TEST (NoiseGateVoiceActivation, ClosedGateAttenuatesByTheRange)
{
    struct Case
    {
        float rangeDb;
        float closedGain;
    };
    // A range of 60 dB or more must end in exact zero. Below that, the closed gain is minus the
    // range as an amplitude, for example 18 dB gives 10^(-18/20) ≈ 0.126, and a range of 0 dB
    // leaves unity.
    const Case cases[] = {
        { 90.0f, 0.0f }, { 60.0f, 0.0f }, { 59.0f, dbToAmplitude (-59.0) }, { 18.0f, dbToAmplitude (-18.0) }, { 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rangeDb);
        GateParams p;
        p.rangeDb = c.rangeDb;
        p.thresholdDb = -45.0f;
        p.lookaheadMs = 0.0f; // compare output with input sample by sample
        NoiseGate g = preparedGate (p);
        auto tone = detectorTone();
        // Half a second of the tone, which sits above -45 dB, opens the gate fully.
        for (int i = 0; i < 24000; ++i)
            g.processSample (tone.next());
        ASSERT_TRUE (g.isOpen());
        ASSERT_NEAR (g.getGain(), 1.0f, 1.0e-5f);

        // Close it: after hold and release the gain settles on the range; a full
        // range must end in exact silence, not in a slowly vanishing tail.
        p.thresholdDb = 0.0f;
        g.update (p);
        // Three seconds cover the hold and the release before the settled gain is checked.
        for (int i = 0; i < 3 * 48000; ++i)
            g.processSample (tone.next());
        ASSERT_FALSE (g.isOpen());
        // Float smoothing settles within a few hundredths of a dB of its target.
        EXPECT_NEAR (g.getGain(), c.closedGain, 1.0e-3f * c.closedGain);

        // With look-ahead off, a further 100 ms compares each output sample with the current input
        // times the closed gain.
        for (int i = 0; i < 4800; ++i)
        {
            const float x = tone.next();
            const float y = g.processSample (x);
            if (c.closedGain == 0.0f)
                ASSERT_EQ (y, 0.0f);
            else
                ASSERT_NEAR (y, x * c.closedGain, 1.0e-3f * std::abs (x) * c.closedGain);
        }
    }
}

TEST (NoiseGateVoiceActivation, DetectorHearsTheSpeechBandAtPeakLevel)
{
    // The band detector reads a sine in the speech band at its peak level in dBFS
    // and lowers what lies outside 180 ... 3800 Hz.
    struct Case
    {
        double freq;
        float amplitude;
        float lowestDb, highestDb;
    };
    // Amplitudes of 0.1, 0.01 and 0.5 read -20, -40 and about -6 dBFS in band. A 50 Hz sine at -20
    // dBFS must read 21 to 24 dB lower, and 10 kHz must read between -60 and -35 dB.
    const Case cases[] = {
        { 1000.0, 0.1f, -20.2f, -19.8f }, { 1000.0, 0.01f, -40.2f, -39.8f }, { 600.0, 0.5f, -6.2f, -5.8f },
        { 50.0, 0.1f, -44.0f, -41.0f },   { 10000.0, 0.1f, -60.0f, -35.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.freq << " Hz at " << c.amplitude);
        GateParams p;
        NoiseGate g = preparedGate (p);
        Sine sine { rate48, c.freq, c.amplitude };
        float lowest = 0.0f, highest = -200.0f;
        for (int i = 0; i < 48000; ++i)
        {
            g.processSample (sine.next());
            // Only the second half-second is measured, after the detector has settled; every
            // sample must stay within the bounds, so ripple counts.
            if (i >= 24000)
            {
                lowest = std::min (lowest, g.getLevelDb());
                highest = std::max (highest, g.getLevelDb());
            }
        }
        EXPECT_GE (lowest, c.lowestDb);
        EXPECT_LE (highest, c.highestDb);
    }
}

TEST (NoiseGateExpander, LowersPausesByRatioBelowTheClosingLevel)
{
    struct Case
    {
        const char* name;
        float ratio, thresholdDb, hysteresisDb, rangeDb;
        float inputDb;
        float expectedGainDb;
    };
    // With the threshold at -45 dB and 4 dB of hysteresis, the closing level is -49 dB. An input
    // of -59 dB lies 10 dB below it, so at 2.5:1 the gain is -(2.5 - 1) × 10 = -15 dB. The range
    // caps the cut: to 10 dB in the second case, and at -100 dB input the -102 dB from 3:1 is
    // capped at -90. Between the closing level and the threshold, or above it, the gain stays at 0
    // dB.
    const Case cases[] = {
        { "10 dB below the closing level at 2.5:1", 2.5f, -45.0f, 4.0f, 90.0f, -59.0f, -15.0f },
        { "limited by the range", 2.5f, -45.0f, 4.0f, 10.0f, -59.0f, -10.0f },
        { "between closing level and threshold", 2.5f, -45.0f, 4.0f, 90.0f, -47.0f, 0.0f },
        { "above the threshold", 2.5f, -45.0f, 4.0f, 90.0f, -40.0f, 0.0f },
        { "ratio 1 never lowers", 1.0f, -45.0f, 4.0f, 90.0f, -70.0f, 0.0f },
        { "no hysteresis at 4:1", 4.0f, -40.0f, 0.0f, 90.0f, -50.0f, -30.0f },
        { "deep pause limited by the range", 3.0f, -45.0f, 4.0f, 90.0f, -100.0f, -90.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateParams p;
        p.mode = 0;
        p.ratio = c.ratio;
        p.thresholdDb = c.thresholdDb;
        p.hysteresisDb = c.hysteresisDb;
        p.rangeDb = c.rangeDb;
        p.lookaheadMs = 10.0f; // only the voice activation delays
        NoiseGate g = preparedGate (p);
        EXPECT_EQ (g.getDelaySamples(), 0);

        const float x = dbToAmplitude (c.inputDb);
        // Long enough for the 120 ms release to settle even at -90 dB.
        float y = 0.0f;
        // Four seconds of a constant input: the level must read the input exactly, and both gain
        // and output must match the expected gain within 0.1 %.
        for (int i = 0; i < 192000; ++i)
            y = g.processSample (x);
        EXPECT_NEAR (g.getLevelDb(), c.inputDb, 1.0e-3f);
        const float expected = dbToAmplitude (c.expectedGainDb);
        EXPECT_NEAR (g.getGain(), expected, expected * 1.0e-3f);
        EXPECT_NEAR (y, x * expected, x * expected * 1.0e-3f);
    }
}

TEST (NoiseGateVoiceActivation, LookAheadDelaysTheSignal)
{
    struct Case
    {
        const char* name;
        double rate;
        int mode;
        bool enabled;
        float lookaheadMs;
        int delay;
    };
    // The delay is lookahead times rate over 1000: 10 ms gives 480 samples at 48 kHz and 441 at
    // 44.1 kHz, and 30 ms gives 1440. The prepared line holds 2402 samples, so 60 ms (2880) is cut
    // to 2401. Expander mode and a disabled gate report no delay.
    const Case cases[] = {
        { "10 ms", rate48, 1, true, 10.0f, 480 },
        { "none", rate48, 1, true, 0.0f, 0 },
        { "30 ms", rate48, 1, true, 30.0f, 1440 },
        { "beyond the line: its length minus one", rate48, 1, true, 60.0f, 2401 },
        { "10 ms at 44.1 kHz", 44100.0, 1, true, 10.0f, 441 },
        { "expander", rate48, 0, true, 10.0f, 0 },
        { "disabled", rate48, 1, false, 10.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GateParams p;
        p.mode = c.mode;
        p.enabled = c.enabled;
        p.lookaheadMs = c.lookaheadMs;
        p.rangeDb = 0.0f; // even a closed gate passes at unity
        NoiseGate g = preparedGate (p, c.rate);
        EXPECT_EQ (g.getDelaySamples(), c.delay);

        // 200 ms of silence comes first, so the line is filled and the impulse's output position
        // depends on the delay alone.
        for (int i = 0; i < 9600; ++i)
            g.processSample (0.0f);
        std::vector<float> in (4000, 0.0f);
        in[0] = 0.5f;
        const auto out = run (g, in);
        int peakAt = 0;
        // Index 0 wins ties, which is where an undelayed impulse lands.
        for (int i = 1; i < static_cast<int> (out.size()); ++i)
            if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) peakAt]))
                peakAt = i;
        EXPECT_EQ (peakAt, c.delay);
        EXPECT_NEAR (out[(size_t) peakAt], 0.5f, 1.0e-4f);
    }
}

TEST (NoiseGateVoiceActivation, ChangingTheDelayRestartsTheLine)
{
    GateParams base;
    base.rangeDb = 0.0f;

    struct Case
    {
        const char* name;
        GateParams changed;
        bool restore; // go back to base after a few samples
        int delayAfter;
        bool impulseComesOut;
    };
    // Each case leaves an impulse that has spent 101 samples in the 480-sample line, then changes
    // settings. A threshold change keeps the line, so the impulse leaves 480 - 101 = 379 samples
    // into the next run. Switching to the expander or disabling, even for 10 samples and back, or
    // lengthening the look-ahead to 20 ms (960 samples), clears the impulse from the line.
    GateParams threshold = base, expander = base, disabled = base, longer = base;
    threshold.thresholdDb = -50.0f;
    expander.mode = 0;
    disabled.enabled = false;
    longer.lookaheadMs = 20.0f;
    const Case cases[] = {
        { "other settings keep the line", threshold, false, 480, true },
        { "expander and back", expander, true, 480, false },
        { "disabled and back", disabled, true, 480, false },
        { "longer look-ahead", longer, false, 960, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoiseGate g = preparedGate (base);
        for (int i = 0; i < 9600; ++i)
            g.processSample (0.0f);
        g.processSample (0.5f); // now inside the line
        for (int i = 0; i < 100; ++i)
            g.processSample (0.0f);

        g.update (c.changed);
        if (c.restore)
        {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ (g.processSample (0.0f), 0.0f);
            g.update (base);
        }
        EXPECT_EQ (g.getDelaySamples(), c.delayAfter);

        const auto out = run (g, std::vector<float> (3000, 0.0f));
        float largest = 0.0f;
        for (float y : out)
            largest = std::max (largest, std::abs (y));
        EXPECT_EQ (largest > 0.4f, c.impulseComesOut);
        if (c.impulseComesOut)
        {
            EXPECT_NEAR (out[480 - 101], 0.5f, 1.0e-4f); // 101 samples after it went in
        }
    }
}

TEST (NoiseGate, UpdateKeepsTheGateStateAndResetRestartsIt)
{
    // A prepared voice gate starts closed at gain 0 and an expander starts open at gain 1; reset
    // must return each mode to that state.
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        GateParams p;
        p.mode = mode;
        NoiseGate g = preparedGate (p);
        EXPECT_EQ (g.getGain(), mode == 1 ? 0.0f : 1.0f);
        EXPECT_EQ (g.isOpen(), mode != 1);

        auto tone = detectorTone();
        for (int i = 0; i < 48000; ++i)
            g.processSample (tone.next());
        ASSERT_TRUE (g.isOpen());
        const float gain = g.getGain();
        const int hold = g.getHoldCounter();

        p.attackMs = 20.0f;
        p.releaseMs = 500.0f;
        p.thresholdDb = -50.0f;
        p.holdMs = 10.0f;
        // New timing and threshold settings must leave the open state, the gain and the hold
        // counter untouched, while the hold length follows at once: 10 ms becomes 480 samples.
        g.update (p);
        EXPECT_TRUE (g.isOpen());
        EXPECT_EQ (g.getGain(), gain);
        EXPECT_EQ (g.getHoldCounter(), hold);
        EXPECT_EQ (g.getHoldSamples(), 480);

        // reset clears the envelope, the power, the hold counter and the delay line, but keeps the
        // settings last passed to update.
        g.reset();
        EXPECT_EQ (g.getGain(), mode == 1 ? 0.0f : 1.0f);
        EXPECT_EQ (g.isOpen(), mode != 1);
        EXPECT_EQ (g.getEnvelope(), 0.0f);
        EXPECT_EQ (g.getPower(), 0.0f);
        EXPECT_EQ (g.getHoldCounter(), 0);
        EXPECT_EQ (g.getSettings(), p);
        for (float v : g.getDelayLine())
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (NoiseGate, DisabledPassesTheSignalWhileItsMeterKeepsMoving)
{
    GateParams p;
    p.enabled = false;
    NoiseGate g = preparedGate (p);
    // A disabled gate has no delay and passes each sample bit for bit at gain 1, but its level
    // meter still tracks the input.
    ASSERT_EQ (g.getDelaySamples(), 0);

    const float x = dbToAmplitude (-30.0);
    for (int i = 0; i < 9600; ++i)
    {
        ASSERT_EQ (g.processSample (x), x);
        ASSERT_EQ (g.getGain(), 1.0f);
    }
    EXPECT_NEAR (g.getLevelDb(), -30.0f, 1.0e-3f);

    // In silence the peak follower falls with its 40 ms release.
    for (int i = 0; i < 1920; ++i)
        g.processSample (0.0f);
    // At 48 kHz, 40 ms is 1920 samples, one time constant of the release. The level falls by a
    // factor of e, that is 20·log10(e) ≈ 8.69 dB, to about -38.7 dB.
    EXPECT_NEAR (g.getLevelDb(), -30.0f - 20.0f * std::log10 (std::exp (1.0f)), 0.05f);
    for (int i = 0; i < 480000; ++i)
        g.processSample (0.0f);
    // After ten seconds of silence the reading bottoms out at -120 dB, the same floor that an
    // unprepared gate reports.
    EXPECT_EQ (g.getLevelDb(), -120.0f);
}

TEST (NoiseGate, ConstructedGateHasNoDelayUntilPrepared)
{
    NoiseGate g;
    EXPECT_EQ (g.getGain(), 1.0f);
    EXPECT_EQ (g.getLevelDb(), -120.0f);
    EXPECT_EQ (g.getDelaySamples(), 0);
    EXPECT_TRUE (g.getDelayLine().empty());

    g.update (GateParams {});
    EXPECT_EQ (g.getDelaySamples(), 0);
    g.prepare (rate48);
    // After prepare at 48 kHz the default settings give a 2402-sample line, 480 samples of
    // look-ahead and click filter (10 ms) and a 12000-sample hold (250 ms).
    EXPECT_EQ (g.getDelayLine().size(), 2402u);
    EXPECT_EQ (g.getDelaySamples(), 480);
    EXPECT_EQ (g.getMinOpenSamples(), 480);
    EXPECT_EQ (g.getHoldSamples(), 12000);
}
