// Judges a delivered signal against the signal it should be, sample for sample: after
// one global alignment, every window of the delivery must match the reference at a lag
// that moves by less than a sample from window to window. A lost or repeated sample
// moves the lag by a whole sample; a drop-out leaves a window that matches nothing.
// Header-only and free of JUCE, for the engine and the audio tests alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tvp::test
{

struct DeliveryReport
{
    bool aligned = false;            // a global lag was found
    double firstLag = 0.0;           // delivered index - reference index, at the first window
    double lastLag = 0.0;
    double largestLagStep = 0.0;     // the most the lag moved within a window, in samples
    double worstResidualDb = -300.0; // error energy against the window's reference energy
    int windows = 0;
    std::string firstProblem;        // empty when every window passed the limits below

    bool clean() const { return aligned && firstProblem.empty(); }
};

namespace detail
{
    // reference[x] at a fractional position x (cubic, zero outside)
    inline double at (const std::vector<float>& ref, double x)
    {
        const auto i = (long) std::floor (x);
        const double t = x - (double) i;
        auto v = [&ref] (long k) { return k >= 0 && k < (long) ref.size() ? (double) ref[(std::size_t) k] : 0.0; };
        const double p0 = v (i - 1), p1 = v (i), p2 = v (i + 1), p3 = v (i + 2);
        return p1 + t * (0.5 * (p2 - p0) + t * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) + t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))));
    }

    // error energy of out[start ...] against ref delayed by `lag` (fractional)
    inline double windowError (const std::vector<float>& out, const std::vector<float>& ref, std::size_t start,
                               int length, double lag)
    {
        double e = 0.0;
        const bool whole = lag == std::floor (lag);
        for (int i = 0; i < length; ++i)
        {
            const double x = (double) start + i - lag;
            double r = 0.0;
            if (whole)
            {
                const auto j = (long) x;
                r = j >= 0 && j < (long) ref.size() ? ref[(std::size_t) j] : 0.0;
            }
            else
            {
                r = at (ref, x);
            }
            const double d = out[start + (std::size_t) i] - r;
            e += d * d;
        }
        return e;
    }
} // namespace detail

// `delivered` from index `from` on, in windows of `window` samples, against `reference`
// (delivered[t] ~ reference[t - lag]); the global lag is searched in 0 ... maxLag. A window
// fails when its lag moves by more than `maxLagStep` from the previous one or its error
// is above `maxResidualDb`. Windows of near silence in the reference are skipped.
inline DeliveryReport compareDelivery (const std::vector<float>& delivered, const std::vector<float>& reference,
                                       std::size_t from, int window, int maxLag, double maxLagStep = 1.0,
                                       double maxResidualDb = -40.0)
{
    DeliveryReport report;
    if (delivered.size() < from + (std::size_t) window)
    {
        report.firstProblem = "delivery too short";
        return report;
    }

    // global alignment on the first window
    long lag = 0;
    double best = std::numeric_limits<double>::infinity();
    for (long l = 0; l <= maxLag; ++l)
    {
        const auto e = detail::windowError (delivered, reference, from, window, (double) l);
        if (e < best)
        {
            best = e;
            lag = l;
        }
    }
    report.aligned = true;

    // Each window is fitted in ten parts, so that a lag that moves steadily (two clocks
    // apart) still fits each part closely; the parts' lags must agree within a window.
    const int part = std::max (window / 10, 1);
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t start = from; start + (std::size_t) window <= delivered.size(); start += (std::size_t) window)
    {
        double energy = 0.0, error = 0.0, lowest = 0.0, highest = 0.0;
        bool any = false;
        double largestStep = 0.0;
        for (std::size_t p = start; p + (std::size_t) part <= start + (std::size_t) window; p += (std::size_t) part)
        {
            double partEnergy = 0.0;
            for (int i = 0; i < part; ++i)
            {
                const long j = (long) p + i - lag;
                const double r = j >= 0 && j < (long) reference.size() ? reference[(std::size_t) j] : 0.0;
                partEnergy += r * r;
            }
            energy += partEnergy;

            // best whole lag near the last one, then the best fractional one within a sample of it
            long bestLag = lag;
            double bestError = std::numeric_limits<double>::infinity();
            for (long l = lag - 4; l <= lag + 4; ++l)
            {
                const auto e = detail::windowError (delivered, reference, p, part, (double) l);
                if (e < bestError)
                {
                    bestError = e;
                    bestLag = l;
                }
            }
            double fractional = (double) bestLag;
            if (bestError > 0.0 && partEnergy > 0.0)
            {
                double low = (double) bestLag - 1.0, high = (double) bestLag + 1.0;
                for (int k = 0; k < 16; ++k)
                {
                    const double a = low + (high - low) / 3.0, b = high - (high - low) / 3.0;
                    if (detail::windowError (delivered, reference, p, part, a)
                        < detail::windowError (delivered, reference, p, part, b))
                        high = b;
                    else
                        low = a;
                }
                const auto candidate = 0.5 * (low + high);
                const auto candidateError = detail::windowError (delivered, reference, p, part, candidate);
                if (candidateError < bestError)
                {
                    bestError = candidateError;
                    fractional = candidate;
                }
            }
            error += bestError;
            lag = bestLag;
            if (partEnergy < 1.0e-6 * part)
                continue; // too quiet to tell a lag
            if (! std::isnan (previous))
                largestStep = std::max (largestStep, std::fabs (fractional - previous));
            previous = fractional;
            lowest = any ? std::min (lowest, fractional) : fractional;
            highest = any ? std::max (highest, fractional) : fractional;
            if (report.windows == 0 && ! any)
                report.firstLag = fractional;
            report.lastLag = fractional;
            any = true;
        }
        if (! any || energy < 1.0e-6 * window)
            continue;

        const auto residualDb = 10.0 * std::log10 (std::max (error / energy, 1.0e-30));
        const auto span = highest - lowest;
        ++report.windows;
        report.worstResidualDb = std::max (report.worstResidualDb, residualDb);
        report.largestLagStep = std::max ({ report.largestLagStep, largestStep, span });

        if (report.firstProblem.empty() && (span > maxLagStep || largestStep > maxLagStep || residualDb > maxResidualDb))
        {
            std::ostringstream s;
            s << "window at " << start << ": lag " << lowest << " ... " << highest << " (step " << largestStep
              << "), residual " << residualDb << " dB";
            report.firstProblem = s.str();
        }
    }
    if (report.windows == 0)
        report.firstProblem = "no window with signal";
    return report;
}

