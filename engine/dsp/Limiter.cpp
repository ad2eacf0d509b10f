#include "engine/dsp/Limiter.h"

#include "engine/dsp/StageMath.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

void Limiter::prepare (double rate, float maxLookaheadMs)
{
    sampleRate = rate;
    capacity = std::max (2, (int) std::ceil ((double) maxLookaheadMs * 0.001 * rate) + 1);

    const auto n = (size_t) capacity + 1;
    delayLine.assign (n, 0.0f);
    needGain.assign (n, 1.0f);
    windowMin.assign (n, 1.0f);
    candidates.assign (n + 1, Candidate { 0, 1.0f });

    ceiling = std::clamp (ceiling, dbToGain (-24.0f), 1.0f);
    enabled = true;
    releaseCoeff = onePoleCoeffMs (60.0, rate);
    lookahead = std::clamp (lookahead, 1, capacity);
    reset();
}

void Limiter::update (const LimiterParams& p)
{
    // Switching the stage on or off restarts it: while bypassed the rings keep old
    // audio, which would otherwise be played again as a click when it comes back.
    const bool enabledChanged = p.enabled != enabled;
    enabled = p.enabled;
    ceiling = dbToGain (clampOrLow (p.ceilingDb, -24.0f, 0.0f));
    releaseCoeff = onePoleCoeffMs (std::max ((double) p.releaseMs, 5.0), sampleRate);

    // Rounded half away from zero, limited to 1 … capacity (a NaN gives 1). Before
    // prepare the capacity is not known yet and only the lower limit applies.
    const double samples = std::round ((double) p.lookaheadMs * 0.001 * sampleRate);
    int L = 1;
    if (capacity > 0 && samples >= (double) capacity)
        L = capacity;
    else if (samples >= 1.0)
        L = (int) std::min (samples, 1.0e6);
    const bool lookaheadChanged = L != lookahead;
    lookahead = L;

    if (enabledChanged || lookaheadChanged)
        reset();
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
