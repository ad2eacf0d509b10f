#include "online/PrivateFile.h"

#include "app/FileSave.h"

namespace tvp::account
{

bool writePrivateFile (const juce::File& target, const void* bytes, size_t size)
{
    return saveFileWhole (target, bytes, size, 0600).isEmpty();
}

} // namespace tvp::account
