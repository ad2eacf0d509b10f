#include "online/JsonFieldReader.h"

#include <limits>

namespace tvp::account
{

namespace
{
    bool atTopLevel (const std::string& json, std::size_t end)
    {
        bool inString = false;
        int depth = 0;
        for (std::size_t i = 0; i < end; ++i)
        {
            const char c = json[i];
            if (inString)
            {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
        }
        return depth == 1 && ! inString;
    }

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void appendUtf8 (std::string& out, unsigned codePoint)
    {
        if (codePoint < 0x80)
        {
            out += static_cast<char> (codePoint);
        }
        else if (codePoint < 0x800)
        {
            out += static_cast<char> (0xC0 | (codePoint >> 6));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xE0 | (codePoint >> 12));
            out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
    }
}

std::size_t findJsonKey (const std::string& json, const std::string& key)
{
    const std::string pattern = "\"" + key + "\":";
    for (auto p = json.find (pattern); p != std::string::npos; p = json.find (pattern, p + 1))
        if (p > 0 && atTopLevel (json, p))
            return p + pattern.size();
    return jsonKeyNotFound;
}

std::optional<std::string> readJsonString (const std::string& json, std::size_t& position)
{
    if (position >= json.size() || json[position] != '"')
        return std::nullopt;

    std::string value;
    for (auto i = position + 1; i < json.size(); ++i)
    {
        const char c = json[i];
        if (c == '"')
        {
            position = i + 1;
            return value;
        }
        if (c != '\\' || i + 1 >= json.size())
        {
            value += c;
            continue;
        }

        const char escaped = json[++i];
        switch (escaped)
        {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'u':
            {
                if (i + 4 >= json.size())   // the backslash's index + 5 reaches the end
                    return std::nullopt;
                // the leading hexadecimal digits of the four bytes, as strtoul would take them
                unsigned codePoint = 0;
                int digits = 0;
                for (; digits < 4; ++digits)
                {
                    const int v = hexValue (json[i + 1 + static_cast<std::size_t> (digits)]);
                    if (v < 0)
                        break;
                    codePoint = codePoint * 16 + static_cast<unsigned> (v);
                }
                if (digits == 0)
                    return std::nullopt;
                appendUtf8 (value, codePoint);
                i += 4;
                break;
            }
            default: value += escaped; break;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> readJsonInteger (const std::string& json, const std::string& key)
{
    auto i = findJsonKey (json, key);
    if (i == jsonKeyNotFound)
        return std::nullopt;

    const bool negative = i < json.size() && json[i] == '-';
    if (negative)
        ++i;

    // Accumulate towards the sign so that the most negative value fits too.
    std::int64_t value = 0;
    bool anyDigit = false;
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    for (; i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i)
    {
        const int digit = json[i] - '0';
        if (negative ? value < (min + digit) / 10 : value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + (negative ? -digit : digit);
        anyDigit = true;
    }
    if (! anyDigit)
        return std::nullopt;
    return value;
}

} // namespace tvp::account
