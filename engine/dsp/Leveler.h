#pragma once

#include "engine/dsp/StageMath.h"
#include "engine/params/ChainParams.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

// Slowly rides the gain towards a target speech level, only while voice is reported
// (by the voice detector, passed in with every sample).
class Leveler
{
public:
    Leveler() { prepare (48000.0); }

    // Stores the rate and clears the signal state; the settings stay.
    void prepare (double rate);
    void update (const LevelerParams& p) noexcept { settings = p; }

    // Clears the signal state; the settings stay.
    void reset() noexcept
    {
        power = 0.0f;
        gainDb = 0.0f;
    }

    float processSample (float x, bool voice) noexcept
    {
        power = (1.0f - powerCoeff) * x * x + powerCoeff * power;

        if (! settings.enabled)
        {
            gainDb = 0.0f;
            return x;
        }

        // Outside speech the gain is held where it is.
        if (voice && power > 1.0e-9f)
        {
            const float maxGainDb = settings.maxGainDb;
            const float wanted = std::min (std::max (settings.targetDb - 10.0f * std::log10 (power), -maxGainDb), maxGainDb);
            if (gainDb < wanted)
                gainDb = std::min (gainDb + upStepDb, wanted);
            else
                gainDb = std::max (gainDb - downStepDb, wanted);
        }

        return x * gainOf (gainDb);
    }

    float getGainDb() const noexcept { return gainDb; }
    float getPower() const noexcept { return power; } // mean square of the input, 300 ms
    const LevelerParams& getSettings() const noexcept { return settings; }

private:
    LevelerParams settings;
    float power = 0.0f;
    float powerCoeff = 0.0f;
    float gainDb = 0.0f;     // current gain
    float upStepDb = 0.0f;   // largest rise per sample: 3 dB per second
    float downStepDb = 0.0f; // largest fall per sample: 6 dB per second
    DbToGainCache gainOf;
};

} // namespace tvp
