#pragma once

#include <juce_core/juce_core.h>

namespace tvp::account
{

// Writes `bytes` to a hidden temporary file of mode 0600 beside `target` and moves it
// over the target only when every byte reached the disk. Returns whether the target now
// holds the bytes; a failed write leaves the old file and no temporary file.
bool writePrivateFile (const juce::File& target, const void* bytes, size_t size);

} // namespace tvp::account
