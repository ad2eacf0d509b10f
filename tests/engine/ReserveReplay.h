#pragma once

#include "engine/dsp/DriftFifo.h"
#include "engine/dsp/ReserveRule.h"
#include "engine/dsp/ReserveTimeline.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace tvp::test
{

// A timeline kept on a real machine (TVP_RESERVE_TIMELINE): its entries in order, times
// from its first start on. Lines starting with '#' are remarks; an unreadable line fails.
inline bool readTimeline (const std::string& path, std::vector<ReserveTimeline::Entry>& entries)
{
    std::ifstream in (path);
    if (! in)
        return false;
    std::string line;
    double origin = -1.0;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const auto entry = ReserveTimeline::parse (line);
        if (! entry)
            return false;
        if (origin < 0.0)
            origin = entry->at;
        entries.push_back (*entry);
        entries.back().at -= origin;
    }
    return ! entries.empty();
}

// What the rule makes of a machine's timeline, replayed faster than real time.
struct Replay
{
    std::vector<double> dryAt;                       // seconds
    std::vector<std::pair<double, double>> heldAt;   // (seconds, reserve held in seconds)

    int dryBetween (double from, double to) const
    {
        return (int) std::count_if (dryAt.begin(), dryAt.end(), [&] (double t) { return t >= from && t < to; });
    }
    // the reserve held at `t` (the last one set at or before it)
    double held (double t) const
    {
        double h = 0.0;
        for (const auto& [at, v] : heldAt)
            if (at <= t)
                h = v;
        return h;
    }
};

// The machine's demands stay what they were; whether each runs the queue dry depends on the
// reserve the rule holds at that moment. A stall of the output's thread (the time between
// two requests) longer than the reserve is a dry queue; one that uses most of it a near
// miss. A dry queue, late request or near miss that no such stall explains (the server or
// the microphone late) asked what it used: at most the reserve it met then. The reserve
// rises with each event to what the rule asks for and comes down as the rule lets it (the
// voice's pauses come often enough for that).
inline Replay replayTimeline (const std::vector<ReserveTimeline::Entry>& timeline)
{
    using Kind = ReserveTimeline::Kind;
    Replay result;
    ReserveRule rule;
    double rate = 48000.0, unit = 0.0, reserve = 0.0, now = 0.0;
    bool started = false;

    // the longest stall of the output's thread within a second of `t`
    const auto stallNear = [&] (double t)
    {
        double longest = 0.0;
        for (const auto& e : timeline)
            if (e.kind == Kind::gap && std::fabs (e.at - t) <= 1.0)
                longest = std::max (longest, e.a);
        return longest;
    };
    // (measured against what the machine taught, or the reserve itself during the start)
    const auto nearMissAt = [&]
    { return DriftFifo::nearMissUse * (rule.inStart() ? reserve : std::min (reserve, rule.learnt())) + unit; };
    const auto raise = [&] { reserve = std::max ({ reserve, rule.target(), rule.takeFloor() }); };
    const auto demand = [&] (double used)
    {
        // (samples; the reserve's own time base)
        if (used > reserve)
        {
            result.dryAt.push_back (now);
            rule.ranDry (used / rate, reserve);
            raise();
        }
        else if (used > nearMissAt())
        {
            rule.nearMiss (used, reserve);
            raise();
        }
    };
    const auto advanceTo = [&] (double t)
    {
        while (started && now < t)
        {
            const auto step = std::min (0.1, t - now);
            rule.advance (step);
            now += step;
            if (rule.followStart (now))
                raise();
            if (const auto target = std::max (rule.target(), rule.takeFloor()); target + 1.0 < reserve)
                reserve = target;
            result.heldAt.emplace_back (now, reserve / rate);
        }
        now = t;
    };

    for (const auto& e : timeline)
    {
        advanceTo (e.at);
        switch (e.kind)
        {
            case Kind::begin:
                rate = e.a;
                rule.begin (rate, e.b * rate, e.c * rate, e.d * rate, e.e);
                reserve = rule.target();
                reserve = std::max (reserve, rule.beginStart());
                rule.followStart (now);
                started = true;
                break;
            case Kind::server:
                unit = e.a * rate;
                rule.setServer (unit, e.b * rate);
                raise();
                break;
            case Kind::gap:
            {
                // reported before the request that ends it is counted
                const auto stall = e.a * rate;
                if (stall > reserve)
                {
                    result.dryAt.push_back (now);
                    rule.ranDry (e.a, reserve);
                    raise();
                    rule.requestGap (e.a);
                }
                else
                {
                    rule.requestGap (e.a);
                    if (stall > nearMissAt())
                    {
                        rule.nearMiss (stall, reserve);
                        raise();
                    }
                }
                break;
            }
            case Kind::late:
                break;   // the server's request came late: the stall ending at it is a gap
            case Kind::nearMiss:
                if (stallNear (e.at) < 0.8 * e.a)
                    demand (e.a * rate);
                break;
            case Kind::ranDry:
                // (one the device blamed on a long stall of the output's thread is that gap's)
                if (e.a <= ReserveTimeline::longGapSeconds || stallNear (e.at) < 0.8 * e.a)
                    demand (e.b * rate + 1.0);
                break;
        }
        if (started)
            result.heldAt.emplace_back (now, reserve / rate);
    }
    return result;
}

} // namespace tvp::test
