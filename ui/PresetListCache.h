#pragma once

#include "app/PresetFiles.h"

#include <juce_core/juce_core.h>

namespace tvp::ui
{

// The preset list as pages show it, kept in memory: reading every preset file on
// each parameter step would make knob drags stutter. The list is read again only
// when the presets folder changed (a file written, replaced or removed changes the
// folder's time stamps) or when asked to.
class PresetListCache
{
public:
    // The list, read anew when the folder changed since the last read.
    const juce::Array<Preset>& get();
    // Reads the list now, whatever the folder says.
    const juce::Array<Preset>& reload();

    int reads = 0;   // how often the files were read

private:
    juce::String folderStamp() const;

    juce::Array<Preset> presets;
    juce::String stamp;
    bool loaded = false;
};

} // namespace tvp::ui
