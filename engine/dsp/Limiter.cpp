#include "engine/dsp/Limiter.h"

#include "engine/dsp/StageMath.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

void Limiter::prepare (double rate)
{
    sampleRate = rate;
    const double longestMs = ranges::limiter::lookaheadMs.upper;
    capacity = std::max (2, (int) std::ceil (longestMs * 0.001 * rate) + 1);

    const auto n = (size_t) capacity + 1;
    delayLine.assign (n, 0.0f);
    needGain.assign (n, 1.0f);
    windowMin.assign (n, 1.0f);
    candidates.assign (n + 1, Candidate { 0, 1.0f });

    applySettings();
    reset();
}

void Limiter::update (const LimiterParams& p)
{
    // Switching the stage on or off restarts it: while bypassed the rings keep old
    // audio, which would otherwise be played again as a click when it comes back.
    const bool enabledChanged = p.enabled != enabled;
    const int oldLookahead = lookahead;
    settings = p;
    applySettings();

    if (enabledChanged || lookahead != oldLookahead)
        reset();
}

void Limiter::applySettings()
{
    enabled = settings.enabled;
    ceiling = dbToGain (clampOrLow (settings.ceilingDb, ranges::limiter::ceilingDb));
    releaseCoeff = onePoleCoeffMs (std::max ((double) settings.releaseMs, (double) ranges::limiter::releaseMs.lower), sampleRate);

    // Rounded half away from zero, limited to 1 … capacity (a NaN gives 1). Before
    // prepare the capacity is not known yet and only the lower limit applies.
    const double samples = std::round ((double) settings.lookaheadMs * 0.001 * sampleRate);
    int L = 1;
    if (capacity > 0 && samples >= (double) capacity)
        L = capacity;
    else if (samples >= 1.0)
        L = (int) std::min (samples, 1.0e6);
    lookahead = L;
}

void Limiter::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    std::fill (needGain.begin(), needGain.end(), 1.0f);
    std::fill (windowMin.begin(), windowMin.end(), 1.0f);
    writeIndex = 0;
    gain = 1.0f;
    minSum = (double) lookahead;
    resetWindowMinimum();
}

void Limiter::resetWindowMinimum() noexcept
{
    // After a reset the window holds nothing but ones; one candidate of value 1 that
    // leaves the window together with the last of them stands for all of them.
    if (candidates.empty())
        return;
    queueHead = 0;
    queueLength = 1;
    candidates[0] = { sampleTime, 1.0f };
}

double Limiter::sumOfLastWindowMins() const noexcept
{
    const int n = capacity + 1;
    double sum = 0.0;
    for (int i = 0, j = writeIndex; i < lookahead; ++i)
    {
        sum += (double) windowMin[(size_t) j];
        j = (j == 0 ? n : j) - 1;
    }
    return sum;
}

} // namespace tvp
