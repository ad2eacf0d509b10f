// The reserve's rule judged through the program's own FIFO on a simulated cable: on
// desktops made here to show one rule each, and on timelines real machines recorded
// (TVP_RESERVE_TIMELINE, in tests/engine/timelines/), replayed faster than real time.

#include "tests/engine/ReserveReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tvp;

namespace
{
constexpr double ms = 0.001;
// How far above where it was a minute after a lone stall the delay may stay: a listener
// does not notice 30 ms more in a conversation, and 150 ms more (the stall's cover) is an
// echo-like lag in a call.
constexpr double loneStallAfterMinute = 30 * ms;

// A desktop at rest on PulseAudio (the cable's 10 s start, 20 ms start reserve), with the
// machine's stalls and the microphone's lateness given.
struct DesktopCase
{
    const char* name;
    std::vector<test::PacedCable::Interval> stalls;    // the whole program stands still
    std::vector<test::PacedCable::Interval> micLate;   // the microphone's server late
    double lastStall;         // the one judged
    bool forgotten;           // a lone stall (else one that recurs: held)
    // what came before it: dry queues, and whether near misses came (the case is about them)
    int dryBefore;
    bool nearMissesBefore = false;
    double seconds = 300.0;
};
void PrintTo (const DesktopCase& c, std::ostream* os) { *os << c.name; }

class ReserveRuleOnDesktops : public testing::TestWithParam<DesktopCase>
{
};
} // namespace

// A stall of the program is covered at once; a lone one is forgotten within a minute, whatever
// smaller event came before it or however long ago another one came; one that comes again
// while it is on trial, or after one as large, is held.
TEST_P (ReserveRuleOnDesktops, ALoneStallIsForgottenAndARecurringOneHeld)
{
    const auto& c = GetParam();
    test::PacedCable cable;
    cable.outputStalls = c.stalls;
    cable.micLate = c.micLate;
    cable.wholeProgram = true;
    const auto run = cable.run (test::replaySpeech(), c.seconds);
    const auto before = run.held (c.lastStall - 0.5), after = run.held (c.lastStall + 60.0);
    std::printf ("%s: held %.1f ms before the stall, %.1f ms after it, %.1f ms a minute later; %zu dry\n", c.name,
                 before / ms, run.held (c.lastStall + 1.0) / ms, after / ms, run.dryAt.size());

    EXPECT_EQ (run.dryBetween (0.0, c.lastStall - 1.0), c.dryBefore) << "what came before the stall";
    const auto nearMisses = run.count (ReserveTimeline::Kind::nearMiss, 20.0, c.lastStall - 1.0);
    if (c.nearMissesBefore)
    {
        EXPECT_GT (nearMisses, 0) << "what came before the stall";
    }
    // (a stall longer than the queue empties it once; what covers it must be there for the next)
    EXPECT_LE ((int) run.dryAt.size(), c.dryBefore + 1);
    EXPECT_GE (run.held (c.lastStall + 1.0), 150 * ms) << "the stall is covered at once";
    if (c.forgotten)
    {
        EXPECT_LE (after, before + loneStallAfterMinute) << "a minute after the lone stall";
    }
    else
    {
        EXPECT_GE (after, 150 * ms) << "a stall as large again is what this machine does";
    }
}

INSTANTIATE_TEST_SUITE_P (
    AtRest,
    ReserveRuleOnDesktops,
    testing::Values (
        DesktopCase { "LoneStall", { { 120.0, 150 * ms } }, {}, 120.0, true, 0 },
        // (the microphone late by more than the queue holds: a dry queue of the server's)
        DesktopCase { "AfterADryQueueInTheStart", { { 120.0, 150 * ms } }, { { 5.0, 150 * ms } }, 120.0, true, 1 },
        DesktopCase { "AfterASmallerServerDryQueue", { { 120.0, 150 * ms } }, { { 90.0, 40 * ms } }, 120.0, true, 1 },
        DesktopCase { "AfterTwoSmallerDryQueues", { { 120.0, 150 * ms } }, { { 85.0, 30 * ms }, { 100.0, 40 * ms } },
                      120.0, true, 2 },
        // (the microphone late by less than the queue while the start's cover is held: near
        // misses, no dry queue)
        DesktopCase { "AfterNearMisses", { { 120.0, 150 * ms } }, { { 30.0, 25 * ms }, { 45.0, 25 * ms } }, 120.0, true, 0,
                      true },
        // An event of long ago (more than ten minutes) makes nothing recur.
        DesktopCase { "LongAfterAnother", { { 90.0, 150 * ms }, { 720.0, 150 * ms } }, {}, 720.0, true, 1, false, 800.0 },
        // (the second bridged by the first's cover)
        DesktopCase { "AgainWithinTheTrial", { { 120.0, 150 * ms }, { 140.0, 150 * ms } }, {}, 140.0, false, 1 },
        DesktopCase { "AfterOneAsLarge", { { 75.0, 150 * ms }, { 120.0, 150 * ms } }, {}, 120.0, false, 1 }),
    [] (const testing::TestParamInfo<DesktopCase>& p) { return std::string (p.param.name); });

