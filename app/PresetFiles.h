#pragma once

#include "engine/params/ChainParams.h"

#include <juce_core/juce_core.h>

namespace tvp
{

// One entry of the preset list: a factory preset or a user preset file. A snapshot:
// it does not follow later changes of its file.
struct Preset
{
    juce::String name;
    juce::String description;
    bool isFactory = false;
    juce::String file;   // full path of a user preset's file; empty for factory presets
    ChainParams params;  // normalised
};

// The twelve factory presets in table order, then every readable "*.tvpreset" file of
// the presets folder in directory order. Names are not made unique; callers that look
// a preset up by name take the first match, so a factory preset wins.
juce::Array<Preset> loadPresets();

// A preset is a few kilobytes; anything far larger is not one of ours.
inline constexpr juce::int64 maxPresetFileBytes = juce::int64 (1) << 20;

// The JSON of a preset file (any file: it may come from anywhere), read through the
// bounded reader and the guarded JSON reader; a void var when the file is missing, not
// a regular file, too large, not UTF-8, nested too deep or not JSON.
juce::var readPresetFileJson (const juce::File& file);

// The object of a preset file: "format", "version", "name", "description", "params".
juce::var makePresetObject (const juce::String& name, const juce::String& description,
                            const ChainParams& params);

// The file in the presets folder for a preset of this name: the name made a legal file
// name, without leading dots or blanks (a hidden file would never be listed), "Preset"
// when nothing is left, with ".tvpreset".
juce::File presetFileFor (const juce::String& name);

// The file a preset of this name is saved to: presetFileFor (name) unless that file
// exists and does not hold a preset of exactly this name; then the file in the presets
// folder that does, or else the next free sibling. Never another preset's file.
juce::File presetFileForSaving (const juce::String& name);

// Whether `name` belongs to a factory preset, ignoring letter case (such names may not
// be used for user presets).
bool isFactoryPresetName (const juce::String& name);

// Writes the preset to `target` as chosen (no extension added, an existing file
// replaced). German error text, empty on success.
juce::String exportPresetFile (const Preset& preset, const juce::File& target);

// Copies a preset file into the presets folder with every parameter present and
// normalised; never replaces an existing preset. German error text, empty on success.
juce::String importPresetFile (const juce::File& source);

// Deletes a user preset's file. False, touching nothing, for a factory preset or a
// preset without an existing file.
bool deleteUserPreset (const Preset& preset);

} // namespace tvp
