#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvp::account
{

// Decodes Base64 (standard alphabet, or with `urlSafe` the "-" and "_" one). "=", space,
// CR and LF are skipped wherever they stand; any other byte outside the alphabet fails
// the whole decoding. Bits left over at the end are dropped. Empty on failure (and for
// empty input): callers check the length they expect.
std::vector<std::uint8_t> decodeBase64 (const std::string& text, bool urlSafe);

} // namespace tvp::account
