#include "engine/dsp/DriftFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

using namespace tvp;

// Producer and consumer on their own threads with the real clock. The producer
// pushes a ramp (sample k has the value k + 1); the cubic reproduces a ramp, so
// every sample the consumer gets is either silence or a ramp value that is larger
// than the previous one and was already written. Run under ThreadSanitizer as well.
TEST (DriftFifoThreads, ConsumerSeesOnlyWrittenSamplesInOrder)
{
    constexpr std::uint64_t total = 1u << 20; // ramp values stay exact in float
    DriftFifo fifo;
    fifo.configure (44100.0, 48000.0, 144.0);

    // Relaxed on purpose: the test's own bookkeeping must not create the ordering
    // that the FIFO has to provide, or ThreadSanitizer could not see it missing.
    std::atomic<std::uint64_t> pushed { 0 };
    std::atomic<std::uint64_t> consumed { 0 }; // highest ramp value seen by the consumer
    constexpr auto relaxed = std::memory_order_relaxed;
    std::atomic<bool> producerDone { false };

    std::thread producer ([&] {
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> blockSize (32, 512);
        std::vector<float> block (512);
        std::uint64_t next = 0;
        while (next < total)
        {
            // Stay below the backlog that the reader would drop (4 × its need + 4096),
            // so that nearly every sample passes the interpolator, but above the reserve
            // the reader waits for after running dry.
            while ((double) next > (double) consumed.load (relaxed) + 4096.0 + 2.0 * fifo.getReserve())
                std::this_thread::yield();
            const auto n = (int) std::min<std::uint64_t> ((std::uint64_t) blockSize (rng), total - next);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = (float) (next + (std::uint64_t) i + 1);
            next += (std::uint64_t) n;
            // Announced before the push: a consumer that sees the samples (through the
            // FIFO's own ordering) then also sees this count.
            pushed.store (next, relaxed);
            fifo.push (block.data(), n, hiResSeconds());
        }
        producerDone.store (true);
    });

    std::mt19937 rng (11);
    std::uniform_int_distribution<int> blockSize (32, 512);
    std::vector<float> out (512);
    float previous = 0.0f;
    int silentPullsAfterEnd = 0;
    bool ok = true;
    std::uint64_t played = 0;
    while (ok && silentPullsAfterEnd < 200)
    {
        const bool done = producerDone.load();
        const auto n = blockSize (rng);
        fifo.pull (out.data(), n, hiResSeconds());
        const auto written = (float) pushed.load (relaxed);

        bool silent = true;
        for (int i = 0; i < n && ok; ++i)
        {
            const auto v = out[(size_t) i];
            if (v == 0.0f)
                continue;
            silent = false;
            ++played;
            if (! (v > previous && v <= written))
            {
                ADD_FAILURE() << "sample " << v << " after " << previous << " with " << written << " written";
                ok = false;
            }
            previous = v;
        }
        consumed.store ((std::uint64_t) previous, relaxed);
        silentPullsAfterEnd = done && silent ? silentPullsAfterEnd + 1 : 0;
        if (! done)
            std::this_thread::yield();
    }
    consumed.store (2 * total, relaxed); // lets the producer finish after a failure
    producer.join();

    EXPECT_EQ (fifo.getOverflows(), 0);
    // Whatever the scheduling, the signal flowed up to the last reserve. Each time the
    // reader ran dry (the producer thread was not scheduled for a while) it trimmed what
    // piled up beyond its reserve meanwhile, so on a loaded machine some samples are
    // skipped, but most pass.
    const auto lastReserve = (double) fifo.getReserve();
    EXPECT_GT ((double) previous, (double) total - 4096.0 - 2048.0 - 2.0 * lastReserve);
    EXPECT_GT (played, total / 2);
}
