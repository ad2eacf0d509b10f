#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvp::account
{

// major.minor.patch with an optional "-alpha.N", "-beta.N" or "-rc.N", each number a
// run of ASCII digits. Longer texts are no version (the longest real one is far
// shorter), and the text is read in one pass, so no text makes the reader recurse.
inline constexpr std::size_t maxVersionLength = 100;

// {major, minor, patch, kind, number}: kind 0 alpha, 1 beta, 2 rc, 3 release (number 0).
// {-1} when the text is no version, is longer than maxVersionLength or a number does
// not fit in 64 bits. Leading zeros are read as in any number ("01.0.1" is 1.0.1).
std::vector<std::int64_t> parseVersion (const std::string& version);

// Whether the text is a version written the one way a publisher writes it: no
// number with a leading zero ("1.0.1", not "01.0.1" or "1.0.01").
bool isCanonicalVersion (const std::string& version);

// -1, 0 or 1 as a orders before, equal to or after b. Pre-releases come before their
// release; every unreadable text before every valid version.
int compareVersions (const std::string& a, const std::string& b);

} // namespace tvp::account
