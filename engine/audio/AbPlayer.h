#pragma once

#include "engine/dsp/ProcessingChain.h"
#include "engine/dsp/TripleBuffer.h"
#include "engine/params/ChainParams.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tvp
{

// The audio engine's A/B playback on the monitor output: the unprocessed take (mode 0,
// "A"), the processed take (1, "B") or the unprocessed take run through its own chain
// with the current parameters (2, "live B"). abLock guards the takes, the A/B chain and
// the render state: the message thread holds it to swap takes in, the monitor thread
// only tries it and plays nothing for that block when it is taken. Operations run on
// the message thread unless they say they are for the monitor thread.
class AbPlayer
{
public:
    AbPlayer();

    AbPlayer (const AbPlayer&) = delete;
    AbPlayer& operator= (const AbPlayer&) = delete;

    // The parameters and the noise profile of the A/B chain, published by the engine's
    // owner as for the live chain.
    TripleBuffer<ChainParams> params;
    TripleBuffer<NoiseProfileSlot> noiseProfile;

    //==== message thread ====================================================================
    void load (std::vector<float> original, std::vector<float> processed, double rate);
    void start (bool loop) noexcept;
    void stop() noexcept                                      { abPlaying = false; }
    void setMode (int mode) noexcept;
    int getMode() const noexcept                              { return abMode.load(); }
    void setGains (float gainA, float gainB) noexcept;
    float getGainA() const noexcept                           { return abGainA.load(); }
    float getGainB() const noexcept                           { return abGainB.load(); }
    void setPosition (double fraction) noexcept;
    double getPosition() const noexcept;
    bool isPlaying() const noexcept                           { return abPlaying.load(); }

    //==== monitor thread ====================================================================
    // Fills `buffer` with up to n samples at `outputRate`, scaled by the take's gain and
    // `volume`; returns how many it produced (0 when the lock is taken or there is no take).
    int render (float* buffer, int n, float volume, double outputRate) noexcept;

private:
    float liveBSampleAt (double pos) noexcept;

    juce::SpinLock abLock;
    std::vector<float> abOriginal, abProcessed;
    double abSampleRate = 48000.0;
    std::atomic<bool> abPlaying { false }, abLoop { true };
    std::atomic<int> abMode { 1 };
    std::atomic<double> abPosition { 0.0 };
    std::atomic<float> abGainA { 1.0f }, abGainB { 1.0f };
    ProcessingChain abChain;
    std::vector<float> liveBBuffer;
    std::uint64_t liveBRendered = 0;
    std::atomic<bool> abResync { true };
};

// An A/B take's loudness-match gain: 0 ... 31.62 (+30 dB), negative or not finite is silence.
float limitAbGain (float linearGain) noexcept;

} // namespace tvp
