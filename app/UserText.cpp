#include "app/UserText.h"

#include "app/platform/Utf8.h"

#include <string>

namespace tvp
{

bool isValidUtf8 (const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = utf8SequenceAt (p, size, i, codePoint);
        if (length == 0)
            return false;
        i += (std::size_t) length;
    }
    return true;
}

bool isUnsafeNameCharacter (juce::juce_wchar c)
{
    const auto u = (juce::uint32) c;
    return u < 0x20 || (u >= 0x7F && u <= 0x9F)
        || u == 0x061C || u == 0x200E || u == 0x200F
        || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)
        || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
}

juce::String withoutUnsafeCharacters (const juce::String& text)
{
    // Byte by byte: a string built from broken UTF-8 would decode into anything.
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();

    std::string kept;
    kept.reserve (size);
    bool changed = false;
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = utf8SequenceAt (p, size, i, codePoint);
        if (length == 0 || isUnsafeNameCharacter ((juce::juce_wchar) codePoint))
        {
            changed = true;
            i += length == 0 ? 1 : (std::size_t) length;
            continue;
        }
        kept.append (reinterpret_cast<const char*> (p + i), (std::size_t) length);
        i += (std::size_t) length;
    }
    return changed ? juce::String::fromUTF8 (kept.data(), (int) kept.size()) : text;
}

juce::String cleanName (const juce::String& name, int maxChars)
{
    return withoutUnsafeCharacters (name).substring (0, maxChars).trim();
}

} // namespace tvp
