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
    reserve = setpoint = need;
    lastRequestTime = sinceSilence = 0.0;
    stretching = false;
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
        windowsShort = shortBy > std::max (stepFraction * setpoint, 0.5 * rule.unit()) ? windowsShort + 1 : 0;
        // More than the setpoint held (a source that handed over a backlog, a burst that
        // arrived behind a stretched pause) is only delay. Measured against where the fill
        // was primed, or the setpoint if a burst had already come in that first window.
        // (Where the server takes whole quanta, the microphone's quantum waits here for part
        // of each cycle, longer or shorter as the two graphs' cycles lie to each other: up to
        // a quantum over is that, no surplus.)
        const auto overBy = windowError - std::min (primedError, 0.0);
        windowsOver = overBy > std::max ({ stepFraction * setpoint, 2.0 * rule.unit(), rule.take() }) && surplus < 1.0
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
        if (setpointMoved || std::fabs (jump) > stepFraction * rule.reserve())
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

bool DriftFifo::takeReset (std::uint64_t w, std::uint64_t& r, double floor, double now) noexcept
{
    if (! resetRequest.exchange (false))
        return false;
    const auto guard = std::max (guardSeconds * producerRate.load (std::memory_order_relaxed), 4.0);
    startOver (std::min (std::max (startReserve.load (std::memory_order_relaxed), floor + guard), maxNeed));
    // a reserve learnt before a reopen is started from; a stream's start is covered apart
    rule.begin (producerRate.load (std::memory_order_relaxed), reserve, reserveCap(),
                learntReserve.load (std::memory_order_relaxed), startSeconds.load (std::memory_order_relaxed));
    reserve = setpoint = rule.reserve();
    if (timeline != nullptr)
    {
        const auto rate = std::max (producerRate.load (std::memory_order_relaxed), 1.0);
        timeline->add ({ now, ReserveTimeline::Kind::begin, rate, startReserve.load (std::memory_order_relaxed) / rate,
                         reserveCap() / rate, learntReserve.load (std::memory_order_relaxed) / rate,
                         startSeconds.load (std::memory_order_relaxed) });
        lastRecordedUnit = lastRecordedTake = -1.0;
        gapSliceStart = now;
        longestGap = 0.0;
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

void DriftFifo::noteRequest (double now) noexcept
{
    // The server asks at every cycle of its own, whether or not anything has arrived to
    // hand on: the time between two requests is how long this thread was away.
    const auto last = std::exchange (lastRequestTime, std::isfinite (now) ? now : 0.0);
    const auto away = now - last;
    if (last <= 0.0 || ! (away > 0.0) || ! std::isfinite (away))
        return;
    rule.requestGap (away);
    if (timeline == nullptr)
        return;
    // the longest gap of each slice, and each long one at once
    // (with the delay held then)
    const auto held = setpoint / std::max (producerRate.load (std::memory_order_relaxed), 1.0);
    if (away > ReserveTimeline::longGapSeconds)
        timeline->add ({ now, ReserveTimeline::Kind::gap, away, held });
    else
        longestGap = std::max (longestGap, away);
    if (now - gapSliceStart >= ReserveTimeline::gapSliceSeconds)
    {
        if (longestGap > 0.0)
            timeline->add ({ now, ReserveTimeline::Kind::gap, longestGap, held });
        gapSliceStart = now;
        longestGap = 0.0;
    }
}

void DriftFifo::record (ReserveTimeline::Kind kind, double at, double a, double b) noexcept
{
    if (timeline == nullptr)
        return;
    const auto rate = std::max (producerRate.load (std::memory_order_relaxed), 1.0);
    timeline->add ({ std::isfinite (at) ? at : 0.0, kind, a / rate, b / rate });
}

void DriftFifo::recordStall (ReserveTimeline::Kind kind, double awaySeconds) noexcept
{
    // (reported by the device between requests: the time is read only when kept)
    if (timeline != nullptr)
        record (kind, hiResSeconds(), awaySeconds * producerRate.load (std::memory_order_relaxed), setpoint);
}

int DriftFifo::pacedIdle (double queued, double now) noexcept
{
    const auto w = writePos.load (std::memory_order_acquire);
    auto r = readPos.load (std::memory_order_relaxed);
    const auto ratio = producerRate.load (std::memory_order_relaxed)
                       / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    takeReset (w, r, (double) lastBlock.load (std::memory_order_relaxed), now);
    paced = true;
    rule.startRequest (now);
    priming = true;
    starving = false;
    // nothing flows: a lower reserve costs no sample, and the pause is no stall
    rule.idle();
    lastRequestTime = 0.0;
    setpoint = rule.reserve();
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
    takeReset (w, r, (double) lastBlock.load (std::memory_order_relaxed), now);
    paced = true;
    starving = false;
    if (rule.startRequest (now) && priming)
        setpoint = rule.reserve();
    downstream = std::isfinite (queued) ? std::max (queued, 0.0) * ratio : 0.0;
    const auto unit = std::max (granularity, 1) * ratio;
    // (the rule says what of the server's quantum counts, and the least queue it asks for)
    const auto floor = rule.setServer (unit, std::max (serverTake, 0) * ratio);
    if (timeline != nullptr && (unit != lastRecordedUnit || rule.take() != lastRecordedTake))
    {
        lastRecordedUnit = unit;
        lastRecordedTake = rule.take();
        record (ReserveTimeline::Kind::server, now, unit, rule.take());
    }
    if (setpoint < floor)
    {
        setpoint = rule.reserve();
        priming = true;
        stretching = false;
    }
    noteRequest (now);

    auto avail = (double) (w - r) - phase;
    // A reserve raised without a dry queue is played in where nobody hears it: silence
    // stretches a pause the reader has come to, as priming does. So is the reserve a loss
    // of the source's samples took out of the queue: else the queue holds less than the
    // reserve says, and as the reserve comes down it runs near empty.
    const bool raised = rule.reserve() > setpoint + unit;
    const bool shortOfIt = baselineKnown && windowsShort >= shortWindowsToTopUp;
    if (! priming && (raised || shortOfIt) && w > r && quietRuns[r & mask] >= quietStretch())
    {
        setpoint = rule.reserve();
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
    // What the request found tells the rule of near misses; a reserve it lowers comes down
    // by the silence skipped before it is handed on; the voice itself always goes out whole.
    if (const auto used = rule.checkQueue (downstream, setpoint, primed); used > 0.0)
        record (ReserveTimeline::Kind::nearMiss, now, used, setpoint);
    if (setpoint > rule.reserve())
    {
        const auto skipped = skipPacedSilence (w, r, setpoint - rule.reserve());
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
    recordStall (ReserveTimeline::Kind::ranDry, awaySeconds);
    rule.ranDry (awaySeconds);
    stretching = false;
    setpoint = rule.reserve();
    priming = true;
    underruns.fetch_add (1, std::memory_order_relaxed);
    showReserve();
}

void DriftFifo::pacedRequestLate (double awaySeconds) noexcept
{
    recordStall (ReserveTimeline::Kind::late, awaySeconds);
    // played in at the next pause (pacedReady), not as a gap in the voice
    rule.requestLate (awaySeconds);
    displayReserve.store ((float) rule.reserve(), std::memory_order_relaxed);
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

    takeReset (w, r, floor, now);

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
    rule.advance (dt);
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
    const auto band = std::max (windowsSeen > 0 ? deadBand : initialBand, paced ? 0.25 * rule.reserve() : 0.0);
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
