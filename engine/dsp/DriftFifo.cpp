#include "DriftFifo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tvp
{

double hiResSeconds() noexcept
{
    // CLOCK_MONOTONIC through the vDSO: no system call on the audio threads.
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double> (t).count();
}

namespace
{
    // Rates and reserves are never negative, NaN or infinite inside the FIFO, so the
    // reader's step and position arithmetic stay defined whatever a caller passes.
    double sanitised (double v) { return std::isfinite (v) && v > 0.0 ? v : 0.0; }
}

DriftFifo::DriftFifo() : ring (ringSize, 0.0f), quietRuns (ringSize, 0u) {}

void DriftFifo::configure (double newProducerRate, double newConsumerRate, double newStartReserve,
                           double newLearntReserve, double newStartSeconds) noexcept
{
    startSeconds.store (sanitised (newStartSeconds), std::memory_order_relaxed);
    producerRate.store (sanitised (newProducerRate), std::memory_order_relaxed);
    consumerRate.store (sanitised (newConsumerRate), std::memory_order_relaxed);
    startReserve.store (sanitised (newStartReserve), std::memory_order_relaxed);
    learntReserve.store (sanitised (newLearntReserve), std::memory_order_relaxed);
    resetRequest.store (true);
}

void DriftFifo::push (const float* src, int n, double now) noexcept
{
    const auto count = (std::uint64_t) std::max (n, 0);
    const auto r = readPos.load (std::memory_order_acquire);
    auto w = writePos.load (std::memory_order_relaxed);

    // At most `mask` samples are stored, so the slot just behind the read position
    // (the interpolator's first tap) is never overwritten.
    const auto space = mask - (w - r);
    const auto accepted = std::min (count, space);
    for (std::uint64_t done = 0; done < accepted;)
    {
        const auto index = w & mask;
        const auto chunk = std::min (accepted - done, ringSize - index);
        std::copy_n (src + done, chunk, ring.data() + index);
        for (std::uint64_t i = 0; i < chunk; ++i)
        {
            const bool quiet = std::fabs (src[done + i]) < quietLevel; // NaN is not quiet
            quietRun = quiet ? quietRun + (quietRun < UINT32_MAX ? 1u : 0u) : 0u;
            quietRuns[index + i] = quietRun;
        }
        done += chunk;
        w += chunk;
    }
    if (accepted < count)
        overflows.fetch_add (1, std::memory_order_relaxed);

    lastWriteTime.store (now, std::memory_order_relaxed);
    lastBlock.store ((std::int32_t) count, std::memory_order_relaxed);
    writePos.store (w, std::memory_order_release);
}

void DriftFifo::startOver (double need) noexcept
{
    reserve = setpoint = baseReserve = need;
    stallMemory = stallAge = lastRequestTime = sinceSilence = 0.0;
    held = covered = coveredBefore = coverAge = sinceEvent = 0.0;
    asked = askedBefore = eventFloor = eventStall = 0.0;
    largeEventFloor = largeEventAge = 0.0;
    sinceDry = recurSeconds;
    largeEventOnTrial = dryRecently = eventRanDry = false;
    longStallCover = longStallCoverBefore = longStallAge = sinceLongStall = 0.0;
    eventSeen = recurring = stretching = queueHeld = false;
    starting = startHeld = stallsAfterStart = false;
    startLength = startCover = heldCover = startFadeAge = holdFadeAge = 0.0;
    startedAt = -1.0;
    averageError = 0.0;
    baselineKnown = false;
    windowsShort = windowsOver = 0;
    surplus = 0.0;
    lastBand = 0.0;
    drift = 0.0;
    windowTime = windowWanted = windowLow = windowHigh = windowErrorSum = 0.0;
    std::fill (std::begin (recentWanted), std::end (recentWanted), 0.0);
    std::fill (std::begin (recentSpan), std::end (recentSpan), 0.0);
    windowsSeen = 0;
    // Until a window has shown the jitter, a band of an eighth of the reserve.
    deadBand = 0.0;
    initialBand = need / 8.0;
    starving = false;
    excessCalls = 0;
    exactGrant = false;
    lastCorrection = 0.0;
}

double DriftFifo::reserveCap() const noexcept
{
    return std::min (maxReserveSeconds * producerRate.load (std::memory_order_relaxed), maxNeed);
}

void DriftFifo::observe (double est, double margin, double floor, double dt) noexcept
{
    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto guard = std::max (guardSeconds * rate, 4.0);

    // The reserve at which this pull would have left the guard behind even with the fill
    // sunk to the edge of the dead band. Measured from the setpoint, which the fill
    // follows, so that it does not move while the fill plays in a change.
    const auto band = windowsSeen > 0 ? deadBand : initialBand;
    const auto wanted = std::min (setpoint - margin + guard + band, maxNeed);
    // (paced, the reserve lives downstream and only a dry queue raises it)
    if (wanted > reserve && ! paced)
        reserve = std::max (reserve, std::min (wanted + guard, reserveCap())); // a little headroom: no creeping up
    if (! paced)
        reserve = std::max (reserve, std::min (floor, maxNeed));

    if (windowTime == 0.0)
        windowLow = windowHigh = averageError;
    windowWanted = std::max (windowWanted, wanted);
    windowLow = std::min (windowLow, averageError);
    windowHigh = std::max (windowHigh, averageError);
    windowErrorSum += (est - setpoint) * dt;
    windowTime += dt;
    if (windowTime >= windowSeconds)
        closeWindow (floor);
}

void DriftFifo::closeWindow (double floor) noexcept
{
    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto slot = windowsSeen % windowsRemembered;
    recentWanted[slot] = windowWanted;
    recentSpan[slot] = windowHigh - windowLow;
    ++windowsSeen;
    const auto windowError = windowErrorSum / windowTime;   // a window closes after windowSeconds
    if (! baselineKnown)
    {
        baseline = averageError = windowError;
        baselineKnown = true;
        primedError = windowError;
        windowsShort = 0;
    }
    else if (paced)
    {
        // (a skip moves the fill and the setpoint alike: it leaves no shortfall)
        const auto shortBy = primedError - windowError;
        windowsShort = shortBy > std::max (stepFraction * setpoint, 0.5 * lastUnit) ? windowsShort + 1 : 0;
        // More than the setpoint held (a source that handed over a backlog, a burst that
        // arrived behind a stretched pause) is only delay. Measured against where the fill
        // was primed, or the setpoint if a burst had already come in that first window.
        // (Where the server takes whole quanta, the microphone's quantum waits here for part
        // of each cycle, longer or shorter as the two graphs' cycles lie to each other: up to
        // a quantum over is that, no surplus.)
        const auto overBy = windowError - std::min (primedError, 0.0);
        windowsOver = overBy > std::max ({ stepFraction * setpoint, 2.0 * lastUnit, lastTake }) && surplus < 1.0
                          ? windowsOver + 1
                          : 0;
        if (windowsOver >= shortWindowsToTopUp)
        {
            surplus = overBy;
            windowsOver = 0;
        }
        // A fill that stepped (a server that rendered time the microphone never delivered,
        // or the delay held moved by a skip) is a new place to hold, not a drift: a drift
        // moves the window's average fill little by little. Reading back to the old place
        // would interpolate the voice for a minute.
        const auto jump = windowError - lastWindowError;
        if (setpointMoved || std::fabs (jump) > stepFraction * reserve)
            baseline += jump;
    }
    lastWindowError = windowError;
    setpointMoved = false;
    windowTime = windowWanted = windowErrorSum = 0.0;

    const auto filled = std::min (windowsSeen, windowsRemembered);
    const auto highestWanted = *std::max_element (recentWanted, recentWanted + filled);
    const auto widestSpan = *std::max_element (recentSpan, recentSpan + filled);
    // One and a half times the most the averaged fill has wandered within a window:
    // jitter alone never leaves the band, a drift does. It only widens, so the reserve
    // that covers it holds.
    deadBand = std::max ({ deadBand, 0.0005 * rate, 1.5 * widestSpan });

    // Lower only after a full memory of windows that all wanted clearly less, and then
    // by a quarter of the excess per window: a rarer, worse hiccup may still come.
    const auto lowest = std::max (highestWanted, floor);
    if (! paced && windowsSeen >= windowsRemembered && lowest + lowerHysteresisSeconds * rate < reserve)
        reserve -= 0.25 * (reserve - lowest);
}

bool DriftFifo::takeReset (std::uint64_t w, std::uint64_t& r, double floor) noexcept
{
    if (! resetRequest.exchange (false))
        return false;
    const auto guard = std::max (guardSeconds * producerRate.load (std::memory_order_relaxed), 4.0);
    startOver (std::min (std::max (startReserve.load (std::memory_order_relaxed), floor + guard), maxNeed));
    // a reserve learnt before a reopen: started from, and forgotten like a stall
    const auto learnt = std::min (learntReserve.load (std::memory_order_relaxed), reserveCap());
    if (learnt > reserve)
    {
        reserve = setpoint = learnt;
        stallMemory = learnt;
        // held as what the server taught, since it may well be that
        held = learnt;
        covered = coveredBefore = learnt;
        coverAge = 0.0;
        eventSeen = true;
    }
    // a stream's start, covered apart from what the machine teaches
    if (const auto length = startSeconds.load (std::memory_order_relaxed); length > 0.0)
    {
        starting = true;
        startLength = length;
    }
    // Drop the oldest samples beyond the reserve; a smaller fill stays.
    if ((double) (w - r) > reserve)
        r = w - (std::uint64_t) reserve;
    phase = 0.0;
    priming = true;
    paced = false;
    return true;
}

void DriftFifo::restartAveraging() noexcept
{
    averageError = 0.0;
    baselineKnown = false;
    lastBand = 0.0;
    windowTime = windowErrorSum = 0.0;
    windowsShort = windowsOver = 0;
    surplus = 0.0;
}

void DriftFifo::showReserve() noexcept
{
    // paced, the FIFO and the server's queue together hold the setpoint: the delay listeners have
    displayReserve.store ((float) setpoint, std::memory_order_relaxed);
    displayFill.store ((float) setpoint, std::memory_order_relaxed);
}

std::uint32_t DriftFifo::quietStretch() const noexcept
{
    return (std::uint32_t) std::max (quietSeconds * producerRate.load (std::memory_order_relaxed), 1.0);
}

std::uint64_t DriftFifo::skipSilence (std::uint64_t w, std::uint64_t r, double most) noexcept
{
    const auto needed = quietStretch();
    const auto limit = most >= 1.0 ? (std::uint64_t) most : 0;
    std::uint64_t skipped = 0;
    // only samples that close a quiet stretch of the length wanted
    while (skipped < limit && r + skipped < w && quietRuns[(r + skipped) & mask] >= needed)
        ++skipped;
    if (skipped > 0)
        skippedSilence.fetch_add ((std::int64_t) skipped, std::memory_order_relaxed);
    return skipped;
}

double DriftFifo::skipPacedSilence (std::uint64_t w, std::uint64_t& r, double most) noexcept
{
    const auto skipped = skipSilence (w, r, most);
    if (skipped > 0)
    {
        r += skipped;
        setpointMoved = true;   // the fill moved by a skip, not by drift
        readPos.store (r, std::memory_order_release);
    }
    return (double) skipped;
}

double DriftFifo::rememberedCover() const noexcept
{
    if (stallAge <= stallHoldSeconds)
        return stallMemory;
    return stallMemory * std::exp2 (-(stallAge - stallHoldSeconds) / stallHalfLifeSeconds);
}

double DriftFifo::stallCover (double stall) const noexcept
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
    const auto shortStall = shortStallSeconds * producerRate.load (std::memory_order_relaxed);
    if (stall <= shortStall)
        return 2.0 * stall;
    return std::max (2.0 * shortStall, stallCoverFactor * stall + 2.0 * lastUnit);
}

