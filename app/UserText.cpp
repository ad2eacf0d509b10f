#include "app/UserText.h"

#include <string>

namespace tvp
{

namespace
{
    // Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when the
    // bytes there are not one.
    int sequenceAt (const unsigned char* p, std::size_t size, std::size_t i, juce::uint32& codePoint)
    {
        const unsigned lead = p[i];
        if (lead < 0x80)
        {
            codePoint = lead;
            return 1;
        }

        int extra = 0;
        unsigned low = 0x80, high = 0xBF;   // range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF)       extra = 1;
        else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
        else if (lead == 0xED)                  { extra = 2; high = 0x9F; }   // no surrogates
        else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
        else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
        else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
        else                                    return 0;   // continuation, overlong C0/C1, F5+

        if (size - i <= (std::size_t) extra || p[i + 1] < low || p[i + 1] > high)
            return 0;
        codePoint = lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = p[i + (std::size_t) k];
            if ((next & 0xC0) != 0x80)
                return 0;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        return extra + 1;
    }
}

bool isValidUtf8 (const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    juce::uint32 codePoint = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = sequenceAt (p, size, i, codePoint);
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
    juce::uint32 codePoint = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = sequenceAt (p, size, i, codePoint);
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
