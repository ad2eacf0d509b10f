/*
 * Decodes Base64 text into bytes, six bits per accepted character, in a single pass.
 */
#include "online/Base64.h"

namespace tvp::account
{

std::vector<std::uint8_t> decodeBase64 (const std::string& text, bool urlSafe)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve (text.size() * 3 / 4);

    std::uint32_t accumulator = 0;
    int pendingBits = 0;

    for (const char c : text)
    {
        if (c == '=' || c == ' ' || c == '\n' || c == '\r')
            continue;

        int value = -1;
        if (c >= 'A' && c <= 'Z')       value = c - 'A';
        else if (c >= 'a' && c <= 'z')  value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')  value = c - '0' + 52;
        else if (c == (urlSafe ? '-' : '+')) value = 62;
        else if (c == (urlSafe ? '_' : '/')) value = 63;

        if (value < 0)
            return {};

        // Masking to 24 bits keeps the shift from overflowing; at most 13 bits are ever still
        // pending, so nothing needed is lost.
        accumulator = ((accumulator << 6) | static_cast<std::uint32_t> (value)) & 0xffffffu;
        pendingBits += 6;
        if (pendingBits >= 8)
        {
            pendingBits -= 8;
            // Example: "TW" gives 19 then 22, so the accumulator is 19<<6|22 = 1238 with 12 bits
            // pending; the byte is 1238>>4 = 77, leaving 4 bits.
            bytes.push_back (static_cast<std::uint8_t> ((accumulator >> pendingBits) & 0xffu));
        }
    }
    return bytes;
}

} // namespace tvp::account
