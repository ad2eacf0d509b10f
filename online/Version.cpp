/*
 * Parses versions of the form major.minor.patch, with an optional -alpha.N, -beta.N or -rc.N
 * suffix, into five numbers and orders them. The fourth field ranks the pre-release kind; a plain
 * release gets 3, so it sorts after every pre-release of the same numbers. Any other form parses
 * to {-1}, which sorts before every valid version.
 */
#include "online/Version.h"

#include <charconv>
#include <string_view>

namespace tvp::account
{

namespace
{
    struct Reader
    {
        std::string_view text;
        std::size_t at = 0;
        bool leadingZero = false;

        // A run of digits as a 64-bit number; false for no digit or one beyond 64 bits.
        bool number (std::int64_t& value)
        {
            const auto start = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            if (at == start)
                return false;
            // "0" alone is fine, but "01" marks a leading zero; parsing still succeeds, and only
            // isCanonicalVersion refuses it.
            leadingZero = leadingZero || (text[start] == '0' && at - start > 1);
            const auto [end, error] = std::from_chars (text.data() + start, text.data() + at, value);
            // from_chars reports a value beyond 64 bits as an error, so such a version is invalid.
            return error == std::errc() && end == text.data() + at;
        }

        bool literal (std::string_view word)
        {
            if (text.substr (at, word.size()) != word)
                return false;
            at += word.size();
            return true;
        }
    };

    // The five fields, or {-1}; `leadingZero` tells whether any number had one.
    std::vector<std::int64_t> readVersion (const std::string& version, bool& leadingZero)
    {
        const std::vector<std::int64_t> invalid { -1 };
        // Very long input is refused before any parsing.
        if (version.size() > maxVersionLength)
            return invalid;

        Reader r { version };
        std::vector<std::int64_t> fields (5, 0);
        if (! r.number (fields[0]) || ! r.literal (".") || ! r.number (fields[1]) || ! r.literal (".")
            || ! r.number (fields[2]))
            return invalid;

        // For example, "1.2.3" gives {1,2,3,3,0} and "1.2.3-rc.1" gives {1,2,3,2,1}, so the
        // release compares greater.
        fields[3] = 3;
        if (r.at < version.size())
        {
            if (! r.literal ("-"))
                return invalid;
            if (r.literal ("alpha"))     fields[3] = 0;
            else if (r.literal ("beta")) fields[3] = 1;
            else if (r.literal ("rc"))   fields[3] = 2;
            else                         return invalid;
            // A suffix needs its number and must end the text, so "1.2.3-beta" and "1.2.3-beta.1x"
            // are invalid.
            if (! r.literal (".") || ! r.number (fields[4]) || r.at != version.size())
                return invalid;
        }
        leadingZero = r.leadingZero;
        return fields;
    }
}

std::vector<std::int64_t> parseVersion (const std::string& version)
{
    bool leadingZero = false;
    return readVersion (version, leadingZero);
}

bool isCanonicalVersion (const std::string& version)
{
    bool leadingZero = false;
    return readVersion (version, leadingZero).size() == 5 && ! leadingZero;
}

int compareVersions (const std::string& a, const std::string& b)
{
    const auto x = parseVersion (a);
    const auto y = parseVersion (b);
    // Two invalid versions compare equal, both being {-1}.
    if (x < y) return -1;   // lexicographic; a prefix orders first
    if (y < x) return 1;
    return 0;
}

} // namespace tvp::account
