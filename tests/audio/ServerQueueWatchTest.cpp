#include "engine/audio/ServerQueueWatch.h"
#include "engine/dsp/DriftFifo.h"
#include "tests/engine/TestSignals.h"
#include "tests/support/DeliveryCheck.h"

#include <gtest/gtest.h>

#include <random>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tvp
{
namespace
{
using namespace tvp::test;

// A sound server's playback stream as the device type meets it, stepped in blocks of
// 256 at 48 kHz. Every `quantum` samples its graph runs a cycle: the server takes a
// quantum from the queue and asks for what it took, then the microphone's quantum
// arrives (after the request of the same cycle, the worse order). A server that plays
// only whole quanta (pipewire-pulse with prebuffering) holds back a smaller queue and
// plays silence, and says nothing: no request, no report of a dry queue. One that plays
// what it has (PulseAudio) plays a shorter queue and silence after it, and reports that.
// Besides the requests the stream offers a write every block, as the device's does (the
// watch answers these on a server that plays whole quanta only).
struct ServerCase
{
    const char* name;
    int quantum;
    bool wholeQuantaOnly;
};

class PacedStream : public testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256, tlength = 14336;  // what the stream opens with: 300 ms in whole blocks

    DriftFifo fifo;
    ServerQueueWatch watch;
    std::deque<float> queue;
    std::vector<float> played;
    bool started = false;
    int dry = 0;       // reported dry
    int heldBack = 0;  // quanta held back after the start
    int take = 0;      // what the server takes at once, as the device tells the source

    void offer (bool asked, double now)
    {
        const int queued = (int) queue.size();
        const auto o = watch.offer (queued, block, block / rate, asked, now);
        if (! o.write)
            return;
        if (o.dryStall > 0.0)
            fifo.pacedRanDry (o.dryStall);
        else if (o.lateStall > 0.0)
            fifo.pacedRequestLate (o.lateStall);
        const int frames = std::clamp (fifo.pacedReady (o.counted, block, now, take), 0, tlength - queued) / block * block;
        std::vector<float> out ((size_t) block);
        for (int k = 0; k < frames; k += block)
        {
            fifo.pull (out.data(), block, now);
            queue.insert (queue.end(), out.begin(), out.end());
        }
        watch.wrote (queued + frames, now);
    }

    void cycle (int quantum, bool wholeQuantaOnly, double now)
    {
        if ((int) queue.size() >= (wholeQuantaOnly ? quantum : 1))
        {
            const int taken = std::min ((int) queue.size(), quantum);
            played.insert (played.end(), queue.begin(), queue.begin() + taken);
            played.insert (played.end(), (size_t) (quantum - taken), 0.0f);
            queue.erase (queue.begin(), queue.begin() + taken);
            started = true;
            offer (true, now);  // the server's request
            if (taken < quantum)
                ranDry (now);
        }
        else
        {
            // held back, silently
            played.insert (played.end(), (size_t) quantum, 0.0f);
            heldBack += started ? 1 : 0;
        }
    }

    // what the device does when the server reports the queue dry
    void ranDry (double now)
    {
        ++dry;
        if (watch.started())
            fifo.pacedRanDry (watch.stall (now));
        offer (true, now);
    }

    // The microphone hands on `blocks` blocks of `input` from `pushed` on, as far as it goes.
    void microphone (const std::vector<float>& input, size_t& pushed, int blocks, double now)
    {
        for (int k = 0; k < blocks && pushed + (size_t) block <= input.size(); ++k, pushed += block)
            fifo.push (input.data() + pushed, block, now);
    }

    // a talker's phrases, and a stream on a server that takes `quantum` frames at each cycle
    std::vector<float> start (int quantum, double seconds)
    {
        watch.reset (true);
        fifo.configure (rate, rate, 0.02 * rate);
        take = quantum;
        offer (true, 0.0);
        return phrasedSpeech (rate, seconds, 0.5f, 0.0002f);
    }
};

class PacedStreamOnServer : public PacedStream, public testing::WithParamInterface<ServerCase>
{
};

// The queue starts on every server, then carries the microphone sample for sample. On a
// server that plays only whole quanta a queue topped up to the start reserve (20 ms,
// below a quantum of 85 ms) would never be played: the stream's own offers grow it until
// the server starts, and the reserve holds the quantum the server takes. Each of the
// microphone's quanta is handed on at the offer after it came, so it waits for the next
// cycle only, not for the next request and a cycle more. A server that plays block by
// block keeps the start reserve and never runs dry.
TEST_P (PacedStreamOnServer, StartsAndCarriesEverySample)
{
    const auto c = GetParam();
    const double seconds = 12.0;
    const auto input = whiteNoise ((int) (seconds * rate), 0.1f, 5);
    watch.reset (c.wholeQuantaOnly);
    fifo.configure (rate, rate, 0.02 * rate);
    take = c.wholeQuantaOnly ? c.quantum : 0;

    size_t pushed = 0;
    const int blocksPerCycle = c.quantum / block;
    double startedAt = -1.0;
    offer (true, 0.0);  // the server's first request, for the whole queue
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        if (step % blocksPerCycle == 0)
        {
            cycle (c.quantum, c.wholeQuantaOnly, now);
            microphone (input, pushed, blocksPerCycle, now);
        }
        offer (false, now);  // the stream's own offer, every block
        if (startedAt < 0.0 && started)
            startedAt = now;
    }

    ASSERT_GE (startedAt, 0.0) << "the server never took anything from the queue";
    EXPECT_LT (startedAt, 0.5);
    const auto report = compareDelivery (played, input, (size_t) (2.0 * rate), 4800, (int) (0.5 * rate));
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.worstResidualDb, -300.0);  // bit for bit
    EXPECT_EQ (report.firstLag, report.lastLag);
    EXPECT_GE (report.windows, 90);
    const double reserveMs = fifo.getReserve() * 1000.0 / rate;
    EXPECT_EQ (dry, 0);
    if (c.wholeQuantaOnly)
    {
        EXPECT_LE (heldBack, 2);
        EXPECT_GE (reserveMs, c.quantum * 1000.0 / rate);
        EXPECT_LE (report.firstLag, c.quantum + 3 * block);
    }
    else
    {
        EXPECT_EQ (heldBack, 0);
        EXPECT_NEAR (reserveMs, 20.0, 0.1);
    }
    std::printf ("%s: started at %.1f ms, reserve %.1f ms, lag %.1f ms, held back %d quanta after the start\n", c.name,
                 startedAt * 1000.0, reserveMs, report.firstLag * 1000.0 / rate, heldBack);
}

