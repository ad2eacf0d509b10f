#include "ReserveRule.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

void ReserveRule::begin (double newRate, double newBase, double newCap, double learntReserve,
                         double startSeconds) noexcept
{
    // (what the server takes stays measured across a restart)
    const auto unit = lastUnit, take = lastTake;
    *this = ReserveRule {};
    lastUnit = unit;
    lastTake = take;
    rate = newRate;
    base = newBase;
    cap = newCap;
    // a reserve learnt before a reopen: started from, held as what the server taught (it
    // may well be that), and forgotten like a stall
    if (const auto learnt = std::min (learntReserve, cap); learnt > base)
    {
        stallMemory = learnt;
        held = covered = coveredBefore = learnt;
        eventSeen = true;
    }
    if (startSeconds > 0.0)
    {
        starting = true;
        startLength = startSeconds;
    }
    reserveNow = target();
}

void ReserveRule::raise() noexcept
{
    reserveNow = std::max (reserveNow, target());
}

void ReserveRule::lower() noexcept
{
    // whole samples below the reserve are not worth a skip
    if (const auto t = target(); t + 1.0 < reserveNow)
        reserveNow = t;
}

double ReserveRule::setServer (double unit, double measuredTake) noexcept
{
    lastUnit = unit;
    // The device measures the quantum from the time between the server's requests, and
    // the measure wanders by a few frames from one to the next. A reserve that followed it
    // would move with every request: each rise primes anew and trims what waits beyond
    // it, voice included. So the quantum stays until the measure has moved by an eighth
    // (a server changes its quantum by halves and doubles).
    if (measuredTake <= 0.0 || lastTake <= 0.0 || std::abs (measuredTake - lastTake) > takeTolerance * lastTake)
        lastTake = measuredTake;
    // A server that takes whole quanta holds back a queue shorter than one, playing
    // silence: so the queue is topped up to one at once, not in the next pause.
    const auto floor = takeFloor();
    reserveNow = std::max (reserveNow, floor);
    return floor;
}

double ReserveRule::checkQueue (double downstream, double setpoint, bool primed) noexcept
{
    // A request that finds most of the reserve used up (the microphone late, the server
    // catching up) is a near miss: learnt as a dry queue of that size, so a reserve that
    // covers what keeps happening is not lowered into the next one.
    // (only of a queue that has been played at the reserve since it primed: one a server
    // holds back before its start grows from less)
    // (less a write: at a small reserve, a block that waits in the ring a moment longer
    // than usual is the block rhythm, not a near miss)
    // (and less what the server takes at once: a whole quantum goes at each of its cycles)
    // (after the start, of what the machine has taught, not of a delay held above it, the
    // start's cover or a raise still coming down: a stall they carry is learnt as one at the
    // taught reserve would be, so the cover fades onto what the machine needs)
    const auto measure = starting ? setpoint : std::min (setpoint, learnt());
    const bool near = downstream + std::max (lastUnit, lastTake) < setpoint - nearMissUse * measure;
    queueHeld = queueHeld && ! primed;
    auto used = 0.0;
    if (queueHeld && near && downstream > 0.0)
    {
        used = setpoint - downstream;
        serverEvent (0.0, used, false);
        raise();
    }
    queueHeld = queueHeld || ! near;
    // A reserve the recent stalls no longer justify comes down (the queue follows by the
    // silence skipped).
    lower();
    return used;
}

void ReserveRule::idle() noexcept
{
    lower();
}

double ReserveRule::capped (double v) const noexcept
{
    return std::min (v, std::max (cap, base));
}

double ReserveRule::cover (double stall) const noexcept
{
    // A short one is jitter of this thread's wake-ups. A long one is the machine: the
    // server renders its time at once when it resumes, from what is queued then (a write
    // below the reserve), so that time, a quarter more and a write for the refill to come in.
    if (lastTake > 0.0)
    {
        // A server that takes a whole quantum at each cycle (PipeWire) holds back a queue
        // shorter than one, and each of the microphone's quanta is handed on as soon as it
        // came: a stall delays that write past as many cycles as it spans, and only whole
        // quanta queued carry the server over them. So the quantum it takes next, one for
        // each cycle the stall (and two writes) spans, and two writes.
        const auto spanned = std::floor ((stall + 2.0 * lastUnit) / lastTake);
        return lastTake * (1.0 + std::min (spanned, 16.0)) + 2.0 * lastUnit;
    }
    const auto shortStall = shortStallSeconds * rate;
    if (stall <= shortStall)
        return 2.0 * stall;
    return std::max (2.0 * shortStall, stallCoverFactor * stall + 2.0 * lastUnit);
}