// A delivery that lowers its delay by skipping samples: from `from` on, every delivered
// sample must be the next sample of the reference, or the reference jumps ahead (samples
// skipped, which must all lie below `quietLevel`). Nothing may be inserted or altered.
struct SkipReport
{
    bool aligned = false;
    long firstLag = 0, lastLag = 0;   // delivered index - reference index
    long skips = 0, skippedSamples = 0;
    long stretches = 0, stretchedSamples = 0;  // silence put into pauses (when allowed)
    double loudestSkipped = 0.0;      // largest magnitude among the skipped reference samples
    long compared = 0;                // delivered samples matched
    std::string firstProblem;

    bool clean() const { return aligned && firstProblem.empty(); }
};

// With `allowStretch`, exact silence may also be put in where the reference is quiet (a
// pause stretched to raise the delay); the lag then grows by it.
inline SkipReport followSkips (const std::vector<float>& delivered, const std::vector<float>& reference,
                               std::size_t from, long maxLag, long maxSkip, float quietLevel, bool allowStretch = false)
{
    SkipReport report;
    constexpr long probe = 64;
    const auto matches = [&] (std::size_t i, long j, long length)
    {
        if (j < 0 || (std::size_t) j + (std::size_t) length > reference.size() || i + (std::size_t) length > delivered.size())
            return false;
        return std::equal (delivered.begin() + (long) i, delivered.begin() + (long) i + length, reference.begin() + j);
    };
    // the first stretch with signal (above -40 dBFS) that is the reference exactly fixes the
    // lag; one that starts in a gap (a queue primed with silence) is passed over
    long j = -1;
    int tried = 0;
    for (std::size_t start = from; j < 0 && tried < 20 && start + 4800 <= delivered.size(); start += 4800)
    {
        double energy = 0.0;
        for (std::size_t i = start; i < start + 4800; ++i)
            energy += (double) delivered[i] * delivered[i];
        if (energy < 1.0e-4 * 4800)
            continue;
        ++tried;
        for (long lag = 0; lag <= maxLag && j < 0; ++lag)
            if (matches (start, (long) start - lag, 4800))
            {
                from = start;
                j = (long) start - lag;
            }
    }
    if (j < 0)
    {
        report.firstProblem = tried > 0 ? "no stretch with signal is the reference exactly" : "no stretch with signal";
        return report;
    }
    report.aligned = true;
    report.firstLag = (long) from - j;
    for (std::size_t i = from; i < delivered.size() && (std::size_t) j < reference.size();)
    {
        if (delivered[i] == reference[(std::size_t) j])
        {
            ++i;
            ++j;
            ++report.compared;
            continue;
        }
        const long length = std::min<long> (probe, (long) (delivered.size() - i));
        if (allowStretch && delivered[i] == 0.0f && std::fabs (reference[(std::size_t) j]) < quietLevel
            && (j == 0 || std::fabs (reference[(std::size_t) j - 1]) < quietLevel))
        {
            std::size_t end = i;
            while (end < delivered.size() && delivered[end] == 0.0f && (long) (end - i) <= maxSkip)
                ++end;
            // silence up to where the reference goes on
            while (end > i && ! matches (end, j, std::min<long> (probe, (long) (delivered.size() - end))))
                --end;
            if (end > i)
            {
                ++report.stretches;
                report.stretchedSamples += (long) (end - i);
                i = end;
                report.lastLag = (long) i - j;
                continue;
            }
        }
        long skip = 1;
        while (skip <= maxSkip && ! matches (i, j + skip, length))
            ++skip;
        if (skip > maxSkip)
        {
            std::ostringstream s;
            s << "delivered sample " << i << " (" << delivered[i] << ") is no later reference sample than " << j
              << " within " << maxSkip;
            report.firstProblem = s.str();
            break;
        }
        for (long k = j; k < j + skip; ++k)
            report.loudestSkipped = std::max (report.loudestSkipped, (double) std::fabs (reference[(std::size_t) k]));
        ++report.skips;
        report.skippedSamples += skip;
        j += skip;
        report.lastLag = (long) i - j;
    }
    if (report.skips == 0 && report.stretches == 0)
        report.lastLag = report.firstLag;
    if (report.firstProblem.empty() && report.loudestSkipped >= quietLevel)
        report.firstProblem = "a skipped sample was as loud as " + std::to_string (report.loudestSkipped);
    return report;
}

} // namespace tvp::test
