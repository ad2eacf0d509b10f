#pragma once

namespace tvp
{

// Decides sample by sample whether somebody is speaking and tracks the noise floor of
// the same signal. Steers the leveler; does not change the signal.
struct VoiceDetector
{
    float power = 0.0f;         // smoothed mean square
    float noiseFloor = 1.0e-7f; // tracked floor, mean square (-70 dB at start)
    float powerCoeff = 0.0f;    // 30 ms
    float riseFactor = 1.0f;    // the floor creeps up 0.5 dB per second
    int holdCounter = 0;
    int holdSamples = 0; // 300 ms
    bool voice = false;

    VoiceDetector() { prepare (48000.0); }

    void prepare (double rate);

    void processSample (float y) noexcept
    {
        power = (1.0f - powerCoeff) * y * y + powerCoeff * power;

        // Falls quickly towards a quieter signal, rises slowly. These per-sample
        // constants deliberately do not scale with the rate.
        if (noiseFloor > power)
            noiseFloor = 0.999f * noiseFloor + 0.001f * power;
        else
            noiseFloor = noiseFloor * riseFactor;

        if (noiseFloor < 1.0e-12f)
            noiseFloor = 1.0e-12f;
        else if (noiseFloor > 1.0f)
            noiseFloor = 1.0f;

        // About 9 dB above the floor and above -80 dB counts as voice.
        if (power > 8.0f * noiseFloor && power > 1.0e-8f)
        {
            holdCounter = holdSamples;
            voice = true;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            voice = false;
        }
    }
};

} // namespace tvp
