/*
 * Resets the detector and derives its rate-dependent constants; at 48 kHz the hold is 14400
 * samples, and a rate that is not positive disables the rise and the hold.
 */
#include "engine/dsp/VoiceDetector.h"

#include "engine/dsp/StageMath.h"

#include <cmath>

namespace tvp
{

void VoiceDetector::prepare (double rate)
{
    power = 0.0f;
    noiseFloor = 1.0e-7f;
    holdCounter = 0;
    voice = false;
    powerCoeff = (float) onePoleCoeff (0.03, rate);
    riseFactor = rate > 0.0 ? static_cast<float> (std::pow (10.0, 0.05 / rate)) : 1.0f;
    holdSamples = rate > 0.0 ? static_cast<int> (0.3 * rate) : 0;
}

} // namespace tvp
