/*
 * Clears the signal state, then derives the 0.3 s power smoother and per-sample gain steps; a rate
 * of zero or below freezes the gain.
 */
#include "engine/dsp/Leveler.h"

#include "engine/dsp/StageMath.h"

namespace tvp
{

void Leveler::prepare (double rate)
{
    reset();
    powerCoeff = (float) onePoleCoeff (0.3, rate);
    upStepDb = rate > 0.0 ? static_cast<float> (3.0 / rate) : 0.0f;
    downStepDb = rate > 0.0 ? static_cast<float> (6.0 / rate) : 0.0f;
}

} // namespace tvp
