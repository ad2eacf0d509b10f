// What reaches the virtual cable, judged against the offline rendering of the same
// input sample for sample, while the microphone and the cable call back with the timing
// measured on real sound servers; and a cable output that stops calling back.
#include "EngineFixture.h"

#include "engine/params/FactoryPresets.h"
#include "tests/engine/TestSignals.h"
#include "tests/support/DeliveryCheck.h"

#include <cmath>
#include <cstdint>
#include <functional>

using namespace tvp;
using namespace tvp::test;

namespace
{

// Callback timing of one device: blocks in pairs, 30 ms hiccups at the given times,
// up to 2 ms of scheduling jitter. `period` is the device's true block time.
TestDevice::DeliveryDelay serverTiming (double period, std::vector<double> hiccups, std::uint32_t seed)
{
    return [=] (std::int64_t block)
    {
        const double due = (double) (block + 1) * period; // the streams start at time 0
        double delay = block % 2 == 0 ? period : 0.0;      // a pair comes when its second block is due
        for (const double h : hiccups)
            if (due + delay >= h && due + delay < h + 0.030)
                delay = h + 0.030 - due;
        auto x = (std::uint32_t) block * 2654435761u + seed; // a fixed jitter per block
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return delay + 0.002 * (double) (x % 1000u) / 1000.0;
    };
}

std::vector<double> hiccupTimes (double start, double seconds)
{
    const double gaps[] = { 1.3, 0.9, 1.7, 1.1, 2.3, 0.7, 1.5 };
    std::vector<double> t;
    int g = 0;
    for (double time = start; time < seconds; time += gaps[g++ % 7])
        t.push_back (time);
    return t;
}

std::vector<double> shifted (std::vector<double> t, double by)
{
    for (auto& v : t)
        v += by;
    return t;
}

std::vector<double> joined (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Speech with a noise texture under it (its pauses are never silent), as a microphone's signal.
std::vector<float> texturedSpeech (double rate, double seconds, unsigned seed)
{
    auto input = speechLikeSignal (rate, seconds, seconds, 0.5f, 0.01f);
    const auto texture = bandLimitedNoise ((int) input.size(), 0.02f, seed);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += texture[i];
    return input;
}

juce::AudioBuffer<float> monoBuffer (const std::vector<float>& x)
{
    juce::AudioBuffer<float> buffer (1, (int) x.size());
    buffer.copyFrom (0, 0, x.data(), (int) x.size());
    return buffer;
}

class EngineDelivery : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->setClock ([w = world] { return w->getSimulatedTime(); });
    }

    // The whole machine stands still where `stallEnd` moves a time: the microphone's blocks
    // (of `block` samples at 48 kHz) that fall in a stall come at its end.
    void stallMicrophone (std::function<double (double)> stallEnd, int block)
    {
        const double period = block / 48000.0;
        mic.setDeliveryDelay ([period, stallEnd = std::move (stallEnd)] (std::int64_t b)
                              { const double due = (double) (b + 1) * period; return stallEnd (due) - due; });
    }

    // What the chain sees captured for `seconds` from its first block, the devices open, and
    // `server` in the test cable's place.
    void openWithCable (juce::AudioIODevice& server, double seconds)
    {
        engine->startCapture (seconds + 5.0);
        openAll (false);
        cable.setStalled (true);
        engine->cableCallback.audioDeviceAboutToStart (&server);
    }
};

struct DeliveryCase
{
    const char* name;
    double cableSkew; // the cable's clock against the microphone's
};