namespace
{
// A timeline a real machine gave, and what the program must make of it.
struct MachineCase
{
    const char* name;
    const char* file;         // in tests/engine/timelines/
    // a lone stall at this time (0: none): a minute later the delay is back within 30 ms
    // of where it was just before it
    double loneStallAt;
    // the delay held at the end is at least this: the machine's stalls recur (150 ms: what
    // covers the stalls it met again)
    double heldAtEnd = 0.0;
    // Replayed, the cable runs dry no more often than it did for the program on that machine,
    // but for this many, for the reason given.
    int moreDry = 0;
    const char* why = "";
};
void PrintTo (const MachineCase& c, std::ostream* os) { *os << c.name; }

class ReserveRuleOnMachines : public testing::TestWithParam<MachineCase>
{
};

// the dry queues the program met there, each as the device reported it
int recordedDryQueues (const std::vector<ReserveTimeline::Entry>& timeline)
{
    return (int) std::count_if (timeline.begin(), timeline.end(),
                                [] (const auto& e) { return e.kind == ReserveTimeline::Kind::ranDry; });
}
} // namespace

TEST_P (ReserveRuleOnMachines, DryQueuesAndDelay)
{
    const auto& c = GetParam();
    std::vector<ReserveTimeline::Entry> timeline;
    ASSERT_TRUE (test::readTimeline (std::string (TVP_TIMELINE_DIR) + "/" + c.file, timeline)) << c.file;
    const auto run = test::replayTimeline (timeline);
    const auto end = timeline.back().at;

    std::printf ("%s (%.0f s): %zu dry queues at", c.name, end, run.dryAt.size());
    for (const auto t : run.dryAt)
        std::printf (" %.1f", t);
    std::printf (" s (the program met %d); delay held", recordedDryQueues (timeline));
    for (double t = 30.0; t < end; t += 30.0)
        std::printf (" %.0f", run.held (t) / ms);
    std::printf (" ms every 30 s, %.0f ms at the end\n", run.held (end) / ms);

    EXPECT_LE ((int) run.dryAt.size(), recordedDryQueues (timeline) + c.moreDry) << c.why;
    if (c.loneStallAt > 0.0)
    {
        EXPECT_GE (run.held (c.loneStallAt + 1.0), 100 * ms) << "the stall is covered";
        EXPECT_LE (run.held (c.loneStallAt + 60.0), run.held (c.loneStallAt - 0.5) + loneStallAfterMinute)
            << "a minute after the lone stall";
    }
    EXPECT_GE (run.held (end), c.heldAtEnd);
}

