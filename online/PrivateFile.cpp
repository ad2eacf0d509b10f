/*
 * Saves a file whole with mode 0600 through saveFileWhole, and also reports that outcome as a
 * plain success flag.
 */
#include "online/PrivateFile.h"

#include "app/FileSave.h"

namespace tvp::account
{

juce::String savePrivateFile (const juce::File& target, const void* bytes, size_t size)
{
    return saveFileWhole (target, bytes, size, 0600);
}

bool writePrivateFile (const juce::File& target, const void* bytes, size_t size)
{
    return savePrivateFile (target, bytes, size).isEmpty();
}

} // namespace tvp::account
