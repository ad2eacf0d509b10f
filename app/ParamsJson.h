#pragma once

#include "engine/params/ChainParams.h"

#include <juce_core/juce_core.h>

namespace tvp
{

// Parameters as a JSON object: one number per key of the parameter table, in the
// table's key order (ascending bytes), macro values included.
juce::var paramsToJson (const ChainParams& params);

// defaultParamsWithEq() overlaid with the object's members, then normalised. Members
// that are not numbers are converted the framework's way (true 1, a text by its
// leading number, anything else 0); unknown keys are ignored; a value that is not an
// object gives the defaults.
ChainParams paramsFromJson (const juce::var& value);

} // namespace tvp
