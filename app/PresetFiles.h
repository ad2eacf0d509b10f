#pragma once

#include "engine/params/ChainParams.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <set>
#include <vector>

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

// One user preset file as it reads: the file and its JSON object.
struct StoredPresetFile
{
    juce::File file;
    juce::var json;
};

// Every "*.tvpreset" file directly in `folder` that reads as a preset object, in
// directory order, each read once; the others go to `unreadable` when given. Touches no
// shared state, so it may run on any thread; stops early once `keepReading` turns false.
std::vector<StoredPresetFile> readPresetFolder (const juce::File& folder, juce::Array<juce::File>* unreadable = nullptr,
                                                const std::atomic<bool>* keepReading = nullptr);

// Where the presets of one batch (a restore, a cloud run's downloads) are written, so
// that none lands on another preset's file: a preset replaces only a file that holds a
// preset of exactly its name and that no earlier write of the batch took; every other
// preset gets a new file.
class PresetWriteTargets
{
public:
    // The file of the first preset of exactly this name not yet taken, else a new file.
    // The first call reads the folder; the batch must not write before it.
    juce::File fileForName (const juce::String& name);

    // A file no preset has: presetFileFor (name), or its next free sibling (numbered as
    // the framework numbers siblings, but always in the presets folder: the framework
    // reads a sibling's name that begins with "~" as a path in a home folder).
    juce::File newFileFor (const juce::String& name);

private:
    bool folderRead = false;
    std::map<juce::String, std::vector<juce::File>> filesByName;
    std::set<juce::String> taken;   // full paths
};

// Whether `name` belongs to a factory preset, ignoring letter case (such names may not
// be used for user presets).
bool isFactoryPresetName (const juce::String& name);

// Writes the preset to `target` as chosen (no extension added, an existing file
// replaced). German error text, empty on success.
juce::String exportPresetFile (const Preset& preset, const juce::File& target);

// Whether `json` is a preset this program takes in from a file or a backup: an object
// of the preset format. If so, brings it into the form that is stored: every parameter
// present and normalised, a "name" member as the text the preset list shows, without
// control characters or marks that reorder it. The other members stay as they were.
bool takeInPreset (const juce::var& json);

// Copies a preset file into the presets folder with every parameter present and
// normalised; never replaces an existing preset. German error text, empty on success.
juce::String importPresetFile (const juce::File& source);

// Deletes a user preset's file. False, touching nothing, for a factory preset or a
// preset without an existing file.
bool deleteUserPreset (const Preset& preset);

} // namespace tvp
