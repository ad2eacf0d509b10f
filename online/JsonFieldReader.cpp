/*
 * Checks a JSON text in one pass without recursion and reads single top-level members from it.
 * scanObject walks the text with explicit stacks, one of open brackets and one of key lists per
 * open object. It rejects bad UTF-8, nesting deeper than the limit, malformed values and duplicate
 * keys, and records each outermost member's key and the index after its colon. isStrictJsonObject,
 * findJsonKey and hasJsonKey each rescan the whole text. readJsonInteger finds its start through
 * findJsonKey, bounds the digits with skipNumber and converts them with std::from_chars;
 * readJsonString decodes strings both for the scanner and for callers.
 */
#include "online/JsonFieldReader.h"

#include "app/JsonFile.h"
#include "app/UserText.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tvp::account
{

namespace
{
    // Value of one hexadecimal digit in either case, -1 for any other character.
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four hexadecimal digits at `at`, or -1.
    long hex4 (const std::string& json, std::size_t at)
    {
        // The first test keeps `json.size() - at` from wrapping when `at` lies past the end.
        if (at > json.size() || json.size() - at < 4)
            return -1;
        long value = 0;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const int v = hexValue (json[at + k]);
            if (v < 0)
                return -1;
            value = value * 16 + v;
        }
        return value;
    }

    // Encodes in one to four bytes, e.g. U+00E9: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
    // 0xA9. Callers pass at most 0x10FFFF, the largest value a surrogate pair yields.
    void appendUtf8 (std::string& out, unsigned long codePoint)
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
        else if (codePoint < 0x10000)
        {
            out += static_cast<char> (0xE0 | (codePoint >> 12));
            out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (codePoint >> 18));
            out += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
    }

    bool isJsonSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Index past a JSON number at `at`, or `at` itself when none stands there.
    std::size_t skipNumber (const std::string& json, std::size_t at)
    {
        auto i = at;
        if (i < json.size() && json[i] == '-')
            ++i;
        // A lone '-' or a non-digit is no number, so `at` comes back unchanged.
        if (i >= json.size() || ! isDigit (json[i]))
            return at;
        const auto integerStart = i;
        // A leading zero ends the integer part, so "012" stops after "0" and the scanner then
        // fails on the '1' where it wants ',' or a closing bracket.
        if (json[i] == '0')
            ++i;
        else
            while (i < json.size() && isDigit (json[i]))
                ++i;
        // the same numbers as the guarded reader of whole texts
        if (! wholeNumberDigitsFit (std::string_view (json).substr (integerStart, i - integerStart)))
            return at;
        if (i < json.size() && json[i] == '.')
        {
            // A dot needs at least one digit after it: "1." and "1.e5" are refused.
            if (++i >= json.size() || ! isDigit (json[i]))
                return at;
            while (i < json.size() && isDigit (json[i]))
                ++i;
        }
        if (i < json.size() && (json[i] == 'e' || json[i] == 'E'))
        {
            ++i;
            if (i < json.size() && (json[i] == '+' || json[i] == '-'))
                ++i;
            if (i >= json.size() || ! isDigit (json[i]))
                return at;
            // Leading zeros of the exponent are skipped before counting, so "1e0005" counts one
            // digit against maxJsonExponentDigits.
            while (i < json.size() && json[i] == '0')
                ++i;
            const auto significant = i;
            while (i < json.size() && isDigit (json[i]))
                ++i;
            if (i - significant > (std::size_t) maxJsonExponentDigits)
                return at;
        }
        return i;
    }

    // One direct member of the outermost object; afterColon is the index just past its colon.
    struct Member
    {
        std::string key;
        std::size_t afterColon = 0;
        bool compact = false;   // the colon right after the key's closing quote
    };

    // One pass over the whole text, without recursion: the direct members of the
    // outermost object, or no value when the text is no strict JSON object.
    std::optional<std::vector<Member>> scanObject (const std::string& json)
    {
        if (! isValidUtf8 (json.data(), json.size()))
            return std::nullopt;

        std::size_t i = 0;
        const auto skipSpace = [&] { while (i < json.size() && isJsonSpace (json[i])) ++i; };
        const auto at = [&] (char c) { return i < json.size() && json[i] == c; };

        std::vector<Member> topLevel;
        std::vector<char> open;                     // '{' or '[' per level
        std::vector<std::vector<std::string>> keys; // the keys of each open object

        // Reads `"key" :` of a member of the innermost object.
        const auto readKey = [&]
        {
            skipSpace();
            auto key = readJsonString (json, i);
            if (! key)
                return false;
            const auto keyEnd = i;
            skipSpace();
            if (! at (':'))
                return false;
            // open.size() == 1 means the key belongs to the outermost object; keyEnd == i holds
            // only when no white space stands between the closing quote and the colon.
            if (open.size() == 1)
                topLevel.push_back ({ *key, i + 1, keyEnd == i });
            keys.back().push_back (std::move (*key));
            ++i;
            return true;
        };
        // Sorting puts equal keys side by side, e.g. {"a":1,"a":2} gives ["a","a"] and fails. It
        // also drops the level's key list, so it must run exactly once per non-empty object close.
        const auto closeObject = [&]
        {
            auto& names = keys.back();
            std::sort (names.begin(), names.end());
            const bool unique = std::adjacent_find (names.begin(), names.end()) == names.end();
            keys.pop_back();
            return unique;
        };

        skipSpace();
        // The brace is not consumed here; the value loop below reads it like any nested object.
        if (! at ('{'))
            return std::nullopt;

        for (;;)
        {
            // ---- one value
            skipSpace();
            if (i >= json.size())
                return std::nullopt;
            const char c = json[i];
            bool opened = false;
            if (c == '{' || c == '[')
            {
                // With the limit at 64, sixty-four levels may be open; the sixty-fifth opening
                // bracket fails.
                if ((int) open.size() >= maxJsonFieldNesting)
                    return std::nullopt;
                ++i;
                open.push_back (c);
                if (c == '{')
                    keys.emplace_back();
                skipSpace();
                // An empty container is closed at once and falls through as a complete value, with
                // no key list left behind.
                if (at (c == '{' ? '}' : ']'))
                {
                    ++i;
                    open.pop_back();
                    if (c == '{')
                        keys.pop_back();
                }
                else
                {
                    // A non-empty object must start with a key; for an array, `continue` lets the
                    // next round read its first element.
                    if (c == '{' && ! readKey())
                        return std::nullopt;
                    opened = true;
                }
            }
            else if (c == '"')
            {
                // The decoded string is thrown away; only its well-formedness matters here.
                if (! readJsonString (json, i))
                    return std::nullopt;
            }
            else if (json.compare (i, 4, "true") == 0 || json.compare (i, 4, "null") == 0)
            {
                i += 4;
            }
            else if (json.compare (i, 5, "false") == 0)
            {
                i += 5;
            }
            else
            {
                // Anything else must be a number, so "[1,]" fails here on the ']' that skipNumber
                // cannot take.
                const auto end = skipNumber (json, i);
                if (end == i)
                    return std::nullopt;
                i = end;
            }
            if (opened)
                continue;

            // ---- what follows a complete value
            for (;;)
            {
                skipSpace();
                // An empty stack means the outermost object has closed, so only white space may
                // follow: "{} x" fails.
                if (open.empty())
                {
                    if (i != json.size())
                        return std::nullopt;
                    return topLevel;
                }
                const bool inObject = open.back() == '{';
                // After a comma an object needs a key; in an array the break goes back to read the
                // next value.
                if (at (','))
                {
                    ++i;
                    if (inObject && ! readKey())
                        return std::nullopt;
                    break;
                }
                if (! at (inObject ? '}' : ']'))
                    return std::nullopt;
                // The inner loop keeps running so that one value may close several levels, e.g.
                // "]" and then "}" after the 1 in {"a":[1]}.
                ++i;
                open.pop_back();
                if (inObject && ! closeObject())
                    return std::nullopt;
            }
        }
    }
}