void PrintTo (const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class EngineDeliverySchedules : public EngineDelivery, public testing::WithParamInterface<DeliveryCase>
{
};

// After settling (the worst coincidence of hiccups in this schedule comes at 34 s), every
// processed sample reaches the cable once, in order, at a lag that glides by less than a
// sample in any 100 ms: the capture matches the offline rendering of the same input
// through the same chain. On one clock it matches exactly. Nothing ran dry or over.
TEST_P (EngineDeliverySchedules, CableCarriesTheOfflineRenderingSampleForSample)
{
    constexpr double seconds = 70.0, settle = 40.0, rate = 48000.0;
    const auto params = defaultParamsWithEq();
    const auto input = texturedSpeech (rate, seconds + 1.0, 11);
    const auto reference = renderOffline (params, input, rate, nullptr);

    const auto micSignal = monoBuffer (input);
    mic.setInputSignal (micSignal, false);
    engine->liveParams.publish (params);

    const auto& c = GetParam();
    const double period = 256.0 / rate;
    const auto both = hiccupTimes (2.0, seconds);
    mic.setDeliveryDelay (serverTiming (period, joined (both, hiccupTimes (2.6, seconds)), 7));
    cable.setClockSkew (c.cableSkew);
    cable.setDeliveryDelay (serverTiming (period / (1.0 + c.cableSkew), joined (shifted (both, 0.001), hiccupTimes (3.1, seconds)), 8));

    openAll (false);
    std::vector<float> delivered;
    int underrunsBefore = 0, overflowsBefore = 0;
    for (double t = 0.0; t < seconds; t += 1.0)
    {
        world->advance (1.0);
        tick();
        const auto out = cable.takeCapturedOutput();
        delivered.insert (delivered.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
        if (t + 1.0 == settle)
        {
            underrunsBefore = engine->getStatus().underruns;
            overflowsBefore = engine->getStatus().overflows;
        }
    }

    const auto status = engine->getStatus();
    EXPECT_EQ (status.underruns - underrunsBefore, 0) << underrunsBefore << " while settling";
    EXPECT_EQ (status.overflows - overflowsBefore, 0);
    EXPECT_EQ (status.cableStalls, 0);
    // what 30 ms hiccups on both sides, blocks in pairs and 2 ms of jitter need
    EXPECT_LT (status.fifoMs, 70.0f);

    const auto report = compareDelivery (delivered, reference, (size_t) (settle * rate), 4800, 8000, 1.0, -35.0);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.windows, 200);
    if (c.cableSkew == 0.0)
    {
        EXPECT_EQ (report.worstResidualDb, -300.0); // bit for bit
    }
    std::printf ("%s: latency %.1f ms (chain %.1f, reserve %.1f), lag %.2f .. %.2f, step %.3f, residual %.1f dB, "
                 "underruns while settling %d\n",
                 c.name, status.latencyMs, status.chainLatencyMs, status.fifoMs, report.firstLag, report.lastLag,
                 report.largestLagStep, report.worstResidualDb, underrunsBefore);
}

INSTANTIATE_TEST_SUITE_P (ServerTiming, EngineDeliverySchedules,
                          testing::Values (DeliveryCase { "SharedClock", 0.0 },
                                           DeliveryCase { "CableClock100ppmFast", 0.0001 }),
                          [] (const testing::TestParamInfo<DeliveryCase>& p) { return std::string (p.param.name); });

//==============================================================================
// A sound server's output that keeps the reserve in its own queue: it renders a block
// every 256 samples, all the blocks of a stall at once when the stall ends (before the
// microphone's burst from the same stall arrives), and asks the engine for more after
// every block. It is the engine's cable output in name, so the engine feeds it.
class PacedServerOutput final : public juce::AudioIODevice, public PacedDevice
{
public:
    PacedServerOutput() : juce::AudioIODevice (cableName, "Test") {}

    void setPacedSource (PacedSource* s) noexcept override { source = s; }
    PacedSource* getSource() const noexcept { return source; }

    // One block played from the queue (silence for what is missing), then the request
    // (`ask`: the server asks after each block it played, once after a burst of them).
    void render (juce::AudioIODeviceCallback& callback, double gapSeconds, bool ask = true)
    {
        longestGap = std::max (longestGap, gapSeconds);
        // like a server's prebuffering: nothing plays before the first block is there
        started = started || queue.size() > head;
        const auto taken = std::min (queue.size() - head, (size_t) block);
        played.insert (played.end(), queue.begin() + (long) head, queue.begin() + (long) (head + taken));
        played.insert (played.end(), (size_t) block - taken, 0.0f);
        head += taken;
        if (taken < (size_t) block && source != nullptr && started)
        {
            ++ranDry;
            source->ranDry (longestGap);
        }
        if (! ask)
            return;
        const int frames = source != nullptr ? source->framesReady ((int) (queue.size() - head), block, 0) / block * block : 0;
        std::vector<float> out ((size_t) block);
        float* channels[] = { out.data() };
        for (int k = 0; k < frames; k += block)
        {
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 1, block, {});
            queue.insert (queue.end(), out.begin(), out.end());
        }
    }

    // Renders every block due up to `end` in the world's time, each once the world has
    // run to just before it (the microphone up to then); `heldBack` moves a block's time
    // to the end of a stall, so that a stall's blocks come all at once, before the
    // microphone's burst from the same stall. `serverLate` moves a block's time as the
    // server's own hiccup (its thread late, the program and the microphone on time): the
    // blocks that fell due meanwhile are played at once, and it asks once after them, as a
    // sound server that catches up does (the program then finds the queue low: a near miss).
    void runUntil (TestDeviceWorld& world, juce::AudioIODeviceCallback& callback, double end,
                   const std::function<double (double)>& heldBack, const std::function<double (double)>& serverLate = {})
    {
        const auto dueAt = [&] (long k) { return heldBack ((double) (k + 1) * block / 48000.0); };
        const auto playedAt = [&] (long k) { return serverLate ? std::max (dueAt (k), serverLate (dueAt (k))) : dueAt (k); };
        for (;; ++renders)
        {
            const double at = playedAt (renders);
            if (at > end)
                break;
            world.advance (at - 1.0e-7 - world.getSimulatedTime());
            // (a late block followed by one played at the same moment: a catch-up of the server's own)
            const bool burst = at > dueAt (renders) && playedAt (renders + 1) == at;
            render (callback, at - lastRender, ! burst);
            lastRender = at;
        }
        world.advance (end - world.getSimulatedTime());
    }

    std::vector<float> played;
    int ranDry = 0;
    static constexpr int block = 256;

    juce::StringArray getOutputChannelNames() override { return { "1" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 1; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    PacedSource* source = nullptr;
    std::vector<float> queue;
    size_t head = 0;
    double longestGap = 0.0, lastRender = 0.0;
    long renders = 0;
    bool started = false;
};

// Through such an output the engine's cable carries the offline rendering of the input
// sample for sample, once the reserve has met the machine's longest stall: later stalls
// as long pass without a gap. Before the microphone delivers anything, and while the
// routing is off, silence keeps the queue at the reserve (the server never runs dry).
// A stopping output lets go of the engine.
TEST_F (EngineDelivery, PacedServerOutputCarriesTheOfflineRenderingThroughStalls)
{
    // (after the cable's start, whose stalls are covered and not learnt, and its cover faded)
    constexpr double start = 1.0 + AudioEngine::cableStartSeconds + 20.0;
    constexpr double rate = 48000.0, seconds = start + 40.0, settle = start + 15.0;
    const auto params = defaultParamsWithEq();
    const auto input = texturedSpeech (rate, seconds + 1.0, 13);

    // stalls of both sides: 80 ms at 3 s teaches the reserve; as long or shorter later
    std::vector<std::pair<double, double>> stalls { { 3.0, 0.08 }, { 7.3, 0.05 }, { 16.1, 0.08 }, { 21.7, 0.06 },
                                                    { 26.2, 0.079 }, { 33.9, 0.03 } };
    for (auto& stall : stalls)
        stall.first += start;
    const auto stallEnd = [&] (double t)
    {
        for (const auto& [start, length] : stalls)
            if (t >= start && t < start + length)
                return start + length;
        return t;
    };
    stallMicrophone (stallEnd, PacedServerOutput::block);
    const auto micSignal = monoBuffer (input);
    engine->liveParams.publish (params);
    engine->setCableRouting (false);

    PacedServerOutput server;
    openWithCable (server, seconds);
    ASSERT_NE (server.getSource(), nullptr);

    const auto runUntil = [&] (double end) { server.runUntil (*world, engine->cableCallback, end, stallEnd); };

    runUntil (start); // no voice yet, routing off: silence at the reserve (and the cable's start passes)
    EXPECT_EQ (server.ranDry, 0);
    engine->setCableRouting (true);
    mic.setInputSignal (micSignal, false);
    const auto micStart = mic.getInputPosition();
    runUntil (settle);
    const int dryWhileSettling = server.ranDry;
    runUntil (seconds);

    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    EXPECT_EQ (server.ranDry, dryWhileSettling) << "stalls no longer than the first emptied the queue again";
    EXPECT_GE (dryWhileSettling, 1);
    const auto report = compareDelivery (server.played, reference, (size_t) (settle * rate), 4800, 24000, 1.0, -35.0);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.worstResidualDb, -300.0); // bit for bit
    EXPECT_EQ (report.firstLag, report.lastLag);
    const auto status = engine->getStatus();
    // what the 80 ms stall needs, twice over, and no more (held mostly in the server's queue,
    // so not in the ring's fill, fifoMs)
    EXPECT_GT (status.cableReserveMs, 80.0f);
    EXPECT_LT (status.cableReserveMs, 200.0f);
    std::printf ("paced: reserve %.1f ms, lag %.0f samples (microphone from %lld), dry %d while settling\n",
                 status.cableReserveMs, report.firstLag, (long long) micStart, dryWhileSettling);

    engine->cableCallback.audioDeviceStopped();
    EXPECT_EQ (server.getSource(), nullptr);
}

// A stall raises the delay; it comes back down in the pauses, where nobody hears it. A
// minute after a 150 ms stall of the machine the reserve (and the status) is within 10 ms
// of where it started, every sample skipped was below -60 dBFS in the offline rendering,
// and the voice in between is that rendering sample for sample.
TEST_F (EngineDelivery, PacedDelayComesBackDownInThePausesAfterAStall)
{
    // (after the cable's start, whose stalls are covered and not learnt, and its cover faded)
    constexpr double start = AudioEngine::cableStartSeconds + 20.0;
    constexpr double rate = 48000.0, seconds = start + 66.0, stallAt = start + 5.0, stallLength = 0.15;
    const auto params = defaultParamsWithEq();
    const auto input = phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const auto stallEnd = [=] (double t) { return t >= stallAt && t < stallAt + stallLength ? stallAt + stallLength : t; };
    stallMicrophone (stallEnd, PacedServerOutput::block);
    const auto micSignal = monoBuffer (input);
    mic.setInputSignal (micSignal, false);
    engine->liveParams.publish (params);

    PacedServerOutput server;
    openWithCable (server, seconds);
    const auto runUntil = [&] (double end) { server.runUntil (*world, engine->cableCallback, end, stallEnd); };

    runUntil (stallAt - 0.5);
    tick();
    const auto atStart = engine->getStatus();
    const auto beforeStall = server.played;
    runUntil (stallAt + 1.0);
    tick();
    const auto afterStall = engine->getStatus();
    runUntil (seconds);
    tick();
    const auto atEnd = engine->getStatus();

    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    EXPECT_EQ (server.ranDry, 1);
    EXPECT_GT (afterStall.cableReserveMs, atStart.cableReserveMs + 100.0f) << "the stall should have raised the reserve";
    EXPECT_NEAR (atEnd.cableReserveMs, atStart.cableReserveMs, 10.0f);
    EXPECT_NEAR (atEnd.fifoMs, atStart.fifoMs, 10.0f);
    EXPECT_NEAR (atEnd.latencyMs, atStart.latencyMs, 10.0f);

    // (from after the cable's start, whose reserve came down in the pauses before)
    const auto before = followSkips (beforeStall, reference, (size_t) (start * rate), 24000, 14400, 0.001f);
    ASSERT_TRUE (before.clean()) << before.firstProblem;
    EXPECT_EQ (before.skips, 0);
    const auto after = followSkips (server.played, reference, (size_t) ((stallAt + 0.5) * rate), 24000, 14400, 0.001f);
    EXPECT_TRUE (after.clean()) << after.firstProblem;
    EXPECT_GT (after.skips, 0);
    EXPECT_GT (after.firstLag, before.lastLag + (long) (0.1 * rate));
    EXPECT_NEAR ((double) after.lastLag, (double) before.lastLag, 0.010 * rate);
    std::printf ("reserve %.1f ms at the start, %.1f ms after the stall, %.1f ms at the end (latency %.1f -> %.1f "
                 "-> %.1f ms); lag %ld -> %ld -> %ld samples in %ld skips of %ld samples, loudest skipped %.5f\n",
                 atStart.cableReserveMs, afterStall.cableReserveMs, atEnd.cableReserveMs, atStart.latencyMs,
                 afterStall.latencyMs, atEnd.latencyMs, before.lastLag, after.firstLag, after.lastLag, after.skips,
                 after.skippedSamples, after.loudestSkipped);
}

// The cable's start on a sound server, as the program meets it on a private PulseAudio
// session: the cable's sink takes its first blocks, then sits idle until 1.5 s after the
// open and catches up at once, and the microphone's source hands over its first block
// only just after that (both idle null sinks wake up that late). Then the whole program
// stands still for 80 ms while it builds its window. The start is covered: the queue never
// runs dry and every sample of the voice goes out, only pauses stretched or shortened. And
// it is not learnt: 20 s after the start the delay is near where half a minute leaves it,
// and a lone stall of the machine later (120 ms, a dry queue) is covered for a while and
// forgotten, not held for minutes as one that recurs.
TEST_F (EngineDelivery, PacedCableStartIsCoveredAndNotLearnt)
{
    constexpr double rate = 48000.0, sinkIdleFrom = 0.06, sinkWakesAt = 1.5, micWakesAt = 1.54;
    constexpr double windowStallAt = 3.0, windowStall = 0.08, laterStallAt = 30.0, laterStall = 0.12, seconds = 120.0;
    const auto params = defaultParamsWithEq();
    const auto input = phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const auto stallEnd = [=] (double t)
    {
        for (const auto [at, length] : { std::pair { windowStallAt, windowStall }, std::pair { laterStallAt, laterStall } })
            if (t >= at && t < at + length)
                return at + length;
        return t;
    };
    const auto outputHeldBack = [=] (double t) { return t >= sinkIdleFrom && t < sinkWakesAt ? sinkWakesAt : stallEnd (t); };
    stallMicrophone (stallEnd, PacedServerOutput::block);
    mic.setInputSignal (monoBuffer (input), false);
    engine->liveParams.publish (params);

    mic.setStalled (true); // started, but nothing handed over yet
    PacedServerOutput server;
    openWithCable (server, seconds);
    const auto runUntil = [&] (double end) { server.runUntil (*world, engine->cableCallback, end, outputHeldBack); };

    runUntil (micWakesAt);
    mic.setStalled (false);
    runUntil (20.0);
    tick();
    const auto at20 = engine->getStatus();
    const int dryInTheStart = server.ranDry;
    runUntil (laterStallAt - 1.0);
    tick();
    const auto beforeLater = engine->getStatus();
    const auto untilLater = server.played;
    runUntil (laterStallAt + 1.0);
    tick();
    const auto afterLater = engine->getStatus();
    runUntil (seconds);
    tick();
    const auto atEnd = engine->getStatus();

    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    EXPECT_EQ (dryInTheStart, 0) << "the start ran the cable dry";
    EXPECT_EQ (at20.underruns, 0);
    EXPECT_LT (at20.cableReserveMs, 40.0f) << "the start's cover should have faded";
    EXPECT_NEAR (beforeLater.cableReserveMs, 20.0f, 1.0f) << "the start was learnt";
    EXPECT_NEAR (at20.latencyMs, beforeLater.latencyMs, 30.0f);
    EXPECT_EQ (server.ranDry, 1) << "the stall later should have run the queue dry once";
    EXPECT_GT (afterLater.cableReserveMs, 1.25f * 120.0f) << "... and raised the reserve to cover it";
    EXPECT_NEAR (atEnd.cableReserveMs, 20.0f, 10.0f) << "a lone stall was held as a recurring one";
    // from the start to the stall later, the voice whole (only pauses stretched or shortened)
    const auto start = followSkips (untilLater, reference, 0, (long) ((micWakesAt + 0.5) * rate), 14400,
                                    DriftFifo::quietLevel, true);
    EXPECT_TRUE (start.clean()) << start.firstProblem;
    EXPECT_GT (start.compared, (long) (20.0 * rate));
    std::printf ("start: %d dry, reserve %.1f ms at 20 s (status %.1f ms), %.1f ms after the stall at %.0f s, "
                 "%.1f ms at %.0f s; %ld skips, %ld stretches\n",
                 dryInTheStart, at20.cableReserveMs, at20.latencyMs, afterLater.cableReserveMs, laterStallAt,
                 atEnd.cableReserveMs, seconds, start.skips, start.stretches);
}

// A machine that stands still now and then, as a virtual machine at rest does: 30 ms every
// 6 s, and once 70 ms, 40 s after the start. The stalls soon after the start show it: a cover
// of half as much again as the start's stays for the first minute, so the long stall in it
// empties nothing and the voice goes out whole; after that minute the cover fades onto what
// the stalls taught. A long stall in the start itself (which runs the start's cover dry) is
// the start's: what it asked for fades from the start's end, held or not.
struct StallingMachineCase
{
    const char* name;
    double startStall; // seconds, 3 s after the start (0: none)
};

void PrintTo (const StallingMachineCase& c, std::ostream* os) { *os << c.name; }

class EngineDeliveryStallingMachine : public EngineDelivery, public testing::WithParamInterface<StallingMachineCase>
{
};

TEST_P (EngineDeliveryStallingMachine, KeepsACoverOfItsOwnForTheFirstMinute)
{
    constexpr double rate = 48000.0, seconds = 120.0, startStallAt = 3.0, longStallAt = 40.0, longStall = 0.07,
                     shortStall = 0.03;
    const auto startStall = GetParam().startStall;
    const auto params = defaultParamsWithEq();
    const auto input = phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const auto stallEnd = [=] (double t)
    {
        if (t >= startStallAt && t < startStallAt + startStall)
            return startStallAt + startStall;
        if (t >= longStallAt && t < longStallAt + longStall)
            return longStallAt + longStall;
        const auto since = std::fmod (t - 12.0, 6.0);
        return t >= 12.0 && since < shortStall ? t - since + shortStall : t;
    };
    stallMicrophone (stallEnd, PacedServerOutput::block);
    mic.setInputSignal (monoBuffer (input), false);
    engine->liveParams.publish (params);

    PacedServerOutput server;
    openWithCable (server, seconds);
    const auto runUntil = [&] (double end) { server.runUntil (*world, engine->cableCallback, end, stallEnd); };

    runUntil (AudioEngine::cableStartSeconds + 1.0);
    const int dryInTheStart = server.ranDry;
    const auto afterTheStart = server.played.size();
    runUntil (20.0);
    tick();
    const auto at20 = engine->getStatus();
    runUntil (60.0);
    tick();
    const auto at60 = engine->getStatus();
    const int dryInTheFirstMinute = server.ranDry - dryInTheStart;
    const auto firstMinute = server.played;
    runUntil (seconds);
    tick();
    const auto atEnd = engine->getStatus();

    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    const auto held = 1000.0 * ReserveRule::coverFactor * ReserveRule::startCoverSeconds;
    EXPECT_EQ (dryInTheFirstMinute, 0) << "the start's cover faded before the machine's stalls were known";
    if (startStall == 0.0)
    {
        EXPECT_EQ (at60.underruns, 0);
    }
    EXPECT_GE (at20.cableReserveMs, held - 0.5);
    EXPECT_LT (at20.cableReserveMs, held + 5.0) << "what the start's own stall asked for was held";
    EXPECT_LT (atEnd.cableReserveMs, 100.0f) << "the start's cover stayed past its minute";
    EXPECT_GE (atEnd.cableReserveMs, 2.0f * shortStall * 1000.0f) << "the recurring stalls were not learnt";
    // from the start (or the start's end, where its stall ran the queue dry), the voice whole
    const auto from = startStall == 0.0 ? std::size_t { 0 } : afterTheStart;
    const auto whole = followSkips (firstMinute, reference, from, 14400, 14400, DriftFifo::quietLevel, true);
    EXPECT_TRUE (whole.clean()) << whole.firstProblem;
    EXPECT_GT (whole.compared, (long) (45.0 * rate));
    std::printf ("stalling machine, %.0f ms stall in the start: %d dry in it, %d after it in the first minute, %d in "
                 "all; reserve %.1f ms at 20 s (status %.1f ms), %.1f ms at 60 s, %.1f ms at %.0f s\n",
                 1000.0 * startStall, dryInTheStart, dryInTheFirstMinute, server.ranDry, at20.cableReserveMs,
                 at20.latencyMs, at60.cableReserveMs, atEnd.cableReserveMs, seconds);
}

INSTANTIATE_TEST_SUITE_P (Starts, EngineDeliveryStallingMachine,
                          testing::Values (StallingMachineCase { "QuietStart", 0.0 },
                                           StallingMachineCase { "StartThatStalls", 0.16 }),
                          [] (const testing::TestParamInfo<StallingMachineCase>& c) { return std::string (c.param.name); });

// A sound server on a desktop at rest is late now and then by a few blocks and catches up
// at once, and the program finds its reserve nearly used up (here once: 22 ms at 19.5 s, as
// the start's cover fades); such a near miss is learnt. A single stall of the program after
// it (150 ms, the queue runs dry) is no recurring one for that: it is covered for a while
// and forgotten, and a minute later the reserve is back within 30 ms of where it was. Only a
// stall that comes again within ten minutes is held, and so is one after which the server
// is late by more than the reserve before it would have carried (a busy machine's hiccups,
// which the raised reserve bridges). The voice goes out whole (the dry queues' gaps apart),
// only pauses shortened or stretched.
struct LoneStallCase
{
    const char* name;
    double againAfter; // seconds from the stall to the same stall again (0: none)
    double lateAfter;  // seconds from the stall to a hiccup of the server's own (0: none)
    double late;       // ... and how long it is
};

void PrintTo (const LoneStallCase& c, std::ostream* os) { *os << c.name; }

class EngineDeliveryLoneStall : public EngineDelivery, public testing::WithParamInterface<LoneStallCase>
{
};

TEST_P (EngineDeliveryLoneStall, IsForgottenAfterTheServersOwnHiccup)
{
    constexpr double rate = 48000.0, hiccupAt = 19.5, hiccup = 0.022, stallAt = 100.0, stall = 0.15;
    const auto [name, againAfter, lateAfter, late] = GetParam();
    const double lastStallAt = stallAt + againAfter, lateAt = stallAt + lateAfter;
    const double seconds = std::max (lastStallAt, lateAt) + 61.0;
    const bool alone = againAfter == 0.0 && lateAfter == 0.0;
    const auto params = defaultParamsWithEq();
    const auto input = phrasedSpeech (rate, seconds + 1.0, 0.5f, 0.0002f);
    const auto stallEnd = [=] (double t)
    {
        for (const double at : { stallAt, lastStallAt })
            if (t >= at && t < at + stall)
                return at + stall;
        return t;
    };
    // (the server catches up at once after its own hiccup and after a stall of the whole
    // machine alike: it plays what fell due meanwhile, then asks)
    const auto serverLate = [=] (double t)
    {
        for (const auto& [at, length] : { std::pair { hiccupAt, hiccup }, std::pair { lateAt, late } })
            if (t >= at && t < at + length)
                return at + length;
        return stallEnd (t);
    };
    stallMicrophone (stallEnd, PacedServerOutput::block);
    mic.setInputSignal (monoBuffer (input), false);
    engine->liveParams.publish (params);

    PacedServerOutput server;
    openWithCable (server, seconds);
    const auto runUntil = [&] (double end)
    { server.runUntil (*world, engine->cableCallback, end, [] (double t) { return t; }, serverLate); };
    const auto statusAt = [&] (double t)
    {
        runUntil (t);
        tick();
        return engine->getStatus();
    };

    const auto before = statusAt (stallAt - 1.0);
    const int dryBefore = server.ranDry;
    const auto raised = statusAt (stallAt + 1.0);
    const int dryAtTheStall = server.ranDry - dryBefore;
    const auto aMinuteAfter = statusAt (stallAt + 60.0);
    const auto atEnd = statusAt (seconds);

    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    EXPECT_EQ (dryBefore, 0) << "the server's hiccup ran the queue dry";
    EXPECT_GT (dryAtTheStall, 0) << "the stall should have run the queue dry";
    EXPECT_GT (raised.cableReserveMs, 1.25f * 150.0f) << "the stall should have raised the reserve to cover it";
    if (alone)
    {
        // (this server reports no queue: the status's delay is the ring's and the chain's)
        EXPECT_NEAR (aMinuteAfter.cableReserveMs, before.cableReserveMs, 30.0f) << "a lone stall was held as a recurring one";
    }
    else
    {
        EXPECT_GT (atEnd.cableReserveMs, 1.25f * 150.0f) << "a stall that came again, or a later hiccup, was not held";
    }
    // The voice whole from after the start to the stall, and between and after the stalls
    // (the dry queues' gaps apart): only pauses shortened or stretched.
    long skips = 0, compared = 0;
    for (const auto& [from, to] : { std::pair { AudioEngine::cableStartSeconds + 5.0, stallAt },
                                   std::pair { stallAt + 0.5, againAfter > 0.0 ? lastStallAt : seconds },
                                   std::pair { lastStallAt + 0.5, seconds } })
    {
        if (from >= to)
            continue;
        const auto upTo = std::min (server.played.size(), (size_t) (to * rate));
        const std::vector<float> delivered (server.played.begin(), server.played.begin() + (long) upTo);
        const auto whole = followSkips (delivered, reference, (size_t) (from * rate), 24000, 14400, DriftFifo::quietLevel, true);
        EXPECT_TRUE (whole.clean()) << "from " << from << " s: " << whole.firstProblem;
        EXPECT_GT (whole.compared, (long) (0.5 * (to - from) * rate)) << "from " << from << " s";
        skips += whole.skips, compared += whole.compared;
    }
    std::printf ("%s: reserve %.1f ms before the stall, %.1f ms after it, %.1f ms a minute after, %.1f ms at the "
                 "end; %d dry in all; %ld samples compared, %ld skips\n",
                 name, before.cableReserveMs, raised.cableReserveMs, aMinuteAfter.cableReserveMs,
                 atEnd.cableReserveMs, server.ranDry, compared, skips);
}

INSTANTIATE_TEST_SUITE_P (Desktop, EngineDeliveryLoneStall,
                          testing::Values (LoneStallCase { "LoneStall", 0.0, 0.0, 0.0 },
                                           LoneStallCase { "StallAgainAfterTwentySeconds", 20.0, 0.0, 0.0 },
                                           LoneStallCase { "StallAgainAfterTwoMinutes", 120.0, 0.0, 0.0 },
                                           LoneStallCase { "ServerLateAfterTwentySeconds", 0.0, 20.0, 0.06 }),
                          [] (const testing::TestParamInfo<LoneStallCase>& c) { return std::string (c.param.name); });

// A cable output that stops calling back while it claims to play is noticed by the next
// watchdog tick once 100 ms have passed, reopened, counted and logged; a shorter gap is
// a hiccup and left alone. Samples that piled up meanwhile count as overflows.
// Repeated stalls are counted each time and logged once in ten ticks.
TEST_F (EngineDelivery, StalledCableOutputIsReopenedAndCounted)
{
    sineInput (mic, 440.0, 0.3f);
    engine->liveParams.publish (transparentParams());
    openAll (false);
    world->advance (1.0);
    tick();
    ASSERT_GT (tailRms (cable.takeCapturedOutput(), 0.5), 0.1);

    // 50 ms without a callback: a hiccup
    cable.setStalled (true);
    world->advance (0.05);
    tick();
    cable.setStalled (false);
    EXPECT_EQ (engine->getStatus().cableStalls, 0);
    EXPECT_EQ (log.count ("Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet."), 0);

    // 1.5 s without one: the ring (1.4 s) overflows, the next tick reopens the device
    world->advance (0.5);
    cable.takeCapturedOutput();
    cable.setStalled (true);
    world->advance (1.5);
    EXPECT_GT (engine->getStatus().overflows, 0);
    cable.setStalled (false); // what a reopen cures
    const int changesBefore = changes;
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 1);
    EXPECT_EQ (log.count ("Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet."), 1);
    EXPECT_GT (changes, changesBefore); // reopened like any open
    EXPECT_TRUE (std::any_of (log.lines.begin(), log.lines.end(), [] (const juce::String& l)
                              { return l.startsWith (utf8 ("Aussetzer am virtuellen Kabel: ")) && l.contains (utf8 ("übergelaufen")); }))
        << log.lines.joinIntoString ("\n");

    world->advance (1.0);
    tick();
    EXPECT_TRUE (engine->getStatus().cableOpen);
    EXPECT_GT (tailRms (cable.takeCapturedOutput(), 0.5), 0.1);
    EXPECT_EQ (engine->getStatus().cableStalls, 1);

    // It happens again soon: counted and reopened, but the log says it once in ten ticks.
    cable.setStalled (true);
    world->advance (0.2);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 2);
    EXPECT_EQ (log.count ("Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet."), 1);

    // The reopened device has not called back yet (some drivers take seconds to start):
    // that is no stall.
    world->advance (0.5);
    tick(3);
    EXPECT_EQ (engine->getStatus().cableStalls, 2);
    cable.setStalled (false);
    world->advance (1.0);
    tick();
    EXPECT_GT (tailRms (cable.takeCapturedOutput(), 0.5), 0.1);
}

