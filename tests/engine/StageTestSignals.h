#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace tvp::test
{

inline std::vector<float> sine (double freq, double rate, int length, float amplitude = 0.5f)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * freq * i / rate);
    return v;
}

inline double rms (const std::vector<float>& v, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / double (v.size() - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Steady-state gain in dB of a per-sample processor for a sine: two seconds of
// signal, measured over the second one (whole periods for every frequency in Hz).
template <typename Process>
double sineGainDb (Process&& process, double freq, double rate, float amplitude = 0.5f)
{
    const int length = 2 * (int) rate;
    auto in = sine (freq, rate, length, amplitude);
    std::vector<float> out;
    out.reserve (in.size());
    for (float x : in)
        out.push_back (process (x));
    return toDb (rms (out, in.size() / 2) / rms (in, in.size() / 2));
}

} // namespace tvp::test
