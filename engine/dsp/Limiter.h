#pragma once

#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvp
{

// Look-ahead peak limiter, the last stage of the chain. The input is delayed by
// lookahead - 1 samples while the gain ramps down linearly over the look-ahead
// window, so the gain is already low when a peak leaves the delay line; whatever
// still exceeds the ceiling is clipped and counted.
class Limiter
{
public:
    void prepare (double rate, float maxLookaheadMs);
    void update (const LimiterParams& p);
    void reset() noexcept;

    float processSample (float x) noexcept
    {
        if (! enabled || capacity == 0)
            return x;

        const int n = capacity + 1;
        const int L = lookahead;

        if (++writeIndex == n)
            writeIndex = 0;

        const auto w = (size_t) writeIndex;
        const float mag = std::abs (x);
        delayLine[w] = x;
        needGain[w] = mag > ceiling ? ceiling / mag : 1.0f;

        float m = needGain[w];
        for (int i = 1, j = writeIndex; i < L; ++i)
        {
            j = (j == 0 ? n : j) - 1;
            m = std::min (m, needGain[(size_t) j]);
        }

        minSum += (double) m - (double) windowMin[(size_t) ((writeIndex + n - L) % n)];
        windowMin[w] = m;
        if (writeIndex == 0)
            minSum = sumOfLastWindowMins();

        const auto h = (float) (minSum / L);
        gain = gain > h ? h : (1.0f - releaseCoeff) * h + releaseCoeff * gain;

        float y = gain * delayLine[(size_t) ((n + writeIndex - L + 1) % n)];
        if (std::abs (y) > ceiling)
        {
            ++clipCount;
            y = std::copysign (ceiling, y);
        }
        return y;
    }

    double sampleRate = 48000.0;
    bool enabled = true;
    float ceiling = 0.891250908f; // -1 dB
    float releaseCoeff = 0.999652863f; // 60 ms at 48 kHz
    float gain = 1.0f;
    int lookahead = 72;
    int capacity = 0; // 0 until prepared: the stage passes the signal through
    std::vector<float> delayLine;
    std::vector<float> needGain;
    std::vector<float> windowMin;
    int writeIndex = 0;
    double minSum = 72.0;
    int clipCount = 0;

private:
    double sumOfLastWindowMins() const noexcept;
};

} // namespace tvp