// When the microphone has paused as long as the cable, the machine or the sound server
// stalled (a virtual machine's host can freeze it for 100 ms and more): the cable catches
// up by itself, and reopening it would only add a gap.
TEST_F (EngineDelivery, CableIsNotReopenedWhenTheMicrophonePausedToo)
{
    sineInput (mic, 440.0, 0.3f);
    engine->liveParams.publish (transparentParams());
    openAll (false);
    world->advance (1.0);
    tick();
    mic.setStalled (true);
    cable.setStalled (true);
    world->advance (0.3);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 0);
    EXPECT_EQ (log.count ("Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet."), 0);

    // the microphone resumes first: the cable gets its time to follow ...
    mic.setStalled (false);
    world->advance (0.05);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 0);
    // ... but when it does not, that is the cable's stall
    world->advance (0.3);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 1);
}

// A cable reopened because it stalled keeps the reserve this machine's hiccups taught
// its delivery: it needs it as much as before.
TEST_F (EngineDelivery, ReopenedStalledCableKeepsTheReserveItLearnt)
{
    sineInput (mic, 440.0, 0.3f);
    engine->liveParams.publish (transparentParams());
    const double period = 256.0 / 48000.0;
    mic.setDeliveryDelay (serverTiming (period, hiccupTimes (1.0, 20.0), 3));
    openAll (false);
    for (int i = 0; i < 8; ++i)
    {
        world->advance (1.0);
        tick();
    }
    const float learnt = engine->getStatus().cableReserveMs;
    ASSERT_GT (learnt, 30.0f) << "the hiccups should have raised the reserve";

    cable.setStalled (true);
    world->advance (0.5);
    cable.setStalled (false);
    tick();
    ASSERT_EQ (engine->getStatus().cableStalls, 1);
    world->advance (0.5);
    EXPECT_GE (engine->getStatus().cableReserveMs, learnt);
}

