#pragma once

#include "NoiseProfile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace tvp
{

// Hands whole value records from one writer thread to one reader thread without a
// lock and without either side ever waiting. The writer publishes complete copies;
// the reader takes the newest published copy when it looks, and values overwritten
// before it looked are skipped. The two sides never touch the same slot: the
// writer's index, the reader's index and the middle index in `shared` are always a
// permutation of 0, 1 and 2.
template <typename T>
class TripleBuffer
{
    static_assert (std::is_trivially_copyable_v<T>, "slots are copied whole between threads");

public:
    explicit TripleBuffer (const T& initial) : slots { initial, initial, initial } {}

    TripleBuffer (const TripleBuffer&) = delete;
    TripleBuffer& operator= (const TripleBuffer&) = delete;

    // Writer side.
    void publish (const T& value) noexcept
    {
        slots[(size_t) writer] = value;
        // The exchange releases the copy above and hands back the middle slot, which
        // is either the reader's former slot or a published one it never took.
        const auto old = shared.exchange (writer | freshBit);
        writer = old & indexMask;
    }

    // Reader side: takes the newest published slot if there is one.
    bool pickUp() noexcept
    {
        if ((shared.load() & freshBit) == 0)
            return false;

        const auto old = shared.exchange (reader);
        reader = old & indexMask;
        return true;
    }

    // Reader side: the record the reader holds (the initial value until the first
    // successful pick-up).
    const T& current() const noexcept { return slots[(size_t) reader]; }

private:
    static constexpr std::int32_t indexMask = 3;
    static constexpr std::int32_t freshBit = 4;

    std::array<T, 3> slots;
    std::atomic<std::int32_t> shared { 1 };
    std::int32_t writer = 0; // touched only by the writer
    std::int32_t reader = 2; // touched only by the reader

    static_assert (std::atomic<std::int32_t>::is_always_lock_free);
};

constexpr int kMaxNoiseBins = 1025;

// A noise profile as a fixed-size record, so that it can travel through a
// TripleBuffer. Bins from `count` on are 0.
struct NoiseProfileSlot
{
    std::int32_t count = 0;
    std::array<float, kMaxNoiseBins> bins {};
};

// Packs a profile into a slot; a longer profile is cut to its first kMaxNoiseBins
// values (the suppressor ignores a profile whose count differs from its own).
inline NoiseProfileSlot makeNoiseProfileSlot (const NoiseProfile& profile)
{
    NoiseProfileSlot slot;
    const auto count = std::min (profile.size(), slot.bins.size());
    std::copy_n (profile.begin(), count, slot.bins.begin());
    slot.count = (std::int32_t) count;
    return slot;
}

} // namespace tvp