void DriftFifo::remember (double cover) noexcept
{
    if (cover > rememberedCover())
    {
        stallMemory = cover;
        stallAge = 0.0;
    }
}

double DriftFifo::heldLevel() const noexcept
{
    if (sinceEvent <= holdSeconds)
        return held;
    return held * std::pow (1.0 / coverFactor, (sinceEvent - holdSeconds) / lowerSeconds);
}

void DriftFifo::noteRequest (double now) noexcept
{
    // The server asks at every cycle of its own, whether or not anything has arrived to
    // hand on: the time between two requests is how long this thread was away.
    const auto last = std::exchange (lastRequestTime, std::isfinite (now) ? now : 0.0);
    const auto away = now - last;
    if (last <= 0.0 || ! (away > 0.0) || ! std::isfinite (away))
        return;
    const auto stall = std::min (away, 10.0) * producerRate.load (std::memory_order_relaxed);
    const auto cover = stallCover (stall);
    if (coverStart (cover))
        return;
    // (a stall longer than the reserve without the start's cover would have emptied it; asked
    // only while the cover may still be held, not at every request for good)
    if (startCover > 0.0 && ! startHeld && ! stallsAfterStart)
        stallsAfterStart = stall > learntTarget();
    remember (cover);
    // A long stall is what this machine does: while the server's events recur, what covers
    // the worst of the last five to ten minutes stays (`stallFloor`).
    if (stall > shortStallSeconds * producerRate.load (std::memory_order_relaxed))
    {
        longStallCover = std::max (longStallCover, cover);
        sinceLongStall = 0.0;
        // (one as large as a large event on trial, after that event's own: held whole)
        if (largeEventOnTrial && largeEventAge >= sameEventSeconds && cover > coverFactor * largeEventFloor)
            largeEventOnTrial = false;
    }
}

