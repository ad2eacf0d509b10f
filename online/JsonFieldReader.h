#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tvp::account
{

// Reads single members of a compact JSON object text without building a document, so a
// signed text is checked exactly as it was signed. Only direct members of the outermost
// object count; no white space is skipped between a key, its colon and its value.
// The text must be strict JSON throughout, so that this reader and any other JSON
// parser read the same fields: anything else (a duplicate key, a broken number or
// escape, bytes that are not UTF-8) is no JSON object, and no key is found in it.
// Every function takes time linear in the text's length.

inline constexpr std::size_t jsonKeyNotFound = std::string::npos;

// Objects and arrays nest no deeper than this in a text the reader accepts.
inline constexpr int maxJsonFieldNesting = 64;

// Whether the text is one JSON object (RFC 8259, white space around it allowed) in
// well-formed UTF-8, nested no deeper than maxJsonFieldNesting, and no object in it
// holds a key twice.
bool isStrictJsonObject (const std::string& json);

// Index just after the colon of the top-level `"key":` (the colon right after the key's
// closing quote), or jsonKeyNotFound; also when the text is no strict JSON object.
std::size_t findJsonKey (const std::string& json, const std::string& key);

// The string value starting at `position` (which must be its opening quote), with the
// escapes resolved; `position` then stands just past the closing quote. No value for
// anything else, an unterminated string, a raw control character, an escape JSON does
// not know, a "\u" without four hexadecimal digits or a lone surrogate.
std::optional<std::string> readJsonString (const std::string& json, std::size_t& position);

// The integer right after `"key":` (a JSON number without fraction or exponent). No
// value when the key is missing, the value is no integer, or it lies outside the
// 64-bit range.
std::optional<std::int64_t> readJsonInteger (const std::string& json, const std::string& key);

} // namespace tvp::account
