/*
 * Plays an A/B take on the monitor output. load swaps the takes in under abLock and prepares the
 * A/B chain. The setters write atomics that the monitor thread reads. render steps through the
 * chosen take at the ratio of take rate to output rate and interpolates linearly between samples.
 * In mode 2, liveBSampleAt feeds the unprocessed take through the A/B chain just ahead of the read
 * position and reads the result shifted by the chain's latency. Seeks, loop restarts and a switch
 * into mode 2 reset that rendering, so it stays in step with the position.
 */
#include "engine/audio/AbPlayer.h"

#include "engine/params/FactoryPresets.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

float limitAbGain (float linearGain) noexcept
{
    // NaN would pass through std::clamp unchanged, so anything not finite becomes 0, including
    // +infinity. For example, 2.0 stays 2.0, -1 becomes 0 and 50 becomes 31.62.
    return std::isfinite (linearGain) ? std::clamp (linearGain, 0.0f, 31.62f) : 0.0f;
}

// The A/B chain starts with the same default parameters as the live chain and an empty noise
// profile, until the engine's owner publishes its own.
AbPlayer::AbPlayer()
    : params (defaultParamsWithEq()),
      noiseProfile (NoiseProfileSlot {})
{
}

//==============================================================================
void AbPlayer::load (std::vector<float> original, std::vector<float> processed, double rate)
{
    abPlaying = false;
    {
        const juce::SpinLock::ScopedLockType lock (abLock);
        // Swapping hands the old takes to the by-value parameters, which go out of scope only
        // after the lock is released.
        std::swap (abOriginal, original);
        std::swap (abProcessed, processed);
        abSampleRate = rate;
        abPosition = 0.0;

        params.pickUp();
        abChain.setParams (params.current());
        abChain.prepare (rate, 512);
        noiseProfile.pickUp();
        abChain.setNoiseProfile (noiseProfile.current().bins.data(), noiseProfile.current().count);

        // Room for the whole take, the chain's latency and 4096 more samples. liveBSampleAt
        // returns silence for any position whose need reaches this size. A 48000-sample take with
        // 256 samples of latency gets 52352 slots.
        liveBBuffer.assign (abOriginal.size() + (size_t) abChain.getLatencySamples() + 4096, 0.0f);
        liveBRendered = 0;
        abResync = true;
    }
    // the previous takes are freed here, outside the lock
}

void AbPlayer::start (bool loop) noexcept
{
    abLoop = loop;
    abPlaying = true;
}

void AbPlayer::setMode (int mode) noexcept
{
    // Out-of-range modes are clamped, so -1 plays A and 5 plays live B. Entering mode 2 from
    // another mode requests a resync, because the position moved on while nothing was rendered.
    mode = juce::jlimit (0, 2, mode);
    if (mode == 2 && abMode.load() != 2)
        abResync = true;
    abMode = mode;
}

void AbPlayer::setGains (float gainA, float gainB) noexcept
{
    abGainA = limitAbGain (gainA);
    abGainB = limitAbGain (gainB);
}

void AbPlayer::setPosition (double fraction) noexcept
{
    // the take changes only on this thread
    abPosition = (double) abOriginal.size() * juce::jlimit (0.0, 1.0, fraction);
    abResync = true;
}

double AbPlayer::getPosition() const noexcept
{
    return juce::jlimit (0.0, 1.0, abPosition.load() / std::max ((double) abOriginal.size(), 1.0));
}

//==============================================================================
int AbPlayer::render (float* buffer, int n, float volume, double outputRate) noexcept
{
    // Only a try: while load holds the lock, the block is skipped rather than the audio thread
    // waiting, and the caller plays silence.
    const juce::SpinLock::ScopedTryLockType lock (abLock);
    if (! lock.isLocked() || abOriginal.empty())
        return 0;

    const int mode = abMode.load();
    const auto& source = (mode == 1 && ! abProcessed.empty()) ? abProcessed : abOriginal;
    const float gain = (mode == 0 ? abGainA.load() : abGainB.load()) * volume;
    // Take samples per output sample: a 44100 Hz take on a 48000 Hz output advances 0.91875 per
    // output sample. The max keeps a zero output rate from dividing by zero.
    const double step = abSampleRate / std::max (outputRate, 1.0);
    const double end = (double) source.size() - 1.0;

    double startPos = abPosition.load();
    double pos = startPos;
    if (mode == 2)
    {
        if (params.pickUp())
            abChain.setParams (params.current());
        if (noiseProfile.pickUp())
            abChain.setNoiseProfile (noiseProfile.current().bins.data(), noiseProfile.current().count);

        const auto need = (std::uint64_t) pos + (std::uint64_t) abChain.getLatencySamples() + 2;
        // The chain is reset on a pending resync, or when the rendered edge is more than 4096
        // samples away from need in either direction. Rendering then restarts at the current
        // position.
        if (abResync.exchange (false) || liveBRendered > need + 4096 || need > liveBRendered + 4096)
        {
            abChain.reset();
            // Rendering restarts at the current sample rather than at zero, so the samples before
            // it are never run through the chain.
            liveBRendered = (std::uint64_t) pos;
        }
    }

    int produced = 0;
    for (; produced < n; ++produced)
    {
        if (pos >= end)
        {
            if (! abLoop.load())
            {
                abPlaying = false;
                break;
            }
            pos = 0.0;
            // Looping back clears the chain and the rendered count, so live B is rendered again
            // from the take's start instead of carrying on from its end.
            if (mode == 2)
            {
                abChain.reset();
                liveBRendered = 0;
            }
        }

        float s;
        if (mode == 2)
        {
            s = liveBSampleAt (pos);
        }
        else
        {
            const auto k = (size_t) pos;
            const float a = source[k];
            const float b = k + 1 < source.size() ? source[k + 1] : a; // a one-sample take
            // Linear interpolation: at pos 10.25 with samples 0.2 and 0.6, s is 0.2 + 0.25 × 0.4 =
            // 0.3.
            s = a + (float) (pos - (double) k) * (b - a);
        }
        buffer[produced] = s * gain;
        pos += step;
    }

    // A seek that arrived during this block wins over the position reached here.
    abPosition.compare_exchange_strong (startPos, pos);
    return produced;
}

float AbPlayer::liveBSampleAt (double pos) noexcept
{
    const auto lat = (std::uint64_t) abChain.getLatencySamples();
    const auto k = (std::uint64_t) pos;
    const auto need = k + lat + 2;
    const auto size = (std::uint64_t) liveBBuffer.size();
    // A need at or past the buffer's size lies beyond what load sized for, so silence is returned
    // instead of an out-of-range read.
    if (need >= size)
        return 0.0f;

    // Renders in pieces of up to 256 samples from liveBRendered until need is covered. Indices
    // past the take are fed as zeros, which play out the chain's tail. Each sample is processed in
    // place only once, and later reads reuse it.
    while (liveBRendered < need)
    {
        const auto chunk = std::min<std::uint64_t> (256, size - liveBRendered);
        float* dst = liveBBuffer.data() + liveBRendered;
        for (std::uint64_t j = 0; j < chunk; ++j)
        {
            const auto index = liveBRendered + j;
            dst[j] = index < abOriginal.size() ? abOriginal[index] : 0.0f;
        }
        abChain.process (dst, (int) chunk);
        liveBRendered += chunk;
    }

    // The chain's output for take sample k lands lat samples later, so reading at k + lat keeps
    // live B in time with A.
    const float v = liveBBuffer[k + lat];
    const float w = liveBBuffer[k + lat + 1];
    return v + (float) (pos - std::floor (pos)) * (w - v);
}

} // namespace tvp
