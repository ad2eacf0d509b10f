#pragma once

#include "ChainParams.h"

namespace tvp
{

// The parameters the engine runs on: base with the eight macros folded into the
// other sections, then normalised. Stored records keep only the macro values,
// never their effects, so this is applied on the way to the engine every time.
ChainParams applyMacros (const ChainParams& base, const MacroParams& macros);

// One-step adjustments offered as buttons, kinds 0 to 5 (natural, warmer, punchier,
// clearer, more bass, less background noise). Any other kind only normalises.
void applyQuickTweak (ChainParams& params, int kind);

} // namespace tvp
