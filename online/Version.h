#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace tvp::account
{

// major.minor.patch with an optional "-alpha.N", "-beta.N" or "-rc.N".
const std::regex& versionPattern();

// {major, minor, patch, kind, number}: kind 0 alpha, 1 beta, 2 rc, 3 release (number 0).
// {-1} when the text does not match or a number does not fit in 64 bits.
std::vector<std::int64_t> parseVersion (const std::string& version);

// -1, 0 or 1 as a orders before, equal to or after b. Pre-releases come before their
// release; every unreadable text before every valid version.
int compareVersions (const std::string& a, const std::string& b);

} // namespace tvp::account
