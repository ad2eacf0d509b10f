/*
 * Moves timeline entries from the output's thread to one reader thread through a fixed ring of
 * `capacity` slots, and turns entries into text lines and back. Both counters only grow: their
 * difference is the fill, and a slot's index is the counter modulo the capacity. Each side stores
 * its counter with release after touching the slot, so the other side's acquire load sees the slot
 * complete.
 */
#include "ReserveTimeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tvp
{

void ReserveTimeline::add (const Entry& entry) noexcept
{
    const auto w = written.load (std::memory_order_relaxed);
    // Full when the writer is a whole ring ahead. With 5000 written and 904 read, the new entry is
    // dropped and counted, so no entry that was not yet taken is overwritten.
    if (w - read.load (std::memory_order_acquire) >= capacity)
    {
        lost.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    entries[w % capacity] = entry;
    written.store (w + 1, std::memory_order_release);
}

std::optional<ReserveTimeline::Entry> ReserveTimeline::take() noexcept
{
    const auto r = read.load (std::memory_order_relaxed);
    if (r == written.load (std::memory_order_acquire))
        return std::nullopt;
    const auto entry = entries[r % capacity];
    read.store (r + 1, std::memory_order_release);
    return entry;
}

std::string ReserveTimeline::format (const Entry& entry)
{
    char line[200];
    const auto n = std::snprintf (line, sizeof line, "%.4f %c %.6g %.6g %.6g %.6g %.6g", entry.at, (char) entry.kind,
                                  entry.a, entry.b, entry.c, entry.d, entry.e);
    // snprintf returns the length it wanted; the clamp keeps that within the buffer and turns an
    // error's negative result into an empty line.
    return std::string (line, (size_t) std::clamp (n, 0, (int) sizeof line - 1));
}

std::optional<ReserveTimeline::Entry> ReserveTimeline::parse (std::string_view line)
{
    if (line.size() > 200)
        return std::nullopt;
    Entry entry;
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto number = [&] (double& v)
    {
        // A space or the end here means an empty field or a doubled space; NaN and infinities are
        // refused after conversion.
        if (p == end || *p == ' ')
            return false;
        const auto [next, ec] = std::from_chars (p, end, v);
        if (ec != std::errc() || ! std::isfinite (v))
            return false;
        p = next;
        return true;
    };
    const auto space = [&]
    {
        if (p == end || *p != ' ')
            return false;
        ++p;
        return true;
    };
    // (a time is seconds of a monotonic clock: within a billion, so that it writes in full)
    if (! number (entry.at) || std::fabs (entry.at) >= 1.0e9 || ! space() || p == end)
        return std::nullopt;
    switch (*p)
    {
        case 'b': case 'q': case 'g': case 'n': case 'd': case 'l':
            entry.kind = (Kind) *p++;
            break;
        default:
            return std::nullopt;
    }
    for (double* v : { &entry.a, &entry.b, &entry.c, &entry.d, &entry.e })
        if (! space() || ! number (*v))
            return std::nullopt;
    if (p != end)
        return std::nullopt;
    return entry;
}

} // namespace tvp