void DriftFifo::beginStart() noexcept
{
    // (paced only: an output that keeps its reserve here needs none of this)
    if (! starting || startedAt >= 0.0)
        return;
    startCover = std::min (startCoverSeconds * producerRate.load (std::memory_order_relaxed), reserveCap());
    reserve = std::max (reserve, startCover);
    if (priming)
        setpoint = reserve;
}

void DriftFifo::followStart (double now) noexcept
{
    if (startCover <= 0.0 || ! std::isfinite (now))
        return;
    if (startedAt < 0.0)
        startedAt = now;
    // Over: from here on the server's events are what the machine does, and learnt as such.
    starting = starting && now - startedAt < startLength;
    // The start's cover fades out in the pauses from the start's end on (dropped at once, the
    // cable ran dry within three seconds of it in 9 of 10 starts with speech on a private
    // PulseAudio). A machine that stalls soon after the start keeps a cover for the first
    // minute, while its events are learnt: with the start's faded from its end there, the cable
    // ran dry in the first minute in 9 of 10 starts (stalls of 40-130 ms came every minute or two).
    const bool hold = std::exchange (stallsAfterStart, false) && ! startHeld && now - startedAt < startCoverHoldSeconds;
    startHeld = startHeld || hold;
    // What the start's own stalls asked for fades from its end, held or not: they were the
    // start's, not what the machine does.
    startFadeAge = std::max (now - startedAt - startLength, 0.0);
    holdFadeAge = std::max (now - startedAt - startCoverHoldSeconds, 0.0);
    // That machine gets what one ends up holding after its first events, half as much again
    // as the start's least cover (that alone still ran it dry in the first minute in 4 of 10
    // starts with speech); what has faded comes back in the next pause, as a raise without a
    // dry queue does.
    if (hold)
    {
        const auto cover = coverFactor * startCoverSeconds * producerRate.load (std::memory_order_relaxed);
        heldCover = std::min (cover, reserveCap());
        reserve = std::max (reserve, pacedTarget());
    }
    if ((startHeld ? holdFadeAge : startFadeAge) > 10.0 * startFadeHalfLifeSeconds)
        startCover = heldCover = 0.0;
}