INSTANTIATE_TEST_SUITE_P (
    Recorded,
    ReserveRuleOnMachines,
    testing::Values (
        // PulseAudio, every core busy (stress-ng on every core; in two a test run beside it
        // too), five minutes of speech after 40 s (scripts/soak.sh 5 --load)
        MachineCase { "PulseBusyStallsBridged", "pulse-busy-stalls-bridged.txt", 0.0 },
        MachineCase { "PulseBusyStallsUpTo99msBridged", "pulse-busy-stalls-up-to-99ms-bridged.txt", 0.0 },
        MachineCase { "PulseBusyWithTests109msStall", "pulse-busy-with-tests-109ms-stall-dry.txt", 0.0 },
        MachineCase { "PulseBusyWithTests97msStall", "pulse-busy-with-tests-97ms-stall-dry.txt", 0.0 },
        MachineCase { "PulseBusyThreeDryQueues", "pulse-busy-three-dry-queues.txt", 0.0 },
        // PulseAudio at rest, a start with speech and the whole program stopped for 150 ms
        // at 120 s (scripts/starts.sh --stall-at 120)
        MachineCase { "PulseRestLoneStall", "pulse-rest-lone-stall.txt", 120.0 },
        MachineCase { "PulseRestLoneStallAfterNearMisses", "pulse-rest-lone-stall-after-near-misses.txt", 120.0 },
        MachineCase { "PulseRestStallAfterA49msStallsDryQueue", "pulse-rest-stall-after-a-49ms-stalls-dry-queue.txt", 120.0 },
        MachineCase { "PulseRestStallAfterA44msStallsDryQueue", "pulse-rest-stall-after-a-44ms-stalls-dry-queue.txt", 120.0 },
        MachineCase { "PulseRestStallAfterA32msStallsDryQueue", "pulse-rest-stall-after-a-32ms-stalls-dry-queue.txt", 120.0 },
        MachineCase { "PulseRestStallAfterAMicrophonesDryQueue", "pulse-rest-stall-after-a-microphones-dry-queue.txt", 120.0 },
        MachineCase { "PulseRestStallAfterTwoDryQueues", "pulse-rest-stall-after-two-dry-queues.txt", 120.0 },
        MachineCase { "PulseRestStallASecondAfterADryQueue", "pulse-rest-stall-a-second-after-a-dry-queue.txt", 120.0 },
        // ... recorded with this rule. (Where the program met near misses, the replay's
        // microphone is late by what they used less the queue's rhythm: how late it was is not
        // recorded. At 100 s in the first and at 86 s in the second that ran the replayed
        // delay dry: 34 ms held as the program held, and 29 ms where the replay had come down
        // faster than the program's 54 ms, its speech pausing at other moments.)
        MachineCase { "PulseRestStallAfterNearMissesAndA53msStall", "pulse-rest-stall-after-near-misses-and-a-53ms-stall.txt",
                      120.0, 0.0, 1, "near misses at 100 s replayed as the microphone late" },
        MachineCase { "PulseRestLoneStallFewNearMisses", "pulse-rest-lone-stall-few-near-misses.txt", 120.0, 0.0, 1,
                      "near misses at 86 s replayed as the microphone late" },
        MachineCase { "PulseRestStallBetweenTwoSmallerDryQueues", "pulse-rest-stall-between-two-smaller-dry-queues.txt", 120.0 },
        // ... where a long stall of the machine's own came near the stall (an 84 ms one 11 s
        // before it, a 100 ms one 4 s after it, a 52 ms one 9 s after it): it recurs, held
        MachineCase { "PulseRest84msStallsDryQueueThenAStallBridged",
                      "pulse-rest-84ms-stalls-dry-queue-then-a-stall-bridged.txt", 0.0, 150 * ms },
        MachineCase { "PulseRestStallThenA100msStall", "pulse-rest-stall-then-a-100ms-stall.txt", 0.0, 150 * ms },
        MachineCase { "PulseRestStallThenA52msStall", "pulse-rest-stall-then-a-52ms-stall.txt", 0.0, 150 * ms },
        // PipeWire at rest (its quantum wanders from 256 to 1024 samples), the same kind of start
        // (PipeWire holds back part of the queue, in ways the simulated server does not: at
        // the start's end the program found 40 ms of its delay missing for half a second,
        // took it for an event and held 150 ms through a 52 ms stall at 14 s; replayed, the
        // delay is back at 63 ms by then and the stall runs it dry. Likewise the 68 ms stall
        // at 17 s: the dry queue the program met there is one, and the stall at 120 s it
        // carried with 156 ms, its quanta taken as the simulated server takes them, is another.)
        MachineCase { "PipeWireRestLoneStall", "pipewire-rest-lone-stall.txt", 120.0, 0.0, 1,
                      "the start's held-back queue, which the simulated server does not hold back" },
        MachineCase { "PipeWireRestStallBridgedAfterADryQueueInTheFirstMinute",
                      "pipewire-rest-stall-bridged-after-a-dry-queue-in-the-first-minute.txt", 120.0, 0.0, 1,
                      "a stall the program carried with what PipeWire held back" },
        // PulseAudio at rest, the whole program stopped for 150 ms every two to three minutes
        // (at 100, 230, 370 and 520 s): held after the second, the next ones bridged
        MachineCase { "PulseRestStallsEveryFewMinutes", "pulse-rest-stalls-every-few-minutes.txt", 0.0, 150 * ms }),
    [] (const testing::TestParamInfo<MachineCase>& p) { return std::string (p.param.name); });

// An event of long ago (more than ten minutes) makes nothing recur: the server's dry queue
// that follows it is a lone one, covered and forgotten like a stall within a minute (halved
// every 10 s after the first 10 s: a thirty-second of its cover is left, under a millisecond).
// One within ten minutes of another recurs: what covers it is held for minutes.
TEST (ReserveRuleOnDesktop, AServerDryQueueRecursOnlyWithinTenMinutesOfAnother)
{
    for (const auto& [apart, recurs] : { std::pair { 630.0, false }, std::pair { 300.0, true } })
    {
        SCOPED_TRACE (testing::Message() << apart << " s apart");
        const auto second = 90.0 + apart;
        test::PacedCable cable;
        cable.micLate = { { 90.0, 40 * ms }, { second, 40 * ms } };
        const auto run = cable.run (test::replaySpeech(), second + 80.0);
        ASSERT_EQ (run.dryBetween (second - 1.0, second + 80.0), 1) << "the microphone late by more than the queue holds";
        const auto before = run.held (second - 0.5), after = run.held (second + 1.0), minuteLater = run.held (second + 60.0);
        std::printf ("%.0f s apart: held %.1f ms before the second dry queue, %.1f ms after it, %.1f ms a minute later\n",
                     apart, before / ms, after / ms, minuteLater / ms);
        EXPECT_GT (after, before) << "covered at once";
        if (recurs)
        {
            EXPECT_GE (minuteLater, after) << "held";
        }
        else
        {
            EXPECT_LE (minuteLater, before + 1 * ms) << "forgotten within a minute";
        }
    }
}

