#pragma once

#include "engine/dsp/StageMath.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Mutes stretches of device garbage before any stage or meter sees them. A sample no
// microphone can deliver (NaN, infinite, beyond maxSampleMagnitude) is a fault. A lone
// fault is just zeroed, as sanitise would; two faults in a row mean the driver handed over a
// buffer it never filled (random words, half of them faults), whose values in range are
// garbage too and would still drag the slow level detectors down for seconds. Such a
// stretch is muted from its first fault on (back to where the block starts at most)
// until `holdSamples` have passed without a fault.
class GarbageGuard
{
public:
    void prepare (double rate) noexcept
    {
        holdSamples = std::max (1, (int) (rate * 0.01)); // 10 ms
        reset();
    }

    void reset() noexcept
    {
        muteLeft = 0;
        sinceFault = farAway;
    }

    void process (float* samples, int n) noexcept
    {
        if (muteLeft == 0 && ! anyFault (samples, n))
            return;

        int clusterStart = -1; // first fault in this block of faults that follow closely
        for (int i = 0; i < n; ++i)
        {
            if (! isFault (samples[i]))
            {
                sinceFault = std::min (sinceFault + 1, farAway);
                if (muteLeft > 0)
                {
                    --muteLeft;
                    samples[i] = 0.0f;
                }
                continue;
            }

            if (sinceFault > clusterGap)
                clusterStart = i;
            if (muteLeft == 0 && sinceFault == 0)
            {
                // A stretch begins. It started at the first of these faults: what came
                // between them in this block is garbage as well.
                std::fill (samples + std::max (clusterStart, 0), samples + i, 0.0f);
            }
            if (muteLeft > 0 || sinceFault == 0)
                muteLeft = holdSamples;
            samples[i] = 0.0f;
            sinceFault = 0;
        }
    }

    static bool isFault (float x) noexcept { return ! (std::abs (x) <= maxSampleMagnitude); }

    // Vectorises: one comparison per sample on the common path.
    static bool anyFault (const float* samples, int n) noexcept
    {
        bool fault = false;
        for (int i = 0; i < n; ++i)
            fault |= isFault (samples[i]);
        return fault;
    }

private:
    static constexpr int farAway = 1 << 30;
    static constexpr int clusterGap = 16; // faults this close belong to one stretch
    int holdSamples = 480;
    int muteLeft = 0;
    int sinceFault = farAway; // samples since the last fault (0: the one before was one)
};

} // namespace tvp