bool isStrictJsonObject (const std::string& json)
{
    return scanObject (json).has_value();
}

// scanObject allows no duplicate keys, so the first match is the only one. A member written with
// white space before its colon counts as not found here, while hasJsonKey still reports it.
std::size_t findJsonKey (const std::string& json, const std::string& key)
{
    const auto members = scanObject (json);
    if (! members)
        return jsonKeyNotFound;
    for (const auto& member : *members)
        if (member.key == key)
            return member.compact ? member.afterColon : jsonKeyNotFound;
    return jsonKeyNotFound;
}

bool hasJsonKey (const std::string& json, const std::string& key)
{
    const auto members = scanObject (json);
    return members && std::any_of (members->begin(), members->end(), [&key] (const Member& m) { return m.key == key; });
}

std::optional<std::string> readJsonString (const std::string& json, std::size_t& position)
{
    // `position` is left unchanged on every failure and moves only on success.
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
        // Raw bytes below 0x20 must be escaped in JSON strings.
        if (static_cast<unsigned char> (c) < 0x20)
            return std::nullopt;
        if (c != '\\')
        {
            value += c;
            continue;
        }

        if (++i >= json.size())
            return std::nullopt;
        switch (json[i])
        {
            case '"':  value += '"'; break;
            case '\\': value += '\\'; break;
            case '/':  value += '/'; break;
            case 'b':  value += '\b'; break;
            case 'f':  value += '\f'; break;
            case 'n':  value += '\n'; break;
            case 'r':  value += '\r'; break;
            case 't':  value += '\t'; break;
            case 'u':
            {
                auto codePoint = hex4 (json, i + 1);
                // hex4's -1 for missing or non-hexadecimal digits lands here as well.
                if (codePoint <= 0)
                    return std::nullopt;   // no text of ours holds a zero character, nor reads one
                // `i` now stands on the last hex digit; the loop's increment steps past it.
                i += 4;
                if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                    return std::nullopt;   // a low surrogate without its high one
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
                {
                    // only as the first half of a pair
                    if (json.compare (i + 1, 2, "\\u") != 0)
                        return std::nullopt;
                    const auto low = hex4 (json, i + 3);
                    if (low < 0xDC00 || low > 0xDFFF)
                        return std::nullopt;
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    // Skips the six characters of the low half's escape.
                    i += 6;
                }
                appendUtf8 (value, static_cast<unsigned long> (codePoint));
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Reached when the text ends before a closing quote.
    return std::nullopt;
}

std::optional<std::int64_t> readJsonInteger (const std::string& json, const std::string& key)
{
    const auto start = findJsonKey (json, key);
    if (start == jsonKeyNotFound)
        return std::nullopt;

    // An integer is a number without fraction and exponent.
    const auto end = skipNumber (json, start);
    if (end == start)
        return std::nullopt;
    // "1.0" and "1e3" are refused even though their values are whole.
    for (auto i = start; i < end; ++i)
        if (json[i] == '.' || json[i] == 'e' || json[i] == 'E')
            return std::nullopt;

    std::int64_t value = 0;
    // std::from_chars reads the optional '-' itself and reports values beyond the 64-bit range,
    // such as 9223372036854775808, as result_out_of_range.
    const auto [ptr, error] = std::from_chars (json.data() + start, json.data() + end, value);
    if (error != std::errc() || ptr != json.data() + end)
        return std::nullopt;
    return value;
}

} // namespace tvp::account