INSTANTIATE_TEST_SUITE_P (Servers, PacedStreamOnServer,
                          testing::Values (ServerCase { "WholeQuantaOf4096", 4096, true },
                                           ServerCase { "WholeQuantaOf1024", 1024, true },
                                           ServerCase { "BlockByBlock", 256, false }),
                          [] (const testing::TestParamInfo<ServerCase>& p) { return std::string (p.param.name); });

// The stream's start: while the program builds its window, the stream's thread stands still
// for 80 ms (the server plays on and its requests wait). That is no part of what this machine
// does: covered by the start's reserve, no quantum held back, no dry queue, every sample of
// the voice delivered (only pauses stretched or shortened), and once the start is over the
// reserve comes back to where the server's take puts it, not raised by the stall.
TEST_P (PacedStreamOnServer, AStallInTheStreamsStartIsCoveredAndNotLearnt)
{
    const auto c = GetParam();
    constexpr double startSeconds = 10.0, stallAt = 3.0, stall = 0.08, seconds = 35.0;
    const auto input = phrasedSpeech (rate, seconds, 0.5f, 0.0002f);
    watch.reset (c.wholeQuantaOnly);
    fifo.configure (rate, rate, 0.02 * rate, 0.0, startSeconds);
    take = c.wholeQuantaOnly ? c.quantum : 0;

    size_t pushed = 0;
    const int blocksPerCycle = c.quantum / block;
    int starved = 0;            // cycles the server found the queue short while the thread was away
    bool missedRequest = false; // the server asked while this thread was away
    double reserveInTheStart = 0.0;
    offer (true, 0.0);
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        const bool away = now >= stallAt && now < stallAt + stall;
        if (step % blocksPerCycle == 0)
        {
            if (away)
            {
                // the server takes what it can and asks; the answer waits for this thread
                const bool enough = (int) queue.size() >= (c.wholeQuantaOnly ? c.quantum : 1);
                const int taken = enough ? std::min ((int) queue.size(), c.quantum) : 0;
                played.insert (played.end(), queue.begin(), queue.begin() + taken);
                played.insert (played.end(), (size_t) (c.quantum - taken), 0.0f);
                queue.erase (queue.begin(), queue.begin() + taken);
                starved += taken < c.quantum ? 1 : 0;
                missedRequest = missedRequest || taken > 0;
            }
            else
                cycle (c.quantum, c.wholeQuantaOnly, now);
            microphone (input, pushed, blocksPerCycle, now);
        }
        if (away)
            continue;
        if (std::exchange (missedRequest, false))
            offer (true, now);
        offer (false, now);
        if (now < startSeconds)
            reserveInTheStart = std::max (reserveInTheStart, (double) fifo.getReserve());
    }

    const double floorMs = c.wholeQuantaOnly ? (c.quantum + 2.0 * block) * 1000.0 / rate : 20.0;
    EXPECT_EQ (starved, 0) << "the stall in the start found the queue short";
    EXPECT_EQ (dry, 0);
    EXPECT_LE (heldBack, 2) << "(only the server's own start)";
    EXPECT_GE (reserveInTheStart * 1000.0 / rate, 100.0);
    EXPECT_NEAR (fifo.getReserve() * 1000.0 / rate, floorMs, 0.5) << "the start's stall was learnt";
    const auto report = followSkips (played, input, (size_t) (0.5 * rate), 20000, 14400, DriftFifo::quietLevel, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_GT (report.compared, (long) (15.0 * rate));
    std::printf ("%s: reserve up to %.1f ms in the start, %.1f ms after it; %ld skips, %ld stretches\n", c.name,
                 reserveInTheStart * 1000.0 / rate, fifo.getReserve() * 1000.0 / rate, report.skips, report.stretches);
}

