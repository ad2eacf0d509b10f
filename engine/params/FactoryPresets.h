#pragma once

#include "ChainParams.h"

#include <string>
#include <vector>

namespace tvp
{

struct FactoryPreset
{
    std::string id;          // lower case with hyphens, unique in the list
    std::string name;        // English display name
    std::string description; // one German sentence
    ChainParams params;      // complete and normalised
};

// Default parameters with the common factory equaliser laid over the ten bands.
// The engine starts on it, and every stored parameter map is read on top of it.
ChainParams defaultParamsWithEq();

using PresetModifier = void (*) (ChainParams&);

// defaultParamsWithEq(), changed by the modifier, then normalised.
FactoryPreset makeFactoryPreset (const char* id, const char* name, const char* description,
                                 PresetModifier modifier);

// The twelve built-in presets in display order; built on the first call, the same
// list object on every call.
const std::vector<FactoryPreset>& factoryPresets();

} // namespace tvp
