#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvp
{

// What a paced output met on a real machine, in the order it came: the stream's starts,
// the stalls of the output's thread, the server's late requests, near misses and dry
// queues. Kept so that the reserve's rule can be judged on real machines' timelines by
// replaying them. Entries are added on the output's thread (no allocation, lock or system
// call; a full ring drops them and counts that) and taken off on another.
class ReserveTimeline
{
public:
    enum class Kind : char
    {
        begin = 'b',     // a: producer rate, b: start reserve, c: most reserve, d: learnt, e: start length
        server = 'q',    // a: what the consumer writes at once, b: what the server takes at once
        gap = 'g',       // a: the longest time between two requests (since the last gap entry), b: the delay held
        nearMiss = 'n',  // a: how much of the reserve a request found used, b: the reserve
        ranDry = 'd',    // a: the stall the device blamed, b: the reserve that ran dry
        late = 'l',      // a: how late the request came, b: the reserve
    };
    // Times and amounts in seconds (`at` on the output's clock), the rate in Hz.
    struct Entry
    {
        double at = 0.0;
        Kind kind = Kind::gap;
        double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0;
    };

    // Output's thread.
    void add (const Entry& entry) noexcept;
    // Any one other thread: the oldest entry not yet taken, if any.
    std::optional<Entry> take() noexcept;
    int dropped() const noexcept { return lost.load (std::memory_order_relaxed); }

    // One line of text per entry, and back. `parse` takes what `format` writes (at most
    // 200 characters, finite numbers, times below a billion seconds); anything else is no
    // entry.
    static std::string format (const Entry& entry);
    static std::optional<Entry> parse (std::string_view line);

    // Between two gap entries the longest gap is kept; a longer one than this is an entry
    // of its own at once (the rule counts each long stall).
    static constexpr double gapSliceSeconds = 0.5;
    static constexpr double longGapSeconds = 0.05;

private:
    static constexpr std::uint64_t capacity = 4096;
    std::array<Entry, capacity> entries {};
    std::atomic<std::uint64_t> written { 0 }, read { 0 };
    std::atomic<int> lost { 0 };
};

} // namespace tvp
