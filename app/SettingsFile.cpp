#include "app/SettingsFile.h"

#include "app/BoundedFile.h"
#include "app/UnreadableFile.h"
#include "app/UserText.h"

#include <string_view>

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

    // The framework's XML reader recurses once per level of nested elements: deeper text
    // is refused before it is parsed. Counted generously (a quoted ">" or a comment may
    // count where the reader would not): such a file is never one the program wrote.
    bool nestingWithin (const char* text, std::size_t size, int maxDepth)
    {
        int depth = 0;
        char quote = 0;
        bool inTag = false;
        for (std::size_t i = 0; i < size; ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (inTag)
            {
                if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    inTag = false;
                    if (i > 0 && text[i - 1] == '/')
                        --depth;
                }
                continue;
            }
            if (c != '<' || i + 1 >= size)
                continue;
            inTag = true;
            if (text[i + 1] == '/')
                --depth;
            else if (text[i + 1] != '?' && ++depth > maxDepth)
                return false;
        }
        return true;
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
    // The program never writes a document type or a comment; the framework would load
    // external entities a document type names (from any file, /dev/zero included).
    if (! isValidUtf8 (data, size) || std::string_view (data, size).find ("<!") != std::string_view::npos
        || ! nestingWithin (data, size, maxSettingsNesting + 2))
        return false;
    const auto xml = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (data, (int) size), "PROPERTIES");
    if (xml == nullptr)
        return false;
    // A value that reads as XML is written back as elements (two levels down): one nested
    // too deep would make the next file unreadable, or break the writer's own parse.
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto text = value->getStringAttribute ("val");
        if (! nestingWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxSettingsNesting))
            return false;
    }
    return true;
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