double DriftFifo::startFade() const noexcept
{
    return std::max (startCover * std::exp2 (-startFadeAge / startFadeHalfLifeSeconds),
                     heldCover * std::exp2 (-holdFadeAge / startFadeHalfLifeSeconds));
}

bool DriftFifo::coverStart (double cover) noexcept
{
    if (! starting)
        return false;
    // played in at the next pause, as a raise without a dry queue is
    startCover = std::max (startCover, std::min (cover, reserveCap()));
    reserve = std::max (reserve, startCover);
    return true;
}

double DriftFifo::stallFloor() const noexcept
{
    // only while the server's events recur: on a machine whose queue has run dry again and
    // again, and where they or long stalls keep coming
    if (! recurring || std::min (sinceEvent, sinceLongStall) >= recurSeconds)
        return 0.0;
    return std::max (longStallCover, longStallCoverBefore);
}

double DriftFifo::takeFloor() const noexcept
{
    // the quantum the server takes next, and two writes for what arrives to be handed on
    return lastTake > 0.0 ? std::min (lastTake + 2.0 * lastUnit, reserveCap()) : 0.0;
}

double DriftFifo::learntTarget() const noexcept
{
    return std::min (std::max ({ baseReserve, rememberedCover(), heldLevel(), stallFloor(), takeFloor() }),
                     std::max (reserveCap(), baseReserve));
}

double DriftFifo::pacedTarget() const noexcept
{
    return std::max (learntTarget(), std::min (startFade(), std::max (reserveCap(), baseReserve)));
}

void DriftFifo::serverEvent (double awaySeconds, double used, bool ranDry) noexcept
{
    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto stall = (std::isfinite (awaySeconds) ? std::clamp (awaySeconds, 0.0, 10.0) : 0.0) * rate;
    // The stream's start is not what this machine does: covered for the rest of the start
    // (after a dry queue half as much again as the reserve that ran dry, or what covers the
    // stall; a quarter more than a near miss used), and neither held nor a first event.
    if (starting)
    {
        auto cover = used > 0.0 ? nearMissCover * used : std::max (coverFactor * reserve, stallCover (stall));
        if (lastTake > 0.0 && used <= 0.0)
            cover = std::max (cover, reserve + lastTake);
        coverStart (cover);
        return;
    }
    stallsAfterStart = true;
    // A late request and the dry queue it brings are one event: what it used up is the
    // most any of them shows, and it recurs only once.
    const bool same = eventSeen && sinceEvent < sameEventSeconds;
    if (! same)
    {
        recurring = eventSeen && sinceEvent < recurSeconds;
        // What was held before the event: what its trial falls back to.
        eventFloor = std::max ({ baseReserve, heldLevel(), stallFloor(), asked, askedBefore });
        eventStall = 0.0;
        eventRanDry = false;
        dryRecently = sinceDry < recurSeconds;
    }
    // (a late request may carry the stall, and the dry queue reported after it none)
    eventStall = std::max (eventStall, stall);
    eventRanDry = eventRanDry || ranDry;
    // What would have covered it: half as much again as the reserve held (how much more
    // it needed is not known; what a recent stall added is no part of it) or what covers
    // the stall, a quarter more than a near miss used.
    // (Each report of one event builds on what the one before raised: a busy machine's event
    // is covered generously at once. One a long stall of the program caused is put on trial.)
    auto cover = used > 0.0 ? nearMissCover * used
                            : std::max (coverFactor * std::max (baseReserve, heldLevel()), stallCover (stall));
    // (a server that takes whole quanta is carried further only by a whole quantum more)
    if (lastTake > 0.0 && used <= 0.0)
        cover = std::max (cover, reserve + lastTake);
    if (recurring || same)
        covered = std::max (covered, cover);
    else
        covered = coveredBefore = cover, coverAge = 0.0;
    // This machine does this: what covers the worst of them in the last three to six
    // minutes, held while they keep coming (a near miss measures better than a guess after
    // a dry queue, which so goes out of the reckoning). A lone one is covered for a while
    // and forgotten like a stall.
    held = recurring ? std::min (std::max (covered, coveredBefore), reserveCap()) : 0.0;
    remember (cover);
    if (recurring)
        judgeLargeEvent (cover, same);
    asked = std::max (asked, cover);
    if (ranDry)
        sinceDry = 0.0;
    eventSeen = true;
    remember (stallCover (stall));
    sinceEvent = 0.0;
}

