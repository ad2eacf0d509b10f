#pragma once

#include "ChainParams.h"

namespace tvp
{

// Limits every parameter to its range in ParamRanges.h. Every path that builds or
// changes parameters ends here, so the stages can rely on the ranges.
void normaliseParams (ChainParams& params);

} // namespace tvp
