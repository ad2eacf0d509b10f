#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tvp::account
{

// Reads single members of a compact JSON object text without building a document, so a
// signed text is checked exactly as it was signed. Only direct members of the outermost
// object count; no white space is skipped anywhere.

inline constexpr std::size_t jsonKeyNotFound = std::string::npos;

// Index just after the colon of the first top-level `"key":`, or jsonKeyNotFound.
std::size_t findJsonKey (const std::string& json, const std::string& key);

// The string value starting at `position` (which must be its opening quote), with the
// escapes resolved; `position` then stands just past the closing quote. No value for
// anything else, an unterminated string or a broken "\u" escape.
std::optional<std::string> readJsonString (const std::string& json, std::size_t& position);

// The integer right after `"key":` (an optional "-" and a run of digits). No value when
// the key is missing, no digit follows, or the number lies outside the 64-bit range.
std::optional<std::int64_t> readJsonInteger (const std::string& json, const std::string& key);

} // namespace tvp::account
