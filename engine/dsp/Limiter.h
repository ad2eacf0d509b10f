#pragma once

#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // Sizes the rings for the longest look-ahead at this rate and derives everything
    // else from the stored settings; starts clean.
    void prepare (double rate);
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

        const float m = pushWindowMinimum (needGain[w], L);

        minSum += (double) m - (double) windowMin[(size_t) wrap (writeIndex + n - L, n)];
        windowMin[w] = m;
        if (writeIndex == 0)
            minSum = sumOfLastWindowMins();

        const auto h = (float) (minSum / L);
        gain = gain > h ? h : (1.0f - releaseCoeff) * h + releaseCoeff * gain;

        float y = gain * delayLine[(size_t) wrap (n + writeIndex - L + 1, n)];
        if (std::abs (y) > ceiling)
        {
            ++clipCount;
            y = std::copysign (ceiling, y);
        }
        return y;
    }

    void process (float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            samples[i] = processSample (samples[i]);
    }

    float getGain() const noexcept { return gain; }
    float getCeiling() const noexcept { return ceiling; } // linear
    int getClipCount() const noexcept { return clipCount; }
    int getLookahead() const noexcept { return lookahead; } // window length in samples
    int getCapacity() const noexcept { return capacity; }   // longest window at this rate

    // The running sum of window minima and the newest minimum, for checks of the
    // incremental bookkeeping against a plain scan.
    double getMinSum() const noexcept { return minSum; }
    float getNewestWindowMin() const noexcept { return windowMin[(size_t) writeIndex]; }

private:
    void applySettings();
    double sumOfLastWindowMins() const noexcept;

    LimiterParams settings;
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

    // Minimum of the last L required gains, kept as a monotonic queue of candidates
    // (ascending in value, oldest first): O(1) per sample instead of a scan of L
    // entries, with exactly the same result.
    struct Candidate
    {
        std::uint64_t time;
        float value;
    };

    float pushWindowMinimum (float value, int L) noexcept
    {
        ++sampleTime;
        const int size = (int) candidates.size();
        while (queueLength > 0 && candidates[(size_t) back()].value >= value)
            --queueLength;
        candidates[(size_t) wrap (queueHead + queueLength, size)] = { sampleTime, value };
        ++queueLength;
        while (candidates[(size_t) queueHead].time + (std::uint64_t) L <= sampleTime)
        {
            if (++queueHead == size)
                queueHead = 0;
            --queueLength;
        }
        return candidates[(size_t) queueHead].value;
    }

    int back() const noexcept { return wrap (queueHead + queueLength - 1, (int) candidates.size()); }

    // i % n for 0 <= i < 2n, without a division per sample.
    static int wrap (int i, int n) noexcept { return i >= n ? i - n : i; }
    void resetWindowMinimum() noexcept;

    std::vector<Candidate> candidates;
    int queueHead = 0;
    int queueLength = 0;
    std::uint64_t sampleTime = 0;
};

} // namespace tvp
