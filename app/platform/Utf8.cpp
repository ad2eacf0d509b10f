/*
 * Checks UTF-8 one sequence at a time against the strict well-formed byte ranges and decodes its
 * code point. validUtf8 copies each valid sequence unchanged, writes U+FFFD for each byte that
 * starts no valid sequence and resumes at the following byte.
 */
#include "app/platform/Utf8.h"

namespace tvp
{

// Returns the sequence length 1 to 4 with codePoint set, or 0 when the bytes at i form no valid
// sequence; requires i < size.
int utf8SequenceAt (const unsigned char* p, std::size_t size, std::size_t i, std::uint32_t& codePoint)
{
    const unsigned lead = p[i];
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    int extra = 0;
    // Narrowed for E0, ED, F0 and F4 to exclude overlong forms, surrogates and values above
    // 0x10FFFF.
    unsigned low = 0x80, high = 0xBF;   // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF)       extra = 1;
    else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
    else if (lead == 0xED)                  { extra = 2; high = 0x9F; }   // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
    else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
    else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
    else                                    return 0;   // continuation, overlong C0/C1, F5+

    // Also rejects a sequence cut off by the end of the input.
    if (size - i <= (std::size_t) extra || p[i + 1] < low || p[i + 1] > high)
        return 0;
    // Keeps the lead byte's payload bits: mask 0x1F, 0x0F or 0x07. For C3 A9: 0x03 << 6 | 0x29
    // gives 0xE9.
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

std::string validUtf8 (std::string_view bytes)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    std::string text;
    text.reserve (bytes.size());
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto length = utf8SequenceAt (p, bytes.size(), i, codePoint);
        if (length == 0)
        {
            text += replacement;
            // Advances only one byte so valid data right after is kept: E2 82 41 gives two
            // replacements, then "A".
            ++i;
            continue;
        }
        text.append (bytes.substr (i, (std::size_t) length));
        i += (std::size_t) length;
    }
    return text;
}

} // namespace tvp
