#pragma once

#include "app/SettingsStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tvp
{

// The settings file is XML the program writes itself: UTF-8, the root PROPERTIES. The
// framework reads a file it cannot parse as empty and would write the fresh store over
// it; so the file is checked first, and one that cannot be read is kept (see
// keepUnreadableFile) before the store opens.

// Larger than any settings file the program writes, profiles of many microphones
// included.
inline constexpr juce::int64 maxSettingsFileBytes = juce::int64 (16) << 20;

// The framework's XML reader recurses per level of nested elements: a value is read only
// as deep as this, the file (root and entry around it) two levels more.
inline constexpr int maxSettingsNesting = 64;

// Whether these bytes are a settings file the program reads: valid UTF-8 (a byte order
// mark allowed), one well-formed XML element PROPERTIES within maxSettingsNesting (no
// document type, no comment), not the framework's binary form (which the program never
// writes and the framework would take any bytes for), and entries the framework writes
// back as a file that reads again.
bool isReadableSettingsFile (const juce::MemoryBlock& bytes);

// Whether `file` can be read as settings: missing or empty (a fresh start), or a regular
// file within the size limit whose bytes isReadableSettingsFile takes.
bool settingsFileReadable (const juce::File& file);

// Opens the settings store of the file `options` names. A file that is there but cannot
// be read is kept first, so the store starts empty beside it; when it cannot be moved,
// the store never saves, so it is not overwritten either. `read` (when given) tells
// whether the file read (false: the store starts empty).
std::unique_ptr<SettingsStore> openSettingsStore (const juce::PropertiesFile::Options& options, bool* read = nullptr);

} // namespace tvp
