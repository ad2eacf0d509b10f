#pragma once

#include "engine/dsp/DriftFifo.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tvp::test
{

// The cable as a sound server drives it, on one simulated clock: the microphone's device
// pushes its blocks into the DriftFifo, the server plays the queue downstream on its own
// clock and asks the output's device for more at each of its cycles, and the device
// writes whole blocks of what the FIFO has ready and tells it of dry queues and late
// requests, as the program's device does. What the machine does is given: the times the
// output's thread is away (a stall of the program) and the times the microphone is late.
// Everything between is the program's own code.
struct PacedCable
{
    double rate = 48000.0;
    int micBlock = 480;              // the microphone's blocks (10 ms)
    // What the output writes at once, and what the server takes at each cycle of its graph
    // (0: it plays as it goes, as PulseAudio does, asking every `requestUnits` writes).
    int unit = 256, take = 0, requestUnits = 1;
    double startReserve = 0.02, learnt = 0.0, startSeconds = 10.0;

    struct Interval
    {
        double at, seconds;
    };
    std::vector<Interval> outputStalls;   // the output's thread away (sorted)
    // ... and the microphone's with it (the whole program stood still): its blocks come
    // at the stall's end, after the output's request
    bool wholeProgram = false;
    std::vector<Interval> micLate;        // the microphone's blocks held back (sorted)
    // What the device measured the server to take (from the time between its requests, which
    // wanders after a stall, as its catch-up comes in a burst), from `at` on: what the FIFO is
    // told. None: it is told `take`.
    struct Measure
    {
        double at;
        int take;
    };
    std::vector<Measure> measures;
    std::vector<double> restarts;         // the stream starts over (sorted)

    struct Run
    {
        std::vector<double> dryAt;                        // the server's queue ran dry
        std::vector<std::pair<double, double>> heldAt;    // (seconds, delay held in seconds)
        std::vector<ReserveTimeline::Entry> timeline;     // what the FIFO kept of it

        int count (ReserveTimeline::Kind kind, double from, double to) const
        {
            return (int) std::count_if (timeline.begin(), timeline.end(),
                                        [&] (const auto& e) { return e.kind == kind && e.at >= from && e.at < to; });
        }

        int dryBetween (double from, double to) const
        {
            return (int) std::count_if (dryAt.begin(), dryAt.end(), [&] (double t) { return t >= from && t < to; });
        }
        // the delay held at `t` (the last one shown at or before it)
        double held (double t) const
        {
            const auto it = std::upper_bound (heldAt.begin(), heldAt.end(), t,
                                              [] (double v, const auto& p) { return v < p.first; });
            return it == heldAt.begin() ? 0.0 : std::prev (it)->second;
        }
    };

    // Plays `seconds` of `signal` (looped) through the cable.
    Run run (const std::vector<float>& signal, double seconds) const
    {
        Run out;
        DriftFifo fifo;
        const auto kept = std::make_unique<ReserveTimeline>();
        fifo.setTimeline (kept.get());
        fifo.configure (rate, rate, startReserve * rate, learnt * rate, startSeconds);
        const int u = unit, q = take;
        int measured = take;
        size_t measureIndex = 0, restartIndex = 0;
        const auto cycleSamples = [&] { return q > 0 ? q : requestUnits * u; };

        // the queue downstream: samples written and not yet played
        std::deque<float> queue;
        long long played = 0;          // samples the server's clock has played
        double cycleAt = (double) cycleSamples() / rate;
        long pushes = 0;
        size_t signalPos = 0;
        double lastCallback = 0.0, pendingCallback = -1.0;
        bool dry = false, dryUnreported = false, everWritten = false;
        std::vector<std::pair<double, double>> recentGaps;   // (at, gap) of the last second
        std::vector<float> block ((size_t) micBlock), pulled;
        double nextShown = 0.0;

        const auto heldBack = [] (const std::vector<Interval>& list, double due)
        {
            for (const auto& s : list)
            {
                if (s.at > due)
                    break;
                if (due < s.at + s.seconds)
                    return s.at + s.seconds;
            }
            return due;
        };
        // The server plays `samples` at `t`: what it played as it went, or a whole quantum.
        const auto play = [&] (double t, long long samples)
        {
            const auto n = (size_t) std::max (samples, 0LL);
            played += samples;
            const auto have = std::min (n, queue.size());
            queue.erase (queue.begin(), queue.begin() + (long) have);
            // (one dry queue until the server has played a whole cycle from the queue again)
            if (have < n && everWritten && ! dry)
            {
                out.dryAt.push_back (t);
                dry = dryUnreported = true;
            }
            else if (have == n && n > 0)
            {
                dry = false;
            }
        };
        const auto callback = [&] (double t)
        {
            const auto gap = t - lastCallback;
            recentGaps.emplace_back (t, gap);
            recentGaps.erase (std::remove_if (recentGaps.begin(), recentGaps.end(),
                                              [&] (const auto& g) { return g.first < t - 1.0; }),
                              recentGaps.end());
            auto stall = gap;
            for (const auto& g : recentGaps)
                stall = std::max (stall, g.second);
            // a request later than the queue left at the last one would last
            const bool late = lastCallback > 0.0 && everWritten && gap > 2.0 * cycleSamples() / rate
                              && dryUnreported;
            lastCallback = t;
            if (late)
                fifo.pacedRequestLate (gap);
            const auto ready = fifo.pacedReady ((double) queue.size(), u, t, measured) / u * u;
            pulled.resize ((size_t) std::max (ready, 0));
            if (ready > 0)
            {
                for (int k = 0; k < ready; k += u)
                    fifo.pull (pulled.data() + k, u, t);
                queue.insert (queue.end(), pulled.begin(), pulled.end());
                everWritten = true;
            }
            if (dryUnreported)
            {
                fifo.pacedRanDry (stall);
                dryUnreported = false;
            }
            while (const auto entry = kept->take())
                out.timeline.push_back (*entry);
            if (t >= nextShown)
            {
                out.heldAt.emplace_back (t, fifo.getReserve() / rate);
                nextShown = t + 0.05;
            }
        };

        for (;;)
        {
            auto pushAt = heldBack (micLate, (double) (pushes + 1) * micBlock / rate);
            if (wholeProgram)
                pushAt = heldBack (outputStalls, pushAt);
            const auto restartAt = restartIndex < restarts.size() ? restarts[restartIndex] : 1.0e30;
            const auto measureAt = measureIndex < measures.size() ? measures[measureIndex].at : 1.0e30;
            const auto next = std::min ({ pushAt, cycleAt, pendingCallback >= 0.0 ? pendingCallback : 1.0e30,
                                          restartAt, measureAt });
            if (next > seconds)
                break;
            if (next == measureAt)
            {
                measured = measures[measureIndex++].take;
            }
            else if (next == restartAt)
            {
                fifo.configure (rate, rate, startReserve * rate, learnt * rate, startSeconds);
                queue.clear();
                everWritten = dry = dryUnreported = false;
                lastCallback = 0.0;
                ++restartIndex;
            }
            else if (next == cycleAt)
            {
                // the server's cycle: it plays, then asks
                play (cycleAt, q > 0 ? q : std::llround (cycleAt * rate) - played);
                cycleAt += (double) cycleSamples() / rate;
                // (the output's thread away: the request waits for its return)
                if (const auto end = heldBack (outputStalls, next); end > next)
                {
                    if (pendingCallback < 0.0)
                        pendingCallback = end;
                }
                else
                {
                    callback (next);
                }
            }
            else if (next == pendingCallback)
            {
                pendingCallback = -1.0;
                if (q <= 0)
                    play (next, std::llround (next * rate) - played);
                callback (next);
            }
            else
            {
                for (auto& s : block)
                {
                    s = signal[signalPos];
                    signalPos = (signalPos + 1) % signal.size();
                }
                fifo.push (block.data(), micBlock, pushAt);
                ++pushes;
            }
        }
        return out;
    }
};

} // namespace tvp::test
