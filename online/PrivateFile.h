#pragma once

#include <juce_core/juce_core.h>

namespace tvp::account
{

// Writes `bytes` as `target` of mode 0600 through saveFileWhole (a failure leaves the
// old file and is logged). German reason, empty on success.
juce::String savePrivateFile (const juce::File& target, const void* bytes, size_t size);

// The same; whether the target now holds the bytes.
bool writePrivateFile (const juce::File& target, const void* bytes, size_t size);

} // namespace tvp::account