void DriftFifo::judgeLargeEvent (double cover, bool same) noexcept
{
    if (largeEventOnTrial)
    {
        // One as large again while it is on trial: the machine does this, held whole.
        if (! same && cover > coverFactor * largeEventFloor)
            largeEventOnTrial = false;
        else if (! same)
            largeEventFloor = std::max (largeEventFloor, cover);
        return;
    }
    // A desktop at rest meets a near miss of its small reserve now and then (the server late
    // by some 20 ms and catching up), so a single stall of the program after one recurs. A
    // queue that a long stall of this program's own ran dry, which asks far more than what
    // was held, is held whole at first, as a busy machine's first stall must be, but only
    // one as large again within `largeEventTrialSeconds` keeps it so; one within ten minutes
    // of another dry queue is held. (Most of a busy machine's dry queues come with no long
    // stall of the program: the microphone's server late, the server catching up. They are
    // held, and so is a stall after them.)
    const auto rate = producerRate.load (std::memory_order_relaxed);
    if (eventRanDry && eventStall > shortStallSeconds * rate && stallCover (eventStall) > coverFactor * eventFloor
        && ! dryRecently)
    {
        largeEventOnTrial = true;
        largeEventFloor = eventFloor;
        largeEventAge = 0.0;
    }
}

void DriftFifo::followLargeEvent (double dt) noexcept
{
    sinceDry += dt;
    if (! largeEventOnTrial || (largeEventAge += dt) < largeEventTrialSeconds)
        return;
    // None as large followed: back to what was held before it, the long stalls as well (its
    // own stall among them); what it asked itself fades as a lone event's cover.
    largeEventOnTrial = false;
    const auto floor = largeEventFloor;
    covered = std::min (covered, floor);
    coveredBefore = std::min (coveredBefore, floor);
    held = std::min (held, floor);
    longStallCover = std::min (longStallCover, floor);
    longStallCoverBefore = std::min (longStallCoverBefore, floor);
}

void DriftFifo::lowerPacedReserve() noexcept
{
    // whole samples below the reserve are not worth a skip
    const auto target = pacedTarget();
    if (target + 1.0 < reserve)
        reserve = target;
}

int DriftFifo::pacedIdle (double queued, double now) noexcept
{
    const auto w = writePos.load (std::memory_order_acquire);
    auto r = readPos.load (std::memory_order_relaxed);
    const auto ratio = producerRate.load (std::memory_order_relaxed)
                       / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    takeReset (w, r, (double) lastBlock.load (std::memory_order_relaxed));
    paced = true;
    beginStart();
    followStart (now);
    priming = true;
    starving = false;
    // nothing flows: a lower reserve costs no sample, and the pause is no stall
    lowerPacedReserve();
    lastRequestTime = 0.0;
    setpoint = reserve;
    // nothing old waits for the next flow
    readPos.store (w, std::memory_order_release);
    phase = 0.0;
    showReserve();
    const auto missing = setpoint / std::max (ratio, 1.0e-6) - std::max (queued, 0.0);
    return missing > 0.0 && std::isfinite (missing) ? (int) std::ceil (missing) : 0;
}