// The device measures the quantum from the time between the server's requests, which
// wanders by a few frames from one to the next; and the microphone's graph may run its
// cycles at any phase of the cable's (two null sinks each drive their own), so its quantum
// may come just before the server takes one. Neither may cost a sample: the reserve keeps
// one steady quantum, not one that wanders with the measure.
struct PhaseCase
{
    const char* name;
    int blocksBefore;   // the microphone's quantum comes this many blocks before the cycle
};

class WanderingTake : public PacedStream, public testing::WithParamInterface<PhaseCase>
{
};

TEST_P (WanderingTake, LosesNoSample)
{
    const auto c = GetParam();
    constexpr int quantum = 2048;
    const auto input = start (quantum, 20.0);

    size_t pushed = 0;
    const int blocksPerCycle = quantum / block;
    std::minstd_rand jitter (17);
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        if (step % blocksPerCycle == 0)
            cycle (quantum, true, now);
        if ((step + c.blocksBefore) % blocksPerCycle == 0)
            microphone (input, pushed, blocksPerCycle, now);
        take = quantum - 40 + (int) (jitter() % 81);
        offer (false, now);
    }

    const auto report = compareDelivery (played, input, (size_t) (2.0 * rate), 4800, (int) (0.5 * rate));
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.worstResidualDb, -300.0);
    EXPECT_EQ (report.firstLag, report.lastLag) << "samples were dropped or silence put in while the voice went on";
    EXPECT_EQ (dry, 0);
    EXPECT_LE (heldBack, 2);
}

INSTANTIATE_TEST_SUITE_P (MicrophonePhases, WanderingTake,
                          testing::Values (PhaseCase { "AfterTheRequest", 0 }, PhaseCase { "TwoBlocksBefore", 2 },
                                           PhaseCase { "SixBlocksBefore", 6 }),
                          [] (const testing::TestParamInfo<PhaseCase>& p) { return std::string (p.param.name); });