namespace
{
// A timeline recorded with the rule as it is: the replay must hold what the program held.
struct FollowCase
{
    const char* name;
    const char* file;
    // where the replay parts from the program, and why
    const char* parts = "";
};

void PrintTo (const FollowCase& c, std::ostream* os) { *os << c.name; }

class ReplayOfThisRule : public testing::TestWithParam<FollowCase>
{
};
} // namespace

// The replay stands for the program only if it holds the delay the program held: at each
// half second the program recorded, the replayed delay is compared with the recorded one.
// Most of the time within the 30 ms a listener does not notice (the lone stall's bound, which
// the replay must be able to judge), and half the time within 10 ms. Where it parts, one
// event fell otherwise: the replay's speech pauses at other moments than the talker's,
// so the delay comes down by its silence at other moments, and an event meets another delay.
TEST_P (ReplayOfThisRule, HoldsTheDelayTheProgramHeld)
{
    const auto& c = GetParam();
    std::vector<ReserveTimeline::Entry> timeline;
    ASSERT_TRUE (test::readTimeline (std::string (TVP_TIMELINE_DIR) + "/" + c.file, timeline)) << c.file;
    const auto run = test::replayTimeline (timeline);

    std::vector<double> apart;
    for (const auto& e : timeline)
        if (e.kind == ReserveTimeline::Kind::gap && e.at > 1.0)
            apart.push_back (std::fabs (run.held (e.at) - e.b));
    ASSERT_GT (apart.size(), 100u);
    std::sort (apart.begin(), apart.end());
    const auto share = [&] (double within)
    { return (double) (std::upper_bound (apart.begin(), apart.end(), within) - apart.begin()) / (double) apart.size(); };
    std::printf ("%s: the replayed delay within 5 ms of the program's %.0f %% of the time, within 10 ms %.0f %%, "
                 "within 30 ms %.0f %%; median %.1f ms, worst %.1f ms. %s\n",
                 c.name, 100.0 * share (5 * ms), 100.0 * share (10 * ms), 100.0 * share (30 * ms),
                 apart[apart.size() / 2] / ms, apart.back() / ms, c.parts);
    EXPECT_GE (share (loneStallAfterMinute), 0.8);
    EXPECT_GE (share (10 * ms), 0.5);
}

INSTANTIATE_TEST_SUITE_P (
    Recorded,
    ReplayOfThisRule,
    testing::Values (
        FollowCase { "PulseRestStallAfterA32msStallsDryQueue", "pulse-rest-stall-after-a-32ms-stalls-dry-queue.txt",
                     "" },
        FollowCase { "PulseRestStallAfterAMicrophonesDryQueue", "pulse-rest-stall-after-a-microphones-dry-queue.txt",
                     "At 77 s the program's queue ran dry (the microphone late, by how much is not recorded); "
                     "replayed that lateness is a near miss, whose cover fades, where the program's dry queue "
                     "recurred and held 44 ms: 11 ms apart from 90 s on." },
        FollowCase { "PulseRestStallAfterNearMissesAndA53msStall", "pulse-rest-stall-after-near-misses-and-a-53ms-stall.txt",
                     "" },
        FollowCase { "PulseRestStallBetweenTwoSmallerDryQueues", "pulse-rest-stall-between-two-smaller-dry-queues.txt",
                     "From 10 s to 41 s the replay held 150 ms where the program's start cover faded: its queue's "
                     "rhythm at the start's end read as a near miss (the program met one there in another start). "
                     "So it carried the microphone's dry queue at 41 s and the 40 ms stall at 206 s." },
        FollowCase { "PulseRestLoneStallFewNearMisses", "pulse-rest-lone-stall-few-near-misses.txt",
                     "From 75 s the replay's delay came down further than the program's, in its own speech's "
                     "pauses; the near miss at 86 s raised each from where it was, and the replay held 44 ms "
                     "where the program held 61 ms, 17 ms apart, for the rest." }),
    [] (const testing::TestParamInfo<FollowCase>& p) { return std::string (p.param.name); });
