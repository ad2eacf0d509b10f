#include "engine/dsp/TripleBuffer.h"
#include "engine/params/ChainParams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

using namespace tvp;

namespace
{
struct Value
{
    int number = 0;
    float payload = 0.0f;
};

// Walks every sequence of up to eight writer and reader operations against a
// model: the reader must see exactly the newest value published before its last
// successful pick-up, and a publish must never change what the reader holds
// (which it would if the writer ever wrote into the reader's slot).
void checkAllInterleavings (int length)
{
    for (int pattern = 0; pattern < (1 << length); ++pattern)
    {
        TripleBuffer<Value> buffer (Value { -1, 0.5f });
        int published = -1; // newest published number
        int held = -1;      // number the reader should hold
        bool fresh = false;

        for (int step = 0; step < length; ++step)
        {
            SCOPED_TRACE (testing::Message() << "pattern " << pattern << ", step " << step);
            if ((pattern >> step) & 1)
            {
                published = step;
                buffer.publish (Value { step, (float) step * 2.0f });
                fresh = true;
            }
            else
            {
                EXPECT_EQ (buffer.pickUp(), fresh);
                if (fresh)
                    held = published;
                fresh = false;
            }
            EXPECT_EQ (buffer.current().number, held);
            EXPECT_EQ (buffer.current().payload, held < 0 ? 0.5f : (float) held * 2.0f);
        }
    }
}

} // namespace

TEST (TripleBuffer, ReaderSeesNewestPublishedValueInEveryInterleaving)
{
    for (int length = 1; length <= 8; ++length)
        checkAllInterleavings (length);
}

TEST (TripleBuffer, CarriesWholeParameterRecords)
{
    ChainParams initial;
    TripleBuffer<ChainParams> buffer (initial);
    EXPECT_FALSE (buffer.pickUp());
    EXPECT_EQ (buffer.current(), initial);

    auto first = initial;
    first.gate.thresholdDb = -61.0f;
    auto second = initial;
    second.eq.bands[9].gainDb = 4.5f;
    second.limiter.ceilingDb = -2.0f;
    buffer.publish (first);
    buffer.publish (second);

    EXPECT_TRUE (buffer.pickUp());
    EXPECT_EQ (buffer.current(), second);
    EXPECT_FALSE (buffer.pickUp());
    EXPECT_EQ (buffer.current(), second);
}

TEST (NoiseProfileSlot, KeepsAtMostTheFirst1025Bins)
{
    struct Case
    {
        size_t size;
        int count;
    };
    for (const auto c : { Case { 0, 0 }, Case { 1, 1 }, Case { 513, 513 }, Case { 1025, 1025 }, Case { 1026, 1025 },
                          Case { 2000, 1025 } })
    {
        SCOPED_TRACE (c.size);
        NoiseProfile profile (c.size);
        for (size_t i = 0; i < c.size; ++i)
            profile[i] = 1.0e-3f * (float) (i + 1);

        TripleBuffer<NoiseProfileSlot> buffer (NoiseProfileSlot {});
        buffer.publish (makeNoiseProfileSlot (profile));
        ASSERT_TRUE (buffer.pickUp());
        const auto& slot = buffer.current();

        EXPECT_EQ (slot.count, c.count);
        for (int i = 0; i < kMaxNoiseBins; ++i)
            ASSERT_EQ (slot.bins[(size_t) i], i < c.count ? profile[(size_t) i] : 0.0f) << "bin " << i;
    }
}

// Writer and reader on two threads: every record the reader holds must be whole
// (its payload matches its number and checksum) and never older than the one it
// held before. Run under ThreadSanitizer as well.
namespace
{
template <int payloadSize>
struct Record
{
    std::uint64_t number = 0;
    std::array<std::uint32_t, payloadSize> payload {};
    std::uint64_t checksum = 0;
};

std::uint32_t payloadWord (std::uint64_t number, int index)
{
    auto x = number * 0x9E3779B97F4A7C15ull + (std::uint64_t) index * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    return (std::uint32_t) x;
}

template <int payloadSize>
Record<payloadSize> makeRecord (std::uint64_t number)
{
    Record<payloadSize> r;
    r.number = number;
    r.checksum = number;
    for (int i = 0; i < payloadSize; ++i)
    {
        r.payload[(size_t) i] = payloadWord (number, i);
        r.checksum = r.checksum * 31 + r.payload[(size_t) i];
    }
    return r;
}

template <int payloadSize>
::testing::AssertionResult isWhole (const Record<payloadSize>& r)
{
    auto sum = r.number;
    for (int i = 0; i < payloadSize; ++i)
    {
        if (r.payload[(size_t) i] != payloadWord (r.number, i))
            return ::testing::AssertionFailure() << "record " << r.number << " torn at word " << i;
        sum = sum * 31 + r.payload[(size_t) i];
    }
    if (sum != r.checksum)
        return ::testing::AssertionFailure() << "record " << r.number << " has a wrong checksum";
    return ::testing::AssertionSuccess();
}

template <int payloadSize>
void stress (std::uint64_t records)
{
    TripleBuffer<Record<payloadSize>> buffer (makeRecord<payloadSize> (0));

    std::thread writer ([&] {
        for (std::uint64_t n = 1; n <= records; ++n)
            buffer.publish (makeRecord<payloadSize> (n));
    });

    std::uint64_t previous = 0;
    std::uint64_t seen = 0;
    bool ok = true;
    // The last record stays published until picked up, so the loop ends.
    while (ok && previous != records)
    {
        const bool fresh = buffer.pickUp();
        const auto& r = buffer.current();
        const auto whole = isWhole (r);
        if (! whole)
        {
            ADD_FAILURE() << whole.message();
            ok = false;
        }
        if (fresh ? r.number <= previous : r.number != previous)
        {
            ADD_FAILURE() << "held record " << previous << ", then " << r.number << (fresh ? " (fresh)" : " (not fresh)");
            ok = false;
        }
        seen += fresh ? 1 : 0;
        previous = r.number;
    }
    writer.join();
    EXPECT_GE (seen, 1u);
}
} // namespace

TEST (TripleBufferThreads, ReaderNeverSeesTornOrOlderRecords)
{
    stress<3> (300000);    // fits in a cache line
    stress<1024> (20000);  // as large as a noise profile: a long window for tearing
}
