#include "app/SettingsFile.h"

#include "app/BoundedFile.h"
#include "app/UnreadableFile.h"
#include "app/UserText.h"

#include <string_view>
#include <vector>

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

    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The characters of a tag or attribute name, as the framework's reader takes them
    // (it takes no other byte in the C locale the program runs in).
    bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Whether the text is one well-formed XML element (an XML declaration and blanks
    // around it allowed), nested no deeper than `maxDepth`. The framework's reader takes
    // malformed text a very long time and recurses once per level: it is handed only
    // what passes here, which every file the program writes does. No document type, no
    // comment, no "<" inside a quoted value.
    bool wellFormedXml (std::string_view text, int maxDepth)
    {
        std::size_t i = 0;
        const auto at = [&text, &i] (char c) { return i < text.size() && text[i] == c; };
        const auto skipBlanks = [&] { while (i < text.size() && isBlank (text[i])) ++i; };
        const auto name = [&]
        {
            const auto start = i;
            while (i < text.size() && isNameChar (text[i]))
                ++i;
            return text.substr (start, i - start);
        };

        skipBlanks();
        if (text.substr (i, 5) == "<?xml")
        {
            const auto end = text.find ("?>", i);
            if (end == std::string_view::npos)
                return false;
            i = end + 2;
        }

        std::vector<std::string_view> open;
        bool rootClosed = false;
        while (i < text.size())
        {
            if (text[i] != '<')
            {
                if (open.empty() && ! isBlank (text[i]))
                    return false;   // text outside the root
                ++i;
                continue;
            }
            ++i;
            if (at ('/'))
            {
                ++i;
                const auto closing = name();
                skipBlanks();
                if (open.empty() || closing != open.back() || ! at ('>'))
                    return false;
                ++i;
                open.pop_back();
                rootClosed = open.empty();
                continue;
            }
            const auto tag = name();
            if (rootClosed || tag.empty())
                return false;
            for (;;)
            {
                const bool spaced = i < text.size() && isBlank (text[i]);
                skipBlanks();
                if (at ('/'))
                {
                    ++i;
                    if (! at ('>'))
                        return false;
                    ++i;
                    rootClosed = open.empty();
                    break;
                }
                if (at ('>'))
                {
                    ++i;
                    if ((int) open.size() >= maxDepth)
                        return false;
                    open.push_back (tag);
                    break;
                }
                if (! spaced || name().empty())
                    return false;
                skipBlanks();
                if (! at ('='))
                    return false;
                ++i;
                skipBlanks();
                if (! at ('"') && ! at ('\''))
                    return false;
                const auto end = text.find_first_of (text[i] == '"' ? "\"<" : "'<", i + 1);
                if (end == std::string_view::npos || text[end] == '<')
                    return false;
                i = end + 1;
            }
        }
        return rootClosed;
    }

    // Whether the framework's writer, which tries every value as XML, may be handed this
    // one: text that does not start like an element fails there at once.
    bool writableValue (std::string_view value)
    {
        const auto start = value.find_first_not_of (" \t\r\n");
        return start == std::string_view::npos || value[start] != '<'
            || wellFormedXml (value, maxSettingsNesting);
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
    // (Without a document type the framework loads no external entity, from /dev/zero say.)
    if (! isValidUtf8 (data, size) || ! wellFormedXml ({ data, size }, maxSettingsNesting + 2))
        return false;
    const auto xml = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (data, (int) size), "PROPERTIES");
    if (xml == nullptr)
        return false;
    // Each entry as the framework takes it, which is what it writes back: a character
    // reference may stand for a surrogate or more than U+10FFFF, which it would write as
    // bytes that are no UTF-8; a value that starts like XML it parses again, and writes
    // back as elements two levels down.
    for (const auto* entry : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = entry->getStringAttribute ("name");
        const auto value = entry->getFirstChildElement() != nullptr
                             ? entry->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                             : entry->getStringAttribute ("val");
        if (! isValidUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8())
            || ! isValidUtf8 (value.toRawUTF8(), value.getNumBytesAsUTF8())
            || ! writableValue ({ value.toRawUTF8(), value.getNumBytesAsUTF8() }))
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

std::unique_ptr<SettingsStore> openSettingsStore (const juce::PropertiesFile::Options& options, bool* wasRead)
{
    const auto file = options.getDefaultFile();
    bool read = settingsFileReadable (file);
    const bool writable = read || keepUnreadableFile (file, texts::settingsReset) != juce::File();
    auto store = std::make_unique<SettingsStore> (options, writable);

    // The framework may still fail where the check passed (it was changed in between):
    // what it could not read is kept all the same, before anything is written. It read
    // nothing of it, so the store is empty already.
    if (read && ! store->isValidFile() && hasContent (file))
    {
        read = false;
        if (keepUnreadableFile (file, texts::settingsReset) == juce::File())
            store = std::make_unique<SettingsStore> (options, false);
    }
    if (wasRead != nullptr)
        *wasRead = read;
    return store;
}

} // namespace tvp
