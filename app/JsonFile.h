#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace tvp
{

// JSON text as the program writes it: UTF-8 without \u escapes for non-ASCII
// characters, at most 15 decimal places, line ends CR LF.

// One line, for values kept in the settings store.
juce::String toJsonLine (const juce::var& value);

// Indented, one member per line: preset and backup files.
juce::String toJsonDocument (const juce::var& value);

// Writes `jsonText` as `target` through saveFileWhole (a failure leaves the old file
// and is logged). Line feeds not preceded by a carriage return become CR LF. German
// reason, empty on success.
juce::String saveJsonFile (const juce::String& jsonText, const juce::File& target);

// The same; whether the target now holds the text.
bool writeJsonFile (const juce::String& jsonText, const juce::File& target);

// The framework's parser recurses once per nesting level: text from outside (share
// codes, backups, settings, cloud items, server answers) is parsed only when no array
// or object lies deeper than this.
inline constexpr int maxJsonNesting = 64;

// Nor is a text larger than this parsed: the largest JSON we read is a backup.
inline constexpr juce::int64 maxJsonTextBytes = juce::int64 (64) << 20;

// The framework's reader adds an exponent's digits up in an int: this many (leading
// zeros not counted) reach past any double and leave room for the digits it drops
// from a long number.
inline constexpr int maxJsonExponentDigits = 6;

// Whether decimal digits (no sign) name a whole number that fits a signed 64-bit integer.
bool wholeNumberDigitsFit (std::string_view digits);

// Whether the framework's reader reads every number of the text (outside strings)
// without overflowing: it gathers the integer part in a 64-bit integer, also of a
// number with a fraction, and would wrap (2^64 + 512 reads as 512); it adds an
// exponent's digits up in an int. So refused: an integer part beyond 64 bits, an
// exponent of more than six digits, and a minus that does not lead a digit.
bool jsonNumbersFit (const juce::String& text);

// The one reader for JSON text from outside the running program: JSON::parse of the
// text, or a void var when it is larger than `maxBytes` (UTF-8), nests deeper than
// `maxDepth`, has a number the framework would overflow on (see jsonNumbersFit) or
// does not parse.
juce::var parseJsonWithin (const juce::String& text, int maxDepth = maxJsonNesting,
                           juce::int64 maxBytes = maxJsonTextBytes);

} // namespace tvp
