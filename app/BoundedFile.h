#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// Reading files that come from outside the program (backups, presets, the cloud's
// state, the token file). The size a file claims is no limit: a link to /dev/zero
// claims 0 bytes and never ends, a FIFO never even opens. Only regular files are
// read, and reading stops as soon as more than `maxBytes` arrived.

// The file's bytes into `data`. German error text, empty on success; `data` is left
// empty on failure.
juce::String readFileWithin (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

// The same for a text file: valid UTF-8 (an optional byte order mark is dropped).
juce::String readTextFileWithin (const juce::File& file, juce::int64 maxBytes, juce::String& text);

} // namespace tvp
