#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// JSON text as the program writes it: UTF-8 without \u escapes for non-ASCII
// characters, at most 15 decimal places, line ends CR LF.

// One line, for values kept in the settings store.
juce::String toJsonLine (const juce::var& value);

// Indented, one member per line: preset and backup files.
juce::String toJsonDocument (const juce::var& value);

// Writes `jsonText` to a hidden temporary file beside `target` and moves it over the
// target only when every byte reached the disk, so a failed write leaves the old file
// as it was. Line feeds not preceded by a carriage return become CR LF. Returns
// whether the target now holds the text; the temporary file never stays behind.
bool writeJsonFile (const juce::String& jsonText, const juce::File& target);

// The framework's parser recurses once per nesting level: text from outside (share
// codes, backups, settings, cloud items, server answers) is parsed only when no array
// or object lies deeper than this.
inline constexpr int maxJsonNesting = 64;

// Nor is a text larger than this parsed: the largest JSON we read is a backup.
inline constexpr juce::int64 maxJsonTextBytes = juce::int64 (64) << 20;

// Whether no array or object in the text lies deeper than `maxDepth` levels
// (brackets inside strings do not count).
bool jsonNestingWithin (const juce::String& text, int maxDepth);

// The one reader for JSON text from outside the running program: JSON::parse of the
// text, or a void var when it is larger than `maxBytes` (UTF-8), nests deeper than
// `maxDepth` or does not parse.
juce::var parseJsonWithin (const juce::String& text, int maxDepth = maxJsonNesting,
                           juce::int64 maxBytes = maxJsonTextBytes);

} // namespace tvp