double ReserveRule::need (double stall) const noexcept
{
    // (where the server takes whole quanta, its cover counts sixteen at most: with small
    // quanta less than a long stall itself)
    const auto longStall = shortStallSeconds * rate;
    return std::max (cover (stall), stall > longStall ? stallCoverFactor * stall + 2.0 * lastUnit : 0.0);
}

double ReserveRule::takeFloor() const noexcept
{
    // the quantum the server takes next, and two writes for what arrives to be handed on
    return lastTake > 0.0 ? std::min (lastTake + 2.0 * lastUnit, cap) : 0.0;
}

double ReserveRule::rememberedCover() const noexcept
{
    if (stallAge <= stallHoldSeconds)
        return stallMemory;
    return stallMemory * std::exp2 (-(stallAge - stallHoldSeconds) / stallHalfLifeSeconds);
}

void ReserveRule::remember (double c) noexcept
{
    if (c > rememberedCover())
    {
        stallMemory = c;
        stallAge = 0.0;
    }
}

double ReserveRule::heldLevel() const noexcept
{
    if (sinceEvent <= holdSeconds)
        return held;
    return held * std::pow (1.0 / coverFactor, (sinceEvent - holdSeconds) / lowerSeconds);
}

double ReserveRule::stallFloor() const noexcept
{
    // only while the server's events recur: on a machine whose queue has run dry again and
    // again, and where they or long stalls keep coming
    if (! recurring || std::min (sinceEvent, sinceLongStall) >= recurSeconds)
        return 0.0;
    return std::max (longStallCover, longStallCoverBefore);
}

double ReserveRule::startFade() const noexcept
{
    return std::max (startCover * std::exp2 (-startFadeAge / startFadeHalfLifeSeconds),
                     heldCover * std::exp2 (-holdFadeAge / startFadeHalfLifeSeconds));
}

double ReserveRule::learnt() const noexcept
{
    return capped (std::max ({ base, rememberedCover(), heldLevel(), stallFloor(), takeFloor() }));
}

double ReserveRule::target() const noexcept
{
    return std::max (learnt(), capped (startFade()));
}

bool ReserveRule::startRequest (double now) noexcept
{
    // The stream's first request: the start's least cover, primed at once.
    auto primeNow = false;
    if (starting && startedAt < 0.0)
    {
        startCover = std::min (startCoverSeconds * rate, cap);
        reserveNow = std::max (reserveNow, startCover);
        primeNow = true;
    }
    // (what has faded comes back in the next pause, as a raise without a dry queue does)
    if (followStart (now))
        raise();
    return primeNow;
}

bool ReserveRule::followStart (double now) noexcept
{
    if (startCover <= 0.0 || ! std::isfinite (now))
        return false;
    if (startedAt < 0.0)
        startedAt = now;
    // Over: from here on the server's events are what the machine does, and learnt as such.
    starting = starting && now - startedAt < startLength;
    // The start's cover fades out in the pauses from the start's end on (dropped at once, the
    // cable ran dry within three seconds of it in 9 of 10 starts with speech on a private
    // PulseAudio). A machine that stalls soon after the start keeps a cover for the first
    // minute, while its events are learnt: with the start's faded from its end there, the cable
    // ran dry in the first minute in 9 of 10 starts (stalls of 40-130 ms came every minute or two).
    const bool hold = stallsAfterStart && ! startHeld && now - startedAt < startCoverHoldSeconds;
    stallsAfterStart = false;
    startHeld = startHeld || hold;
    startFadeAge = std::max (now - startedAt - startLength, 0.0);
    holdFadeAge = std::max (now - startedAt - startCoverHoldSeconds, 0.0);
    // That machine gets what one ends up holding after its first events, half as much again
    // as the start's least cover (that alone still ran it dry in the first minute in 4 of 10
    // starts with speech).
    if (hold)
        heldCover = std::min (coverFactor * startCoverSeconds * rate, cap);
    if ((startHeld ? holdFadeAge : startFadeAge) > 10.0 * startFadeHalfLifeSeconds)
        startCover = heldCover = 0.0;
    return hold;
}

