#pragma once

#include <algorithm>
#include <cmath>

namespace tvp
{

// Slowly rides the gain towards a target speech level, only while voice is reported.
// The chain copies enabled, targetDb and maxGainDb straight from its parameters.
struct Leveler
{
    bool enabled = false;
    float targetDb = -20.0f;
    float maxGainDb = 9.0f;
    double sampleRate = 48000.0;
    float power = 0.0f;      // mean square of the input, 300 ms
    float powerCoeff = 0.0f;
    float gainDb = 0.0f;     // current gain
    float upStepDb = 0.0f;   // largest rise per sample: 3 dB per second
    float downStepDb = 0.0f; // largest fall per sample: 6 dB per second

    Leveler() { prepare (48000.0); }

    void prepare (double rate);

    // Clears the signal state; the settings stay.
    void reset() noexcept
    {
        power = 0.0f;
        gainDb = 0.0f;
    }

    float processSample (float x, bool voice) noexcept
    {
        power = (1.0f - powerCoeff) * x * x + powerCoeff * power;

        if (! enabled)
        {
            gainDb = 0.0f;
            return x;
        }

        // Outside speech the gain is held where it is.
        if (voice && power > 1.0e-9f)
        {
            const float wanted = std::min (std::max (targetDb - 10.0f * std::log10 (power), -maxGainDb), maxGainDb);
            if (gainDb < wanted)
                gainDb = std::min (gainDb + upStepDb, wanted);
            else
                gainDb = std::max (gainDb - downStepDb, wanted);
        }

        return x * std::pow (10.0f, gainDb / 20.0f);
    }
};

} // namespace tvp
