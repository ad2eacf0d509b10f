#pragma once

#include "engine/dsp/ReserveTimeline.h"
#include "tests/engine/PacedCable.h"
#include "tests/engine/TestSignals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// What a machine did, as the cable meets it: the output's thread away for as long as each
// recorded gap says (the stalls of the program and of the machine stay as they came), and
// the microphone late where the server's queue came near to or ran dry with no such
// stall (the microphone's server late, the server catching up). How late is not recorded,
// only what the queue then lacked: as late as that, less the queue's own rhythm (the
// microphone's block waiting in the ring and a write or quantum), which a request finds
// gone anyway; a dry queue as late as empties the delay the program held then from its
// fullest (a microphone block more). Whether each of these now runs the queue
// dry depends on the delay the program holds at that moment.
inline PacedCable cableFromTimeline (const std::vector<ReserveTimeline::Entry>& timeline)
{
    using Kind = ReserveTimeline::Kind;
    PacedCable cable;
    bool begun = false, serverKnown = false;
    const auto cycleSeconds = [&]
    { return (cable.take > 0 ? cable.take : cable.requestUnits * cable.unit) / cable.rate; };
    // What a request finds used of the delay anyway: the microphone's block that waits in
    // the ring and what the server took since the write before.
    const auto rhythmSeconds = [&]
    { return (cable.micBlock + std::max (cable.unit, cable.take)) / cable.rate; };
    // the longest stall of the output's thread within a second of `t`
    const auto stallNear = [&] (double t)
    {
        double longest = 0.0;
        for (const auto& e : timeline)
            if (e.kind == Kind::gap && std::fabs (e.at - t) <= 1.0)
                longest = std::max (longest, e.a);
        return longest;
    };
    double lastLate = -10.0;
    const auto late = [&] (double at, double seconds)
    {
        if (seconds <= 0.0)
            return;
        // (one event's reports come at each request while it lasts: the worst of them)
        if (at - lastLate < 1.0 && ! cable.micLate.empty())
        {
            auto& previous = cable.micLate.back();
            previous.seconds = std::max (previous.seconds, seconds);
            return;
        }
        // (the request that found the queue short handed on what came late: it had come,
        // a request of the simulated server's before the recorded one)
        const auto end = at - cycleSeconds() - 0.001;
        cable.micLate.push_back ({ std::max (end - seconds, 0.0), seconds });
        lastLate = at;
    };
    for (const auto& e : timeline)
    {
        switch (e.kind)
        {
            case Kind::begin:
                if (! begun)
                {
                    cable.rate = e.a;
                    cable.startReserve = e.b;
                    cable.learnt = e.d;
                    cable.startSeconds = e.e;
                    begun = true;
                }
                else
                {
                    cable.restarts.push_back (e.at);
                }
                break;
            case Kind::server:
            {
                // The server takes its quantum (a power of two) at each cycle; the device told
                // the FIFO what it measured, as recorded.
                const auto take = (int) std::lround (e.b * cable.rate);
                if (! serverKnown)
                {
                    cable.unit = (int) std::lround (e.a * cable.rate);
                    cable.take = take > 0 ? (int) std::bit_floor ((unsigned) take + (unsigned) take / 2) : 0;
                }
                cable.measures.push_back ({ e.at, take });
                serverKnown = true;
                break;
            }
            case Kind::gap:
                // the output's thread away: the request ending the gap came at `at`
                if (e.a > 1.5 * cycleSeconds())
                {
                    const auto away = e.a - 0.5 * cycleSeconds();
                    cable.outputStalls.push_back ({ e.at - away, away });
                }
                break;
            case Kind::late:
                break;   // the server asked late: the stall ending at it is a gap
            case Kind::nearMiss:
                if (stallNear (e.at) < 0.8 * e.a)
                    late (e.at, e.a - rhythmSeconds());
                break;
            case Kind::ranDry:
                // (one the device blamed on a stall of the output's thread is that gap's)
                if (stallNear (e.at) < 0.8 * e.a)
                    late (e.at, e.b + cable.micBlock / cable.rate);
                break;
        }
    }
    const auto byTime = [] (const auto& a, const auto& b) { return a.at < b.at; };
    std::sort (cable.outputStalls.begin(), cable.outputStalls.end(), byTime);
    std::sort (cable.micLate.begin(), cable.micLate.end(), byTime);
    return cable;
}

// A talker's phrases as the recorded runs played them (0.2-1.2 s, 0.1-0.6 s apart), a
// minute looped. Only whether a stretch is quiet matters to the cable (the rates are equal:
// every sample goes through as it is), so it is made without any maths that differs by
// processor: loud noise in the phrases, a floor far below the quiet level between them.
inline const std::vector<float>& replaySpeech()
{
    static const auto speech = []
    {
        constexpr int rate = 48000;
        std::vector<float> x ((size_t) (60 * rate));
        std::uint32_t state = 20261212u;
        const auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };   // 24 bits
        const auto uniform = [&] { return (double) next() / (double) (1u << 24); };
        size_t at = (size_t) (0.8 * rate);
        while (at < x.size())
        {
            const auto phrase = (size_t) ((0.2 + uniform()) * rate), pause = (size_t) ((0.1 + 0.5 * uniform()) * rate);
            for (size_t i = at; i < std::min (at + phrase, x.size()); ++i)
                x[i] = (float) (0.4 * (uniform() - 0.5));
            at += phrase + pause;
        }
        for (auto& v : x)
            if (v == 0.0f)
                v = (float) (0.0004 * (uniform() - 0.5));
        return x;
    }();
    return speech;
}

// The timeline replayed through the program's own FIFO and reserve rule, faster than real time.
inline PacedCable::Run replayTimeline (const std::vector<ReserveTimeline::Entry>& timeline)
{
    return cableFromTimeline (timeline).run (replaySpeech(), timeline.back().at + 1.0);
}

} // namespace tvp::test