int DriftFifo::pacedReady (double queued, int granularity, double now, int serverTake) noexcept
{
    const auto w = writePos.load (std::memory_order_acquire);
    auto r = readPos.load (std::memory_order_relaxed);
    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto ratio = rate / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    takeReset (w, r, (double) lastBlock.load (std::memory_order_relaxed));
    paced = true;
    starving = false;
    beginStart();
    followStart (now);
    downstream = std::isfinite (queued) ? std::max (queued, 0.0) * ratio : 0.0;
    const auto unit = std::max (granularity, 1) * ratio;

    lastUnit = unit;
    // The device measures the quantum from the time between the server's requests, and
    // the measure wanders by a few frames from one to the next. A reserve that followed it
    // would move with every request: each rise primes anew and trims what waits beyond
    // it, voice included. So the quantum stays until the measure has moved by an eighth
    // (a server changes its quantum by halves and doubles).
    const auto take = std::max (serverTake, 0) * ratio;
    if (take <= 0.0 || lastTake <= 0.0 || std::abs (take - lastTake) > takeTolerance * lastTake)
        lastTake = take;
    // A server that takes whole quanta holds back a queue shorter than one, playing
    // silence: so the queue is topped up to one at once, not in the next pause.
    if (const auto floor = takeFloor(); setpoint < floor)
    {
        reserve = setpoint = std::max (reserve, floor);
        priming = true;
        stretching = false;
    }
    noteRequest (now);

    auto avail = (double) (w - r) - phase;
    // A reserve raised without a dry queue is played in where nobody hears it: silence
    // stretches a pause the reader has come to, as priming does. So is the reserve a loss
    // of the source's samples took out of the queue: else the queue holds less than the
    // reserve says, and as the reserve comes down it runs near empty.
    const bool raised = reserve > setpoint + unit;
    const bool shortOfIt = baselineKnown && windowsShort >= shortWindowsToTopUp;
    if (! priming && (raised || shortOfIt) && w > r && quietRuns[r & mask] >= quietStretch())
    {
        setpoint = reserve;
        priming = true;
        stretching = true;
    }
    bool primed = false;
    if (priming)
    {
        // Silence tops the queue up to the reserve (the pulls give silence while priming);
        // what arrives meanwhile waits behind it.
        const auto missing = setpoint - (avail + downstream);
        if (missing >= unit)
        {
            showReserve();
            return (int) std::min (missing / ratio, (double) ringSize);
        }
        priming = false;
        // (after a stretched pause what waits is the voice itself: none of it is excess)
        primed = ! std::exchange (stretching, false);
        restartAveraging();
    }
    // A request that finds most of the reserve used up (the microphone late, the server
    // catching up) is a near miss: learnt as a dry queue of that size, so a reserve that
    // covers what keeps happening is not lowered into the next one.
    // (only of a queue that has been played at the reserve since it primed: one a server
    // holds back before its start grows from less)
    // (less a write: at a small reserve, a block that waits in the ring a moment longer
    // than usual is the block rhythm, not a near miss)
    // (and less what the server takes at once: a whole quantum goes at each of its cycles)
    // (after the start, of what the machine has taught, not of a setpoint above it, the
    // start's cover or a raise still coming down: a stall they carry is learnt as one at the
    // taught reserve would be, so the cover fades onto what the machine needs)
    const auto measure = starting ? setpoint : std::min (setpoint, learntTarget());
    const bool nearMiss = downstream + std::max (unit, lastTake) < setpoint - nearMissUse * measure;
    queueHeld = queueHeld && ! primed;
    if (queueHeld && nearMiss && downstream > 0.0)
    {
        serverEvent (0.0, setpoint - downstream);
        reserve = std::max (reserve, pacedTarget());
    }
    queueHeld = queueHeld || ! nearMiss;
    // A reserve the recent stalls no longer justify comes down by the silence skipped
    // before it is handed on; the voice itself always goes out whole.
    lowerPacedReserve();
    if (setpoint > reserve)
    {
        const auto skipped = skipPacedSilence (w, r, setpoint - reserve);
        setpoint -= skipped;
        avail -= skipped;
    }
    // ... and a surplus the windows found, from the ring in the pauses
    if (surplus >= 1.0)
    {
        const auto skipped = skipPacedSilence (w, r, std::min (surplus, avail));
        surplus -= skipped;
        avail -= skipped;
    }
    showReserve();
    // Beyond the setpoint only delay: a burst that ended priming, or what piled up while the
    // output did not play. The burst a stall leaves, which the server is about to take in
    // at once, goes within a few requests and stays.
    const auto excess = std::min (avail + downstream - setpoint, (double) (w - r));
    excessCalls = excess > setpoint + 4096.0 ? excessCalls + 1 : 0;
    if (excess >= 1.0 && (primed || excessCalls > 20))
    {
        r += (std::uint64_t) excess;
        phase = 0.0;
        readPos.store (r, std::memory_order_release);
        avail = (double) (w - r);
    }
    // Between equal rates on whole samples every sample read is one that arrived; else
    // the interpolator's taps ahead and the fastest reading speed stay inside it.
    exactGrant = ratio == 1.0 && phase == 0.0 && lastCorrection == 0.0;
    auto ready = exactGrant ? avail : (avail - 4.0) / (ratio * (1.0 + maxCorrection));
    // Never more than the setpoint downstream: an excess stays here, where it can be trimmed.
    ready = std::min (ready, (setpoint - downstream) / ratio + std::max (granularity, 1));
    return ready > 0.0 ? (int) std::min (ready, (double) ringSize) : 0;
}

void DriftFifo::pacedRanDry (double awaySeconds) noexcept
{
    serverEvent (awaySeconds, 0.0, true);
    stretching = false;
    reserve = std::max (reserve, pacedTarget());
    setpoint = reserve;
    priming = true;
    underruns.fetch_add (1, std::memory_order_relaxed);
    showReserve();
}