// The stream's thread stalls for a cycle and a half, twice, while a talker goes on. On a
// server that plays whole quanta only, the first stall finds a quantum and two writes
// queued and the server holds back what is left: the reserve learns a whole quantum more
// (half as much again would carry it no further) and plays it in at the next pause, and
// the second stall passes without a quantum held back and with every sample delivered.
class StreamThreadStalls : public PacedStreamOnServer
{
};

TEST_P (StreamThreadStalls, AWholeQuantumMoreCarriesTheNextOne)
{
    const auto c = GetParam();
    const double seconds = 12.0, stall = 1.5 * c.quantum / rate;
    const double stalls[] = { 4.0, 8.0 };
    const auto input = start (c.quantum, seconds);

    size_t pushed = 0;
    const int blocksPerCycle = c.quantum / block;
    int heldBeforeSecond = -1;
    double reserveBeforeFirst = 0.0;
    bool missedRequest = false;   // the server asked while this thread was away
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        bool away = false;
        for (const auto at : stalls)
            away = away || (now >= at && now < at + stall);
        if (now >= stalls[0] && reserveBeforeFirst == 0.0)
            reserveBeforeFirst = fifo.getReserve();
        if (now >= stalls[1] && heldBeforeSecond < 0)
            heldBeforeSecond = heldBack;
        if (step % blocksPerCycle == 0)
        {
            if (away)
            {
                // the server takes what it can and asks; the answer waits for this thread
                if ((int) queue.size() >= c.quantum)
                {
                    played.insert (played.end(), queue.begin(), queue.begin() + c.quantum);
                    queue.erase (queue.begin(), queue.begin() + c.quantum);
                    missedRequest = true;
                }
                else
                {
                    played.insert (played.end(), (size_t) c.quantum, 0.0f);
                    ++heldBack;
                }
            }
            else
                cycle (c.quantum, true, now);
            microphone (input, pushed, blocksPerCycle, now);
        }
        if (away)
            continue;
        if (std::exchange (missedRequest, false))
            offer (true, now);
        offer (false, now);
    }

    const double quantumMs = c.quantum * 1000.0 / rate;
    EXPECT_LT (reserveBeforeFirst * 1000.0 / rate, 2.0 * quantumMs) << "one quantum and two writes before the first stall";
    EXPECT_GE (heldBeforeSecond, 1) << "the first stall should have found the queue a quantum short";
    EXPECT_EQ (heldBack, heldBeforeSecond) << "the second stall was not carried";
    EXPECT_GE (fifo.getReserve() * 1000.0 / rate, 2.0 * quantumMs);
    EXPECT_LT (fifo.getReserve() * 1000.0 / rate, 3.0 * quantumMs) << "a whole quantum more carries it";
    // from the pause after the first stall's raise to the end, every sample at one lag
    const auto report = compareDelivery (played, input, (size_t) (7.2 * rate), 4800, (int) (0.5 * rate));
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.worstResidualDb, -300.0);
    EXPECT_EQ (report.firstLag, report.lastLag);
    std::printf ("%s: reserve %.1f ms before the first stall, %.1f ms after; %d quanta held back by the first\n", c.name,
                 reserveBeforeFirst * 1000.0 / rate, fifo.getReserve() * 1000.0 / rate, heldBeforeSecond);
}

