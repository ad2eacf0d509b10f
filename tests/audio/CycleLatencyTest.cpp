#include "engine/audio/CycleLatency.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tvp
{
namespace
{
// A graph that runs a cycle every `quantum` frames of its own clock, which here runs 0.6%
// fast against the wall clock (as a private PipeWire's null sinks did on a virtual
// machine). The stream is looked at `since` seconds after cycle 100 (its data at the
// cycle, all at once): a capture holds `held` frames not yet handed on, a playback has
// `held` frames waiting in the server's queue. The server answered its last timing request
// `answerPhase` seconds after cycle 70 (about 1.3 s before), with the positions of that
// cycle; libpulse carries them on from the answer at the wall clock's pace.
constexpr double rate = 48000.0, graphPace = 1.006;
constexpr int quantum = 2048;
constexpr double within = 96.0;  // 2 ms: what is held counts at the nominal rate, 0.6% of it off

double cycleTime (int k) { return k * quantum / (rate * graphPace); }

struct Case { double since, held, answerPhase; };
constexpr Case cases[] = {
    { 0.0, 2048.0, 0.001 }, { 0.010, 2048.0, 0.030 }, { 0.040, 300.0, 0.020 },
    { 0.002, 6000.0, 0.040 }, { 0.030, 12000.0, 0.005 },
};

TEST (LatencySinceCycle, FollowsAServerThatMovesAQuantumPerCycle)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.since * 1000.0 << " ms after the cycle, " << c.held << " frames held");
        const double now = cycleTime (100) + c.since;
        const double answeredAt = cycleTime (70) + c.answerPhase;
        const double sinceAnswer = (now - answeredAt) * rate;  // what libpulse adds

        // capture: the newest of the held frames was taken at the cycle, the oldest
        // `held` frames of the graph's clock before it
        const double captureTruth = (now - (cycleTime (100) - c.held / (rate * graphPace))) * rate;
        EXPECT_NEAR (latencySinceCycle (true, c.held, c.since, 0.0, rate), captureTruth, within);
        // libpulse: the positions of cycle 70, read and delivered since then
        const double deliveredSince = 30.0 * quantum;
        const double libpulse = c.held - deliveredSince + sinceAnswer;
        EXPECT_GT (std::abs (libpulse - captureTruth), 240.0);  // what this replaces: 5 ms and more off

        // playback: a frame written now waits behind the queue, which the graph takes a
        // quantum per cycle from the cycle on
        const double playbackTruth = (cycleTime (100) + c.held / (rate * graphPace) - now) * rate;
        EXPECT_NEAR (latencySinceCycle (false, c.held, c.since, 0.0, rate), playbackTruth, within);
    }
}

TEST (LatencySinceCycle, AddsTheDevicesOwnLatency)
{
    for (const bool capture : { true, false })
        EXPECT_DOUBLE_EQ (latencySinceCycle (capture, 2048.0, 0.01, 480.0, rate),
                          latencySinceCycle (capture, 2048.0, 0.01, 0.0, rate) + 480.0);
}

// The cycle's length from a playback stream's requests: an underflow reported just after
// a request, and a pause of the stream, leave it as it was.
TEST (CyclePeriod, FollowsTheRequestsAndPassesOverWhatComesBetween)
{
    CyclePeriod cycle;
    EXPECT_EQ (cycle.seconds(), 0.0);
    const double period = quantum / (rate * graphPace);
    double t = 10.0;
    for (int k = 0; k < 100; ++k, t += period)
    {
        cycle.saw (t);
        if (k % 7 == 3)
            cycle.saw (t + 0.001);   // an underflow between two requests
    }
    EXPECT_NEAR (cycle.seconds(), period, 1.0e-9);
    cycle.saw (t + 5.0);   // after a pause
    cycle.saw (t + 5.0 + period);
    EXPECT_NEAR (cycle.seconds(), period, 1.0e-9);
}

} // namespace
} // namespace tvp