// A paced cable's server goes on playing what it holds: a silence of the output shorter
// than its reserve loses nothing and is no stall; a longer one is.
TEST_F (EngineDelivery, PacedCableIsStalledOnlyOnceItsServerQueueIsSpent)
{
    sineInput (mic, 440.0, 0.3f);
    engine->liveParams.publish (transparentParams());
    const double period = PacedServerOutput::block / 48000.0;
    mic.setDeliveryDelay ([=] (std::int64_t block)
    {
        const double due = (double) (block + 1) * period;
        return due >= 0.5 && due < 0.62 ? 0.62 - due : 0.0; // the machine's stall holds it back too
    });
    openAll (false);
    cable.setStalled (true);
    PacedServerOutput server;
    engine->cableCallback.audioDeviceAboutToStart (&server);
    const auto stallEnd = [] (double t) { return t >= 0.5 && t < 0.62 ? 0.62 : t; };
    server.runUntil (*world, engine->cableCallback, 1.0, stallEnd); // a 120 ms stall teaches a reserve of about 160 ms
    tick();
    ASSERT_GT (engine->getStatus().cableReserveMs, 150.0f);

    // the output is silent for 150 ms while the microphone goes on: the queue bridges it
    world->advance (0.15);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 0);
    // ... for 400 ms: spent, the cable is reopened
    world->advance (0.25);
    tick();
    EXPECT_EQ (engine->getStatus().cableStalls, 1);
}