// The microphone's quantum comes a cycle late once, while the stream's thread runs on
// time. The server holds back the queue (a quantum and two writes, less the quantum it
// took) and says nothing; the stream's next offers hand on the late quantum and would
// start it again unnoticed. The request that did not come tells it: learnt as a dry
// queue, a whole quantum more, and every sample delivered after it.
TEST_P (StreamThreadStalls, AHeldBackQueueIsToldByTheRequestThatDidNotCome)
{
    const auto c = GetParam();
    const double seconds = 8.0, lateAt = 4.0;
    const auto input = start (c.quantum, seconds);

    size_t pushed = 0;
    const int blocksPerCycle = c.quantum / block;
    int heldBefore = -1, lateBlocks = 0;
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        if (step % blocksPerCycle == 0)
        {
            cycle (c.quantum, true, now);
            const bool late = now >= lateAt && heldBefore < 0;
            if (late)
                heldBefore = heldBack, lateBlocks = blocksPerCycle;
            else
            {
                // (a late quantum comes with the next one)
                microphone (input, pushed, blocksPerCycle + std::exchange (lateBlocks, 0), now);
            }
        }
        offer (false, now);
    }

    EXPECT_GE (heldBack, heldBefore + 1) << "the late quantum should have left the server a quantum short";
    EXPECT_GE (fifo.getUnderruns(), 1) << "the held-back queue went unnoticed";
    EXPECT_GE (fifo.getReserve() * 1000.0 / rate, 2.0 * c.quantum * 1000.0 / rate);
    const auto report = compareDelivery (played, input, (size_t) (lateAt * rate + 0.6 * rate + 2 * c.quantum), 4800,
                                         (int) (0.5 * rate));
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.worstResidualDb, -300.0);
    EXPECT_EQ (report.firstLag, report.lastLag);
}

// The whole machine stalls for 100 ms: the server, the microphone and the stream's thread
// all stand still, and the queue is still full when they run again. The thread comes back
// first and offers on time for a few blocks before the server's request arrives, which then
// catches up cycle after cycle. No request was overdue while this thread ran: nothing ran
// dry, and no silence may be put into the voice.
TEST_P (StreamThreadStalls, AStallOfTheWholeMachineIsNoDryQueue)
{
    const auto c = GetParam();
    const double seconds = 8.0, stallAt = 4.0, stall = 0.1;
    const int serverBackAfterBlocks = 3;   // after this thread
    const auto input = start (c.quantum, seconds);

    size_t pushed = 0;
    const double cycleSeconds = c.quantum / rate;
    double nextCycle = cycleSeconds, reserveBefore = 0.0;
    int heldBefore = -1;
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        if (now >= stallAt && heldBefore < 0)
            heldBefore = heldBack, reserveBefore = fifo.getReserve();
        const bool threadAway = now >= stallAt && now < stallAt + stall;
        const bool serverAway = now >= stallAt && now < stallAt + stall + serverBackAfterBlocks * block / rate;
        // the server's missed cycles run one a block once it is back, the microphone's with them
        if (! serverAway && now >= nextCycle)
        {
            cycle (c.quantum, true, now);
            microphone (input, pushed, c.quantum / block, now);
            nextCycle += cycleSeconds;
        }
        if (! threadAway)
            offer (false, now);
    }

    EXPECT_EQ (fifo.getUnderruns(), 0) << "the server's own absence was taken for a dry queue";
    EXPECT_EQ (heldBack, heldBefore);
    // The late request may raise the reserve (the server came later than the queue would
    // have lasted, had it played on), but only by stretching a pause: every sample of the
    // voice goes out, in order, with nothing put in while it sounds.
    const auto report = followSkips (played, input, (size_t) (2.0 * rate), 20000, 14400, 0.001f, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.skips, 0);
    EXPECT_GT (report.compared, (long) (5.0 * rate));
    std::printf ("%s: reserve %.1f ms before the stall, %.1f ms after; %ld pauses stretched\n", c.name,
                 reserveBefore * 1000.0 / rate, fifo.getReserve() * 1000.0 / rate, report.stretches);
}

