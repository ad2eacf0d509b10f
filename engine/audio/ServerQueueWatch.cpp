#include "engine/audio/ServerQueueWatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tvp
{

void ServerQueueWatch::reset (bool serverPlaysWholeQuanta) noexcept
{
    wholeQuanta = serverPlaysWholeQuanta;
    lastRequest = longestGap = longestGapAt = 0.0;
    lastOffer = heldSince = lastBlame = backAt = -1.0;
    queuedAfterWrite = 0;
    heldBack = 0;
    consuming = false;
}

ServerQueueWatch::Offer ServerQueueWatch::offer (int queued, int blockFrames, double blockSeconds, bool asked,
                                                 double now) noexcept
{
    if (asked)
    {
        const auto late = lateBy (blockFrames, blockSeconds, now);
        return { true, playable (queued, blockFrames, now), 0.0, late };
    }
    if (! wholeQuanta)
        return {};  // a server that plays what it has asks, and reports a dry queue

    // This thread ran on time since its last offer: had the server taken anything, its
    // request would have come (after a stall of this thread the offer may run first).
    const auto sinceOffer = now - std::exchange (lastOffer, now);
    const bool onTime = sinceOffer >= 0.0 && sinceOffer < 2.0 * blockSeconds;
    if (! onTime)
        backAt = now;
    if (! consuming)
        return { true, playable (queued, blockFrames, now), 0.0 };
    // It asks once a cycle as long as it plays. A request overdue by half a cycle (two
    // blocks at least) beyond the longest recent time between two, while this thread ran
    // on time, means it held the queue back and played silence: it says nothing, and the
    // writes of the next offers would start it again unnoticed.
    // (counted from this thread's return after a stall of its own: when the whole machine
    // stood still, the server stood still with it, and its request may come a little after
    // this thread's first offers, its queue untouched)
    const auto since = now - std::max ({ lastRequest, lastBlame, backAt });
    // (and only a queue that may have come below a quantum: what it held, less a quantum
    // for each cycle since the server last asked; a request it merely left out, with
    // quanta still queued, is no dry queue)
    const auto couldBeShort = [&]
    {
        const auto cycleFrames = longestGap * blockFrames / blockSeconds;
        return queued < (std::floor (since / longestGap) + 1.0) * cycleFrames;
    };
    if (onTime && queued > 0 && longestGap > 0.0 && since > std::max (1.5 * longestGap, longestGap + 2.0 * blockSeconds)
        && couldBeShort())
    {
        // This thread ran on time: blamed on how long it was away, not on the server's cycle.
        lastBlame = now;
        return { true, queued, std::max (sinceOffer, 1.0e-6) };
    }
    // What the microphone handed on since the server's request is queued at once: the
    // server takes a whole quantum at its next cycle, and what waited here for its next
    // request would wait a cycle longer.
    return { true, queued };
}

int ServerQueueWatch::playable (int queued, int blockFrames, double now) noexcept
{
    // How long this thread was away between the server's requests while the server
    // played: the longest such stall of the last second is what a dry queue is blamed on
    // (the reserve remembers older ones as long as they matter). Before the server has
    // taken anything there is nothing to blame: an idle null sink, for one, takes a new
    // stream's first blocks only seconds later, at once.
    if (consuming)
    {
        const auto gap = now - lastRequest;
        if (gap >= longestGap || now - longestGapAt > 1.0)
        {
            longestGap = gap;
            longestGapAt = now;
        }
    }
    else
        consuming = queued < queuedAfterWrite;
    lastRequest = now;

    if (consuming || ! wholeQuanta || queued <= 0 || heldSince < 0.0 || now - heldSince < startSeconds)
    {
        heldBack = 0;
        return std::max (queued, 0);
    }
    heldBack += std::max (blockFrames, 1);
    return std::max (0, queued - heldBack);
}

double ServerQueueWatch::lateBy (int blockFrames, double blockSeconds, double now) const noexcept
{
    // Only once the server plays, and only against a queue this stream left it: the time
    // that queue lasts, and a block for the request to travel.
    if (! consuming || queuedAfterWrite <= 0 || lastRequest <= 0.0)
        return 0.0;
    const auto gap = now - lastRequest;
    const auto lasts = queuedAfterWrite * blockSeconds / std::max (blockFrames, 1);
    if (gap <= lasts + blockSeconds)
        return 0.0;
    // A server that asks once a cycle of whole quanta was late by what came on top of its cycle.
    return wholeQuanta ? std::max (gap - longestGap, blockSeconds) : gap;
}

void ServerQueueWatch::wrote (int queued, double now) noexcept
{
    if (queued <= 0)
        heldSince = -1.0;
    else if (heldSince < 0.0)
        heldSince = now;
    queuedAfterWrite = queued;
}

double ServerQueueWatch::stall (double now) const noexcept
{
    return std::max (longestGap, now - lastRequest);
}

} // namespace tvp