bool ReserveRule::coverStart (double c) noexcept
{
    if (! starting)
        return false;
    // raised at once (played in at the next pause, as a raise without a dry queue is): a
    // second stall in the start finds it there
    startCover = std::max (startCover, std::min (c, cap));
    reserveNow = std::max (reserveNow, startCover);
    return true;
}

void ReserveRule::requestGap (double awaySeconds) noexcept
{
    if (! (awaySeconds > 0.0) || ! std::isfinite (awaySeconds))
        return;
    const auto stall = std::min (awaySeconds, 10.0) * rate;
    const auto c = cover (stall);
    if (coverStart (c))
        return;
    // (a stall longer than the reserve without the start's cover would have emptied it; asked
    // only while the cover may still be held, not at every request for good)
    if (startCover > 0.0 && ! startHeld && ! stallsAfterStart)
        stallsAfterStart = stall > learnt();
    remember (c);
    // A long stall is what this machine does: while the server's events recur, what covers
    // the worst of the last five to ten minutes stays (`stallFloor`).
    if (stall > shortStallSeconds * rate)
    {
        longStallCover = std::max (longStallCover, c);
        sinceLongStall = 0.0;
        // (one as large as a large event on trial, after that event's own: held whole)
        if (largeEventOnTrial && largeEventAge >= sameEventSeconds && c > coverFactor * largeEventFloor)
            largeEventOnTrial = false;
    }
}

void ReserveRule::ranDry (double awaySeconds) noexcept
{
    serverEvent (awaySeconds, 0.0, true);
    raise();
}

void ReserveRule::requestLate (double awaySeconds) noexcept
{
    serverEvent (awaySeconds, 0.0, false);
    raise();
}

void ReserveRule::serverEvent (double awaySeconds, double used, bool dry) noexcept
{
    const auto stall = (std::isfinite (awaySeconds) ? std::clamp (awaySeconds, 0.0, 10.0) : 0.0) * rate;
    // The stream's start is not what this machine does: covered for the rest of the start
    // (after a dry queue half as much again as the reserve that ran dry, or what covers the
    // stall; a quarter more than a near miss used), and neither held nor a first event.
    if (starting)
    {
        auto c = used > 0.0 ? nearMissCover * used : std::max (coverFactor * reserveNow, cover (stall));
        if (lastTake > 0.0 && used <= 0.0)
            c = std::max (c, reserveNow + lastTake);
        coverStart (c);
        return;
    }
    stallsAfterStart = true;
    // A late request and the dry queue it brings are one event: what it used up is the
    // most any of them shows, and it recurs only once.
    const bool same = eventSeen && sinceEvent < sameEventSeconds;
    if (! same)
    {
        // What was held before the event (what its trial falls back to; the long stalls'
        // cover only if it was held then), and what the events of the ten minutes before asked.
        eventFloor = std::max ({ base, heldLevel(), stallFloor() });
        recurring = eventSeen && sinceEvent < recurSeconds;
        eventAskedBefore = std::max (asked, askedBefore);
        eventStall = 0.0;
        eventRanDry = false;
    }
    // (a late request may carry the stall, and the dry queue reported after it none)
    eventStall = std::max (eventStall, stall);
    eventRanDry = eventRanDry || dry;
    // What would have covered it: half as much again as the reserve held (how much more
    // it needed is not known; what a recent stall added is no part of it) or what covers
    // the stall, a quarter more than a near miss used.
    // (Each report of one event builds on what the one before raised: a busy machine's event
    // is covered generously at once. One a long stall of the program caused is put on trial.)
    auto c = used > 0.0 ? nearMissCover * used : std::max (coverFactor * std::max (base, heldLevel()), cover (stall));
    // (a server that takes whole quanta is carried further only by a whole quantum more)
    if (lastTake > 0.0 && used <= 0.0)
        c = std::max (c, reserveNow + lastTake);
    if (recurring || same)
        covered = std::max (covered, c);
    else
        covered = coveredBefore = c, coverAge = 0.0;
    // This machine does this: what covers the worst of them in the last three to six
    // minutes, held while they keep coming (a near miss measures better than a guess after
    // a dry queue, which so goes out of the reckoning). A lone one is covered for a while
    // and forgotten like a stall.
    held = recurring ? std::min (std::max (covered, coveredBefore), cap) : 0.0;
    remember (c);
    if (recurring)
        judgeLargeEvent (c, same);
    // What it asked by its own measure: what covers its stall, after a dry queue half as much
    // again as what was held before it, a quarter more than a near miss used. (Its cover may
    // be more, its reports building on each other: no measure of what the event was.)
    asked = std::max (asked, used > 0.0 ? nearMissCover * used : std::max (coverFactor * eventFloor, need (stall)));
    eventSeen = true;
    remember (cover (stall));
    sinceEvent = 0.0;
}

