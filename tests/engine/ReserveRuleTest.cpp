// The reserve's rule judged on timelines: what a real machine did (kept with
// TVP_RESERVE_TIMELINE, in engine/timelines/) and a few made here to show one rule each,
// replayed through the rule faster than real time.

#include "tests/engine/ReserveReplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tvp;
using Kind = ReserveTimeline::Kind;

namespace
{
constexpr double ms = 0.001;

// A desktop at rest: the stream starts (a 10 s start, 20 ms start reserve, 250 ms at most),
// the server asks every 10.7 ms, and `extra` happens on top of that.
std::vector<ReserveTimeline::Entry> restingDesktop (double seconds, std::vector<ReserveTimeline::Entry> extra)
{
    std::vector<ReserveTimeline::Entry> t { { 0.0, Kind::begin, 48000.0, 20 * ms, 250 * ms, 0.0, 10.0 },
                                            { 0.01, Kind::server, 256.0 / 48000.0, 0.0 } };
    for (double at = 0.5; at < seconds; at += 0.5)
        t.push_back ({ at, Kind::gap, 10.7 * ms });
    t.insert (t.end(), extra.begin(), extra.end());
    std::stable_sort (t.begin(), t.end(), [] (const auto& a, const auto& b) { return a.at < b.at; });
    return t;
}

ReserveTimeline::Entry stall (double at, double seconds) { return { at, Kind::gap, seconds }; }
// the server (or the microphone) late: the queue it met ran dry, or a request found it used
ReserveTimeline::Entry serverDry (double at, double reserve) { return { at, Kind::ranDry, 5 * ms, reserve }; }
ReserveTimeline::Entry nearMiss (double at, double used) { return { at, Kind::nearMiss, used, 0.0 }; }

struct RuleCase
{
    const char* name;
    std::vector<ReserveTimeline::Entry> extra;
    // the delay held a minute after the stall at 120 s is back within 30 ms of where it was
    // 10 s before it (true), or still covers the stall (false)
    bool forgotten;
    int mostDry;
};

class ReserveRuleOnTimelines : public testing::TestWithParam<RuleCase>
{
};
} // namespace

// A lone stall of the program is covered and then forgotten, whatever smaller event came
// before it; one that comes again while it is on trial is held.
TEST_P (ReserveRuleOnTimelines, ALoneStallIsForgottenAndARecurringOneHeld)
{
    const auto& c = GetParam();
    const auto replay = test::replayTimeline (restingDesktop (300.0, c.extra));
    const auto before = replay.held (110.0), after = replay.held (180.0);
    std::printf ("%s: held %.1f ms at 110 s, %.1f ms at 121 s, %.1f ms at 180 s; %d dry\n", c.name, before / ms,
                 replay.held (121.0) / ms, after / ms, (int) replay.dryAt.size());
    EXPECT_GE (replay.held (121.0), 150 * ms) << "the stall is covered at once";
    if (c.forgotten)
        EXPECT_LE (after, before + 30 * ms) << "a minute after the lone stall";
    else
        EXPECT_GE (after, 150 * ms) << "a stall as large again within its trial";
    EXPECT_LE ((int) replay.dryAt.size(), c.mostDry);
}

INSTANTIATE_TEST_SUITE_P (
    Desktop,
    ReserveRuleOnTimelines,
    testing::Values (
        RuleCase { "LoneStall", { stall (120.0, 150 * ms) }, true, 1 },
        RuleCase { "AfterADryQueueInTheStart", { serverDry (3.0, 120 * ms), stall (120.0, 150 * ms) }, true, 2 },
        RuleCase { "AfterASmallerServerDryQueue", { serverDry (60.0, 40 * ms), stall (120.0, 150 * ms) }, true, 2 },
        RuleCase { "AfterTwoSmallerDryQueues",
                   { serverDry (40.0, 30 * ms), serverDry (70.0, 40 * ms), stall (120.0, 150 * ms) }, true, 3 },
        RuleCase { "AfterNearMisses", { nearMiss (70.0, 19 * ms), nearMiss (85.0, 19 * ms), stall (120.0, 150 * ms) }, true, 1 },
        RuleCase { "AgainWithinTheTrial", { stall (120.0, 150 * ms), stall (140.0, 150 * ms) }, false, 2 },
        RuleCase { "AfterOneAsLarge", { stall (60.0, 150 * ms), stall (120.0, 150 * ms) }, false, 2 }),
    [] (const testing::TestParamInfo<RuleCase>& p) { return std::string (p.param.name); });

namespace
{
// A timeline a real machine gave, and what the rule must make of it.
struct MachineCase
{
    const char* name;
    const char* file;         // in engine/timelines/
    int mostDry;              // dry queues in all: what the former rule gave on it
    // the delay held a minute after a lone stall at `stallAt` is within 30 ms of where it
    // was just before it, or lower (0: no lone stall); what smaller events before it raised
    // is theirs
    double stallAt;
    double heldAtEnd = 0.0;   // the reserve at the end is at least this: stalls that recur are held
};

class ReserveRuleOnMachines : public testing::TestWithParam<MachineCase>
{
};
} // namespace

