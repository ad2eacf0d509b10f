#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tvp
{

// Seconds from a monotonic high-resolution clock; the common time base of both
// sides of every DriftFifo.
double hiResSeconds() noexcept;

// Carries a mono signal from one audio device's thread to another's, whose clock,
// block size and rate may differ. Single producer, single consumer. The reader
// resamples continuously at the nominal rate ratio, corrected by at most 1 % so
// that the fill stays near a small wanted reserve: this absorbs clock drift and
// block jitter without clicks and keeps the delay small and constant.
class DriftFifo
{
public:
    DriftFifo();

    DriftFifo (const DriftFifo&) = delete;
    DriftFifo& operator= (const DriftFifo&) = delete;

    // Producer: appends up to n samples; a full ring drops the rest of the block.
    void push (const float* src, int n, double now) noexcept;

    // Consumer: writes exactly n samples (silence while priming or after running dry).
    void pull (float* dst, int n, double now) noexcept;

    // Any thread (device start): new rates and wanted reserve in producer samples;
    // the reader settles on them at its next pull.
    void configure (double producerRate, double consumerRate, double targetFill) noexcept;

    // Any thread, for the status display.
    float getDisplayFill() const noexcept { return displayFill.load (std::memory_order_relaxed); }
    double getProducerRate() const noexcept { return producerRate.load (std::memory_order_relaxed); }
    int getUnderruns() const noexcept { return underruns.load (std::memory_order_relaxed); }
    int getOverflows() const noexcept { return overflows.load (std::memory_order_relaxed); }

private:
    static constexpr std::uint64_t ringSize = 65536;

    std::vector<float> ring;
    static constexpr std::uint64_t mask = ringSize - 1;
    // The most the reader waits for: room for a block beside it in the ring.
    static constexpr double maxNeed = (double) (ringSize - 4096);
    std::atomic<std::uint64_t> writePos { 0 }; // written by the producer only
    std::atomic<std::uint64_t> readPos { 0 };  // written by the consumer only
    // Written by configure, read by the consumer (and the status display).
    std::atomic<double> producerRate { 48000.0 };
    std::atomic<double> consumerRate { 48000.0 };
    std::atomic<double> targetFill { 960.0 };
    std::atomic<bool> resetRequest { true };
    std::atomic<float> displayFill { 0.0f };
    // Written by the producer, read by the consumer.
    std::atomic<double> lastWriteTime { 0.0 };
    std::atomic<std::int32_t> lastBlock { 0 };
    std::atomic<std::int32_t> underruns { 0 };
    std::atomic<std::int32_t> overflows { 0 };
    // Consumer only.
    double phase = 0.0;
    double fillError = 0.0;
    double smoothedFill = 0.0;
    bool priming = true;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};

} // namespace tvp
