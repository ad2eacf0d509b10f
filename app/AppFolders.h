#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// The program's own folder: the user's configuration folder ($XDG_CONFIG_HOME when it
// is an absolute path, else ~/.config) with "Tamsovox Pro". It holds the settings
// file, the log and the folder "Presets". Only named here, not created.
juce::File appDataFolder();

// "Presets" in the data folder: the user presets, one "*.tvpreset" file each.
juce::File presetsFolder();

// The file of this name (no separators) directly in `folder`, whatever the name starts
// with: the framework reads a child name that begins with "~" as a path in a home folder.
juce::File fileInFolder (const juce::File& folder, const juce::String& fileName);

// Where recordings go: the chosen folder when `chosenFolder` is an absolute path,
// else "Tamsovox Pro Aufnahmen" in the user's documents folder. Not created here.
juce::File recordingsFolderFor (const juce::String& chosenFolder);

} // namespace tvp