TEST_P (ReserveRuleOnMachines, DryQueuesAndDelay)
{
    const auto& c = GetParam();
    std::vector<ReserveTimeline::Entry> timeline;
    ASSERT_TRUE (test::readTimeline (std::string (TVP_TIMELINE_DIR) + "/" + c.file, timeline)) << c.file;
    const auto replay = test::replayTimeline (timeline);
    const auto end = timeline.back().at;

    std::printf ("%s (%.0f s): %d dry queues at", c.name, end, (int) replay.dryAt.size());
    for (const auto t : replay.dryAt)
        std::printf (" %.1f", t);
    std::printf (" s; reserve held");
    for (double t = 30.0; t < end; t += 30.0)
        std::printf (" %.0f", replay.held (t) / ms);
    std::printf (" ms every 30 s, %.0f ms at the end\n", replay.held (end) / ms);

    EXPECT_LE ((int) replay.dryAt.size(), c.mostDry);
    if (c.stallAt > 0.0)
    {
        EXPECT_GE (replay.held (c.stallAt + 1.0), 100 * ms) << "the stall is covered";
        std::printf ("  held %.1f ms 10 s before the stall, %.1f ms just before, %.1f ms a minute after\n",
                     replay.held (c.stallAt - 10.0) / ms, replay.held (c.stallAt - 0.5) / ms, replay.held (c.stallAt + 60.0) / ms);
        EXPECT_LE (replay.held (c.stallAt + 60.0), replay.held (c.stallAt - 0.5) + 30 * ms) << "a minute after the lone stall";
    }
    EXPECT_GE (replay.held (end), c.heldAtEnd);
}

INSTANTIATE_TEST_SUITE_P (
    Recorded,
    ReserveRuleOnMachines,
    testing::Values (
        // PulseAudio, every core busy (stress-ng on every core; in the second and the fourth
        // a test run beside it too), five minutes of speech after 40 s (scripts/soak.sh 5
        // --load); the fourth and fifth kept by this rule
        MachineCase { "PulseBusy", "pulse-busy.txt", 0, 0.0 },
        MachineCase { "PulseBusyAndTests", "pulse-busy-2.txt", 1, 0.0 },
        MachineCase { "PulseBusyThird", "pulse-busy-3.txt", 1, 0.0 },
        MachineCase { "PulseBusyFourth", "pulse-busy-4.txt", 1, 0.0 },
        MachineCase { "PulseBusyFifth", "pulse-busy-5.txt", 2, 0.0 },
        // PulseAudio at rest, a start with speech and the whole program stopped for 150 ms
        // at 120 s (scripts/starts.sh --stall-at 120); near misses, and a 49 ms stall that
        // ran the queue dry at 69 s
        MachineCase { "PulseRestStallAfterAShortOne", "pulse-rest-stall-1.txt", 2, 120.0 },
        // ... and eight more such starts, the first four kept by this rule, the others by the
        // former one (the machine's stalls are the same to either): a lone stall, one after a
        // short stall's or the server's smaller dry queue; in the fourth and the eighth a long
        // stall of the machine's own followed within the trial (100 ms 4 s after, 52 ms 9 s
        // after), which keeps it held
        MachineCase { "PulseRestStart1", "pulse-rest-stall-new-1.txt", 1, 120.0 },
        MachineCase { "PulseRestStart2", "pulse-rest-stall-new-2.txt", 2, 120.0 },
        MachineCase { "PulseRestStart3", "pulse-rest-stall-new-3.txt", 3, 120.0 },
        MachineCase { "PulseRestStart4", "pulse-rest-stall-new-4.txt", 1, 0.0, 150 * ms },
        MachineCase { "PulseRestStart5", "pulse-rest-stall-old-1.txt", 2, 120.0 },
        MachineCase { "PulseRestStart6", "pulse-rest-stall-old-2.txt", 3, 120.0 },
        MachineCase { "PulseRestStart7", "pulse-rest-stall-old-3.txt", 2, 120.0 },
        MachineCase { "PulseRestStart8", "pulse-rest-stall-old-4.txt", 2, 0.0, 150 * ms },
        // ... and two kept by the final form of this rule. In the second, replayed, the
        // reserve comes down to 33 ms after the stall and a 50 ms stall at 200 s runs it dry
        // (the former rule: 2, holding the stall's 207 ms); the program itself held 97 ms
        // there, what the dry queue at 79 s had raised, and carried it.
        MachineCase { "PulseRestStart9", "pulse-rest-stall-final-1.txt", 1, 120.0 },
        MachineCase { "PulseRestStart10", "pulse-rest-stall-final-2.txt", 3, 120.0 },
        // PipeWire at rest (its quantum wanders from 256 to 1024 samples), the same kind of start
        MachineCase { "PipeWireRestStart1", "pipewire-rest-stall-new-1.txt", 1, 120.0 },
        MachineCase { "PipeWireRestStart2", "pipewire-rest-stall-old-1.txt", 2, 120.0 },
        // PulseAudio at rest, the whole program stopped for 150 ms every two to three minutes
        // (at 100, 230, 370 and 520 s): held after the second, the next ones bridged
        MachineCase { "PulseStallsEveryFewMinutes", "pulse-rest-stalls-every-few-minutes.txt", 3, 0.0, 150 * ms }),
    [] (const testing::TestParamInfo<MachineCase>& p) { return std::string (p.param.name); });
