#pragma once

#include "ChainParams.h"

namespace tvp
{

// The one place where the range of every parameter is defined. Every path that
// builds or changes parameters ends here, so the stages can rely on the ranges.
void normaliseParams (ChainParams& params);

} // namespace tvp