void ReserveRule::judgeLargeEvent (double c, bool same) noexcept
{
    const auto asks = need (eventStall);
    const bool longStall = eventStall > shortStallSeconds * rate;
    if (largeEventOnTrial)
    {
        // One that asks far more than the one on trial is no repeat of it but a trial of its
        // own; the one before it then recurred (this one was at least as large), and is what
        // this one falls back to.
        if (longStall && asks > coverFactor * largeEventNeed)
        {
            largeEventFloor = std::max (largeEventFloor, largeEventNeed);
            largeEventNeed = asks;
            largeEventAge = 0.0;
        }
        // One as large again while it is on trial: the machine does this, held whole.
        else if (! same && c > coverFactor * largeEventFloor)
            largeEventOnTrial = false;
        else if (! same)
            largeEventFloor = std::max (largeEventFloor, c);
        return;
    }
    // A desktop at rest meets a near miss of its small reserve now and then (the server late
    // by some 20 ms and catching up), and now and then a dry queue of a short stall, so a
    // single stall of the program after one recurs. A queue that a long stall of this
    // program's own ran dry, which asks more than is held and half as much again as any event
    // of the ten minutes before asked by its own measure, is held whole at first, as a busy
    // machine's first stall must be, but only one as large again within
    // `largeEventTrialSeconds` keeps it so. (Most of a busy machine's dry queues come with no
    // long stall of the program: the microphone's server late, the server catching up. They
    // are held, and so is a stall after them that asks no more than they did.)
    if (eventRanDry && longStall && asks > eventFloor && asks > coverFactor * eventAskedBefore)
    {
        largeEventOnTrial = true;
        largeEventNeed = asks;
        largeEventFloor = eventFloor;
        largeEventAge = 0.0;
    }
}

void ReserveRule::advance (double dt) noexcept
{
    stallAge += dt;
    sinceEvent += dt;
    if (largeEventOnTrial && (largeEventAge += dt) >= largeEventTrialSeconds)
    {
        // None as large followed: back to what was held before it, the long stalls as well
        // (its own stall among them); what it asked itself fades as a lone event's cover.
        largeEventOnTrial = false;
        const auto floor = largeEventFloor;
        covered = std::min (covered, floor);
        coveredBefore = std::min (coveredBefore, floor);
        held = std::min (held, floor);
        longStallCover = std::min (longStallCover, floor);
        longStallCoverBefore = std::min (longStallCoverBefore, floor);
    }
    if ((coverAge += dt) >= holdSeconds)
    {
        coveredBefore = covered;
        covered = coverAge = 0.0;
    }
    sinceLongStall += dt;
    if ((longStallAge += dt) >= 0.5 * recurSeconds)
    {
        longStallCoverBefore = longStallCover;
        longStallCover = longStallAge = 0.0;
        askedBefore = asked;
        asked = 0.0;
    }
}

} // namespace tvp