struct DelayCase
{
    const char* name;
    bool paced;   // a sound server's output: the reserve waits partly in its queue
};

void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.name; }

class EngineStatusDelay : public EngineDelivery, public testing::WithParamInterface<DelayCase>
{
};

// The status's delay is the delay the voice has, from the microphone's sample to its
// processed self leaving the cable's device: the microphone's latency and block, the
// chain, what waits in the engine's ring, and what the output's device holds (through a
// sound server, its queue and its sink's latency). Each sample counted once, within a block.
TEST_P (EngineStatusDelay, StatusShowsTheDelayTheVoiceHas)
{
    constexpr double rate = 48000.0, seconds = 20.0;
    constexpr int block = 128, micLatency = 64, sinkLatency = 480;
    world->addDevice ({ .name = "Server Mic", .numInputChannels = 1, .inputLatencySamples = micLatency });
    world->addDevice ({ .name = "Server Cable", .numOutputChannels = 2, .outputLatencySamples = sinkLatency,
                        .paced = GetParam().paced });
    const auto params = defaultParamsWithEq();
    const auto input = texturedSpeech (rate, seconds + 1.0, 5);
    const auto reference = renderOffline (params, input, rate, nullptr);
    const auto micSignal = monoBuffer (input);
    world->findDevice ("Server Mic")->setInputSignal (micSignal, false);
    engine->liveParams.publish (params);
    engine->setSampleRateAndBufferSize (rate, block);
    ASSERT_EQ (engine->openInput ("Server Mic"), juce::String());
    ASSERT_EQ (engine->openCableOutput ("Server Cable"), juce::String());

    std::vector<float> delivered;
    std::vector<float> shown;
    for (double t = 0.0; t < seconds; t += 0.5)
    {
        world->advance (0.5);
        tick();
        const auto out = world->findDevice ("Server Cable")->takeCapturedOutput();
        delivered.insert (delivered.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
        if (t >= 5.0)
            shown.push_back (engine->getStatus().latencyMs);
    }
    const auto report = compareDelivery (delivered, reference, (size_t) (5.0 * rate), 4800, 20000);
    ASSERT_TRUE (report.clean()) << report.firstProblem;
    ASSERT_EQ (report.firstLag, report.lastLag);
    // both devices started at time 0: the microphone's sample p was taken at (p - micLatency) / rate,
    // the cable's sample q leaves the device at (q + block + sinkLatency) / rate
    const double delayMs = (report.firstLag + block + micLatency + sinkLatency) * 1000.0 / rate;
    // (read between blocks, where the microphone's block has just gone on: a block less then)
    for (const float ms : shown)
        EXPECT_NEAR (ms, delayMs, (block + 1) * 1000.0 / rate) << "lag " << report.firstLag;
}

INSTANTIATE_TEST_SUITE_P (Outputs, EngineStatusDelay,
                          testing::Values (DelayCase { "SoundServer", true }, DelayCase { "Plain", false }),
                          [] (const auto& param) { return std::string (param.param.name); });

// With routing on but no cable playing (none set up yet, or it was closed), nothing
// piles up for it: no overflows counted, no drop-out lines in the log.
TEST_F (EngineDelivery, NoCablePlayingMeansNothingQueuedForIt)
{
    sineInput (mic, 440.0, 0.3f);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    engine->setCableRouting (true);
    world->advance (3.0);
    tick (12);
    EXPECT_EQ (engine->getStatus().overflows, 0);

    ASSERT_EQ (engine->openCableOutput (cableName), juce::String());
    world->advance (1.0);
    tick();
    ASSERT_GT (tailRms (cable.takeCapturedOutput(), 0.5), 0.1);
    engine->openCableOutput ("");
    world->advance (3.0);
    tick (12);
    EXPECT_EQ (engine->getStatus().overflows, 0);
    EXPECT_FALSE (std::any_of (log.lines.begin(), log.lines.end(), [] (const juce::String& l)
                               { return l.startsWith (utf8 ("Aussetzer am virtuellen Kabel: ")); }))
        << log.lines.joinIntoString ("\n");
}

} // namespace