void DriftFifo::pacedRequestLate (double awaySeconds) noexcept
{
    serverEvent (awaySeconds, 0.0);
    // played in at the next pause (pacedReady), not as a gap in the voice
    reserve = std::max (reserve, pacedTarget());
    displayReserve.store ((float) reserve, std::memory_order_relaxed);
}

void DriftFifo::pull (float* dst, int n, double now) noexcept
{
    n = std::max (n, 0);
    const auto w = writePos.load (std::memory_order_acquire);
    auto r = readPos.load (std::memory_order_relaxed);

    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto ratio = rate / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    const auto block = (double) lastBlock.load (std::memory_order_relaxed);
    const auto demand = n * ratio;
    // The two blocks: the least the reader can work with. Held a little below what the
    // ring can hold (a huge block at a high ratio would otherwise wait for a fill that
    // never comes).
    const auto floor = std::min (block + demand, maxNeed);

    takeReset (w, r, floor);

    auto need = std::min (std::max (setpoint, floor), maxNeed);
    auto avail = (double) (w - r) - phase;
    if (avail > 4.0 * need + 4096.0)
    {
        // A backlog far beyond the reserve (the output stalled): drop it.
        r = w - (std::uint64_t) need;
        phase = 0.0;
        restartAveraging();
        avail = (double) (w - r);
    }

    // Count the samples the producer has taken in since its last push, so that the
    // estimate does not follow the producer's block rhythm.
    auto arrived = (now - lastWriteTime.load (std::memory_order_relaxed)) * rate;
    if (! (arrived > 0.0))
        arrived = 0.0;
    arrived = std::min (arrived, 2.0 * block);

    if (priming && paced)
    {
        // asked for more than pacedReady offered: nothing flows before it primed
        std::fill_n (dst, n, 0.0f);
        readPos.store (r, std::memory_order_release);
        return;
    }
    if (priming)
    {
        if (starving)
        {
            if (w != starvedAt)
            {
                // The producer is back: the reserve must have covered everything the
                // reader missed meanwhile. A starvation longer than a stall is not jitter.
                starving = false;
                const auto away = now - starvedSince;
                starvedMargin -= std::isfinite (away) ? std::max (away, 0.0) * rate : 0.0;
                if (starvedMargin > -stallSeconds * rate)
                {
                    const auto guard = std::max (guardSeconds * rate, 4.0);
                    const auto band = windowsSeen > 0 ? deadBand : initialBand;
                    const auto wanted = setpoint - starvedMargin + guard + band;
                    reserve = std::max (reserve, std::min (wanted + guard, reserveCap()));
                }
                setpoint = reserve;
                averageError = 0.0;
                need = std::min (std::max (setpoint, floor), maxNeed);
            }
        }
        if (starving || need > avail)
        {
            std::fill_n (dst, n, 0.0f);
            readPos.store (r, std::memory_order_release);
            displayReserve.store ((float) setpoint, std::memory_order_relaxed);
            return;
        }
        priming = false;

        // Trimmed to the reserve: whatever arrived beyond it (a burst that ended the wait)
        // would only add delay.
        if (avail > need)
            r = w - (std::uint64_t) need;
        phase = 0.0;
        avail = (double) (w - r);
        restartAveraging();
    }

    const auto dt = n / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    stallAge += dt;
    if (paced)
    {
        sinceEvent += dt;
        followLargeEvent (dt);
        coverAge += dt;
        if (coverAge >= holdSeconds)
        {
            coveredBefore = covered;
            covered = coverAge = 0.0;
        }
        sinceLongStall += dt;
        longStallAge += dt;
        if (longStallAge >= 0.5 * recurSeconds)
        {
            longStallCoverBefore = longStallCover;
            longStallCover = longStallAge = 0.0;
            askedBefore = std::exchange (asked, 0.0);
        }
    }
    // A lowered reserve: the fill comes down by silence skipped, never by the voice; the
    // reader keeps what this pull and the guard need.
    sinceSilence = w > r && quietRuns[(w - 1) & mask] >= quietStretch() ? 0.0 : sinceSilence + dt;
    if (! paced && setpoint > reserve)
    {
        const auto guard = std::max (guardSeconds * rate, 4.0);
        const auto spare = std::min (setpoint - reserve, avail - demand - guard - 4.0);
        const auto skipped = skipSilence (w, r, spare);
        r += skipped;
        setpoint -= (double) skipped;
        avail -= (double) skipped;
    }

    const auto est = avail + arrived + (paced ? downstream : 0.0);
    const auto margin = avail - demand;

    // Drift: the fill averaged over seconds, corrected only outside the dead band. Paced,
    // by the windows' averages, whose baseline follows a step of the fill at once.
    averageError += std::min (dt / averageSeconds, 1.0) * ((est - setpoint) - averageError);
    auto offBase = ! baselineKnown ? 0.0 : (paced ? lastWindowError : averageError) - baseline;
    // Paced, a server's catch-ups move the measured fill for a while: only a drift that
    // has moved it by a quarter of the reserve is one.
    const auto band = std::max (windowsSeen > 0 ? deadBand : initialBand, paced ? 0.25 * reserve : 0.0);
    // The band narrows as a paced reserve comes down. A fill that sat inside it (held where
    // a small step left it) is no drift because of that: it keeps its place relative to the
    // band, and one already outside stays outside by as much. Else the integral would build
    // up from the narrowing and keep the reader between samples for good.
    if (paced && baselineKnown && band < lastBand)
    {
        const auto distance = std::fabs (offBase);
        const auto narrowed = distance <= lastBand ? distance * band / lastBand : distance - (lastBand - band);
        baseline += std::copysign (distance - narrowed, offBase);
        offBase = std::copysign (narrowed, offBase);
    }
    lastBand = band;
    const auto excess = std::fabs (offBase) > band ? offBase - std::copysign (band, offBase) : 0.0;
    const auto proportional = proportionalPerSecond / std::max (rate, 1.0);
    const auto integral = integralPerSecond2 / std::max (rate, 1.0);
    drift = std::clamp (drift + integral * excess * dt, -maxCorrection, maxCorrection);

    // A raised reserve is played in at a bounded speed, and so is a lowered one where no
    // silence comes to skip; the setpoint moves with the fill.
    double slew = 0.0;
    const bool glideDown = setpoint > reserve && sinceSilence > glideAfterSeconds;
    if (! paced && demand > 0.0 && (setpoint < reserve || glideDown))
    {
        const auto maxMove = (setpoint < reserve ? raiseSpeed : lowerSpeed) * demand;
        const auto move = std::clamp (reserve - setpoint, -maxMove, maxMove);
        setpoint += move;
        slew = -move / demand;
    }

    // An integral below what two real clocks differ by is left over from a disturbance (a
    // hiccup moves the averaged fill for a while), not a drift: applied, it would keep the
    // reader between samples for good.
    const auto applied = std::fabs (drift) < minDrift ? 0.0 : drift;
    const auto correction = std::clamp (applied + proportional * excess + slew, -maxCorrection, maxCorrection);
    // Reading at exactly the nominal speed between equal rates: a fraction left over from a
    // glide would keep interpolating every sample for good. Rounded to the nearest sample
    // (at most half a sample, once), so the output is the input itself again.
    if (ratio == 1.0 && correction == 0.0 && phase != 0.0)
    {
        if (phase >= 0.5 && w - r > 3)
            ++r;
        phase = 0.0;
    }
    // Capped at the ring size (only absurd ratios reach it), so that the truncation
    // below stays defined.
    auto step = std::min (ratio * (1.0 + correction), (double) ringSize);
    // Paced on whole samples, the write offered exactly what has arrived: a change of
    // speed waits for the next write, which then offers less.
    lastCorrection = correction;
    const bool exact = paced && exactGrant;
    if (exact)
        step = 1.0;
    const auto lookahead = exact ? 1.0 : 3.0;

    for (int i = 0; i < n; ++i)
    {
        if ((double) (w - r) - phase < lookahead)
        {
            std::fill (dst + i, dst + n, 0.0f);
            underruns.fetch_add (1, std::memory_order_relaxed);
            priming = true;
            starving = true;
            starvedAt = w;
            starvedSince = now;
            starvedMargin = margin;
            break;
        }

        const auto p0 = ring[(r - 1) & mask];
        const auto p1 = ring[r & mask];
        const auto p2 = ring[(r + 1) & mask];
        const auto p3 = ring[(r + 2) & mask];
        const auto t = (float) phase;
        dst[i] = p1 + t * (0.5f * (p2 - p0)
                           + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                                  + t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));

        const auto x = phase + step;
        const auto k = (double) (std::int64_t) x; // floor: x is never negative
        phase = x - k;
        // A step of several samples (a high ratio) must not carry the read position
        // past the written data; the next sample then runs dry instead.
        if (k > (double) (w - r))
        {
            r = w;
            phase = 0.0;
        }
        else
        {
            r += (std::uint64_t) k;
        }
    }
    readPos.store (r, std::memory_order_release);

    if (! priming)
        observe (est, margin, floor, dt);
    if (paced)
        downstream += n * step; // what this pull took now waits downstream

    smoothedFill += 0.01 * (est - smoothedFill);
    // Paced, the FIFO and the server's queue together hold the reserve (what they hold
    // at each request swings by the blocks in flight): the delay the listeners have.
    displayFill.store ((float) (paced ? setpoint : smoothedFill), std::memory_order_relaxed);
    displayReserve.store ((float) setpoint, std::memory_order_relaxed);
    displayDrift.store (drift, std::memory_order_relaxed);
}

} // namespace tvp
