#pragma once

namespace tvp
{

// A stream's latency on a server that moves its positions only once per cycle of its
// graph (PipeWire's pulse server, a quantum at a time), read from that cycle: libpulse's
// own reading starts from the moment the server answered a timing request, up to a
// quantum after the cycle, and runs on at the wall clock's pace, not the graph's.
// Capture: `heldFrames` is what this end holds and has not handed on; all of it came at
// the cycle, its newest frame taken then, so it ages from there. Playback: `heldFrames`
// waits in the server's queue; the cycle took its share then, so it shrinks from there.
// `deviceFrames` is the source's or the sink's latency as the server reports it.
inline double latencySinceCycle (bool capture, double heldFrames, double sinceCycleSeconds, double deviceFrames,
                                 double rate) noexcept
{
    const double passed = sinceCycleSeconds * rate;
    return deviceFrames + (capture ? heldFrames + passed : heldFrames - passed);
}

// How long a cycle of the graph takes, from the moments a stream saw one (a playback
// stream's requests; an underflow may come between two of them and is no cycle of its own).
class CyclePeriod
{
public:
    void reset() noexcept { last = -1.0, period = 0.0; }
    void saw (double at) noexcept
    {
        const double gap = at - last;
        if (last >= 0.0 && gap > 0.0 && gap < 1.0 && gap > 0.5 * period)
            period = period > 0.0 ? period + 0.1 * (gap - period) : gap;
        if (last < 0.0 || gap > 0.5 * period)
            last = at;
    }
    // 0 until two cycles were seen
    double seconds() const noexcept { return period; }

private:
    double last = -1.0, period = 0.0;
};

} // namespace tvp
