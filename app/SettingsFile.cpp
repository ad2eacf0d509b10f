#include "app/SettingsFile.h"

#include "app/BoundedFile.h"
#include "app/UnreadableFile.h"
#include "app/UserText.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto settingsReset = juce::String::fromUTF8 (
            "Die Einstellungen konnten nicht gelesen werden und wurden zurückgesetzt.");
    }

    bool startsWith (const juce::MemoryBlock& bytes, const char (&prefix)[5])
    {
        return bytes.getSize() >= 4 && std::memcmp (bytes.getData(), prefix, 4) == 0;
    }

    bool hasContent (const juce::File& file)
    {
        return file.isSymbolicLink() || (file.exists() && (file.isDirectory() || file.getSize() > 0));
    }
}

bool isReadableSettingsFile (const juce::MemoryBlock& bytes)
{
    if (startsWith (bytes, "PROP") || startsWith (bytes, "CPRP"))
        return false;

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    if (! isValidUtf8 (data, size))
        return false;
    return juce::parseXMLIfTagMatches (juce::String::fromUTF8 (data, (int) size), "PROPERTIES") != nullptr;
}

bool settingsFileReadable (const juce::File& file)
{
    if (! file.exists() && ! file.isSymbolicLink())
        return true;
    juce::MemoryBlock bytes;
    if (readFileWithin (file, maxSettingsFileBytes, bytes).isNotEmpty())
        return false;
    return bytes.isEmpty() || isReadableSettingsFile (bytes);
}

bool openSettingsStore (juce::ApplicationProperties& properties, juce::PropertiesFile::Options options)
{
    const auto file = options.getDefaultFile();
    bool read = settingsFileReadable (file);
    if (! read && keepUnreadableFile (file, texts::settingsReset) == juce::File())
        options.doNotSave = true;
    properties.setStorageParameters (options);

    // The framework may still fail where the check passed (it was changed in between):
    // what it could not read is kept all the same, before anything is written.
    if (read && ! properties.getUserSettings()->isValidFile() && hasContent (file))
    {
        read = false;
        if (keepUnreadableFile (file, texts::settingsReset) == juce::File())
        {
            options.doNotSave = true;
            properties.setStorageParameters (options);
        }
    }
    return read;
}

} // namespace tvp
