#include "DriftFifo.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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

DriftFifo::DriftFifo() : ring (ringSize, 0.0f) {}

void DriftFifo::configure (double newProducerRate, double newConsumerRate, double newTargetFill) noexcept
{
    producerRate.store (sanitised (newProducerRate), std::memory_order_relaxed);
    consumerRate.store (sanitised (newConsumerRate), std::memory_order_relaxed);
    targetFill.store (sanitised (newTargetFill), std::memory_order_relaxed);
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
        done += chunk;
        w += chunk;
    }
    if (accepted < count)
        overflows.fetch_add (1, std::memory_order_relaxed);

    lastWriteTime.store (now, std::memory_order_relaxed);
    lastBlock.store ((std::int32_t) count, std::memory_order_relaxed);
    writePos.store (w, std::memory_order_release);
}

void DriftFifo::pull (float* dst, int n, double now) noexcept
{
    n = std::max (n, 0);
    const auto w = writePos.load (std::memory_order_acquire);
    auto r = readPos.load (std::memory_order_relaxed);

    const auto rate = producerRate.load (std::memory_order_relaxed);
    const auto ratio = rate / std::max (consumerRate.load (std::memory_order_relaxed), 1.0);
    const auto block = (double) lastBlock.load (std::memory_order_relaxed);
    // Held a little below what the ring can hold (a huge block at a high ratio, or a huge
    // reserve, would otherwise wait for a fill that never comes).
    const auto need = std::min (targetFill.load (std::memory_order_relaxed) + block + n * ratio, maxNeed);
    auto avail = (double) (w - r) - phase;

    if (resetRequest.exchange (false) || avail > 4.0 * need + 4096.0)
    {
        // Drop the oldest samples beyond the wanted fill (truncated); a smaller fill
        // stays. Compared as doubles, so that a huge need is never converted.
        if ((double) (w - r) > need)
            r = w - (std::uint64_t) need;
        phase = 0.0;
        fillError = 0.0;
        avail = (double) (w - r);
    }

    if (priming)
    {
        if (need > avail)
        {
            std::fill_n (dst, n, 0.0f);
            readPos.store (r, std::memory_order_release);
            return;
        }
        priming = false;
    }

    // Count the samples the producer has taken in since its last push, so that the
    // estimate does not follow the producer's block rhythm.
    auto arrived = (now - lastWriteTime.load (std::memory_order_relaxed)) * rate;
    if (! (arrived > 0.0))
        arrived = 0.0;
    arrived = std::min (arrived, 2.0 * block);
    const auto est = avail + arrived;

    const auto rel = need > 0.0 ? (est - need) / need : 0.0;
    fillError += 0.01 * (rel - fillError);
    const auto correction = std::clamp (0.01 * fillError, -0.01, 0.01);
    // Capped at the ring size (only absurd ratios reach it), so that the truncation
    // below stays defined.
    const auto step = std::min (ratio * (1.0 + correction), (double) ringSize);

    for (int i = 0; i < n; ++i)
    {
        if ((double) (w - r) - phase < 3.0)
        {
            std::fill (dst + i, dst + n, 0.0f);
            underruns.fetch_add (1, std::memory_order_relaxed);
            priming = true;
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

    smoothedFill += 0.01 * (est - smoothedFill);
    displayFill.store ((float) smoothedFill, std::memory_order_relaxed);
}

} // namespace tvp
