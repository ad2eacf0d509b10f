#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvp
{

// Length of the well-formed UTF-8 sequence at `i` of `bytes` (1 to 4) and its code point;
// 0 when the bytes there are not one: a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or anything past U+10FFFF.
int utf8SequenceAt (const unsigned char* bytes, std::size_t size, std::size_t i, std::uint32_t& codePoint);

// The bytes as valid UTF-8: every byte that starts no well-formed sequence becomes
// U+FFFD, the same for the same bytes on every run.
std::string validUtf8 (std::string_view bytes);

} // namespace tvp
