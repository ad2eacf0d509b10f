#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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

// A regular file opened for reading in pieces (audio takes, too large to hold twice).
// Whatever lies at the path is opened without waiting and checked on the open handle,
// so a FIFO or a device swapped in after a look at the path cannot block. The stream's
// total length is the size at opening. German error text, empty on success; `stream`
// is null on failure.
juce::String openFileForReading (const juce::File& file, std::unique_ptr<juce::InputStream>& stream);

} // namespace tvp
