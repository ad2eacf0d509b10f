#include "online/Version.h"

#include <charconv>

namespace tvp::account
{

const std::regex& versionPattern()
{
    static const std::regex pattern (R"(^(\d+)\.(\d+)\.(\d+)(?:-(alpha|beta|rc)\.(\d+))?$)",
                                     std::regex::ECMAScript);
    return pattern;
}

std::vector<std::int64_t> parseVersion (const std::string& version)
{
    std::smatch match;
    if (! std::regex_match (version, match, versionPattern()))
        return { -1 };

    std::vector<std::int64_t> fields;
    for (const int group : { 1, 2, 3 })
    {
        const auto text = match.str (static_cast<std::size_t> (group));
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return { -1 };   // beyond 64 bits: as unreadable as any other bad text
        fields.push_back (value);
    }

    if (! match[4].matched)
    {
        fields.push_back (3);
        fields.push_back (0);
        return fields;
    }

    const auto kind = match.str (4);
    fields.push_back (kind == "alpha" ? 0 : kind == "beta" ? 1 : 2);
    const auto text = match.str (5);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return { -1 };
    fields.push_back (number);
    return fields;
}

int compareVersions (const std::string& a, const std::string& b)
{
    const auto x = parseVersion (a);
    const auto y = parseVersion (b);
    if (x < y) return -1;   // lexicographic; a prefix orders first
    if (y < x) return 1;
    return 0;
}

} // namespace tvp::account