// The server takes its quantum once without asking (its request comes with the next
// cycle's) while several quanta are queued. It holds back only a queue shorter than a
// quantum, and this one would have lasted for cycles more: no dry queue, and no silence
// put into the voice.
TEST_P (StreamThreadStalls, ARequestMissedWithQuantaQueuedIsNoDryQueue)
{
    const auto c = GetParam();
    const double seconds = 8.0, raiseAt = 1.0, missAt = 5.0;
    const auto input = start (c.quantum, seconds);

    size_t pushed = 0;
    const int blocksPerCycle = c.quantum / block;
    bool raised = false, missed = false;
    double reserveAtMiss = 0.0;
    for (long step = 1; step * block < (long) input.size(); ++step)
    {
        const double now = (double) step * block / rate;
        if (! raised && now >= raiseAt)
        {
            fifo.pacedRequestLate (0.12);   // a late request earlier: the reserve holds a few quanta
            raised = true;
        }
        if (step % blocksPerCycle == 0)
        {
            if (! missed && now >= missAt && (int) queue.size() >= c.quantum)
            {
                played.insert (played.end(), queue.begin(), queue.begin() + c.quantum);
                queue.erase (queue.begin(), queue.begin() + c.quantum);
                reserveAtMiss = fifo.getReserve();
                missed = true;
            }
            else
                cycle (c.quantum, true, now);
            microphone (input, pushed, blocksPerCycle, now);
        }
        offer (false, now);
    }

    ASSERT_GE (reserveAtMiss, 3.0 * c.quantum) << "the earlier late request should have raised the reserve";
    EXPECT_EQ (fifo.getUnderruns(), 0) << "a missed request with quanta queued was taken for a dry queue";
    EXPECT_EQ (heldBack, 0);
    const auto report = followSkips (played, input, (size_t) (0.5 * rate), 20000, 14400, 0.001f, true);
    EXPECT_TRUE (report.clean()) << report.firstProblem;
    EXPECT_EQ (report.skips, 0);
    EXPECT_GT (report.compared, (long) (6.0 * rate));
}

INSTANTIATE_TEST_SUITE_P (WholeQuanta, StreamThreadStalls,
                          testing::Values (ServerCase { "Of2048", 2048, true }, ServerCase { "Of1024", 1024, true }),
                          [] (const testing::TestParamInfo<ServerCase>& p) { return std::string (p.param.name); });

// A request that comes later than the queue the stream left would last (and a block for
// the request to travel) is reported with the time since the one before; one in time, or
// one before the server has taken anything, is not.
TEST (ServerQueueWatch, ReportsARequestLaterThanTheQueueLasts)
{
    constexpr double blockSeconds = 256 / 48000.0;
    struct Case
    {
        const char* name;
        bool wholeQuanta;
        int queuedAfterWrite;   // frames left after the last write
        double gap;             // seconds to the next request
        double late;            // what it reports
    };
    const Case cases[] = {
        { "WithinTheQueue", false, 960, 0.015, 0.0 },
        { "WithinTheQueueAndABlock", false, 960, 0.020 + blockSeconds * 0.9, 0.0 },
        { "PastTheQueueAndABlock", false, 960, 0.030, 0.030 },
        { "LongStall", false, 1920, 0.150, 0.150 },
        { "PipeWireQuantum", true, 4096, 4096 / 48000.0, 0.0 },
        { "PipeWirePastTwoQuanta", true, 4096, 0.2, 0.2 },
    };
    for (const auto& c : cases)
    {
        ServerQueueWatch watch;
        watch.reset (c.wholeQuanta);
        double t = 1.0;
        // the server starts: it took some of what was written
        watch.offer (0, 256, blockSeconds, true, t);
        watch.wrote (c.queuedAfterWrite + 256, t);
        t += blockSeconds;
        EXPECT_EQ (watch.offer (c.queuedAfterWrite, 256, blockSeconds, true, t).lateStall, 0.0) << c.name;
        ASSERT_TRUE (watch.started()) << c.name;
        watch.wrote (c.queuedAfterWrite, t);
        EXPECT_NEAR (watch.offer (c.queuedAfterWrite / 2, 256, blockSeconds, true, t + c.gap).lateStall, c.late, 1e-9)
            << c.name;
    }
    // before the server has taken anything, a late first request is its start
    ServerQueueWatch fresh;
    fresh.reset (false);
    fresh.offer (0, 256, blockSeconds, true, 1.0);
    fresh.wrote (960, 1.0);
    EXPECT_EQ (fresh.offer (960, 256, blockSeconds, true, 3.0).lateStall, 0.0);
}

} // namespace
} // namespace tvp
