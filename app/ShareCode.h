#pragma once

#include "app/PresetFiles.h"

#include <juce_core/juce_core.h>

namespace tvp
{

// A preset as one line of text to paste anywhere: "TVP1-" and the Base64 of a zlib
// stream of single-line JSON {"n": name, "d": description, "p": {key: value}}, where
// "p" holds only the parameters (outside input and macros) that differ from the
// defaults, rounded to three decimals.
juce::String makeShareCode (const Preset& preset);

// Reads a code out of pasted text (white space anywhere is ignored) and stores it as a
// new user preset file; never replaces one. On success returns an empty text and sets
// `outName` to the name the preset was stored under; otherwise a German error text.
juce::String importShareCode (const juce::String& text, juce::String& outName);

// Limits on what a code may unpack to: a preset is a few kilobytes.
inline constexpr size_t maxShareCodeJsonBytes = 1 << 20;
inline constexpr int maxShareCodeBodyChars = 4 << 20;

// round (value * 1000) / 1000, halves away from zero, taken on the value's shortest
// decimal text (as float when it is one), so 0.1235f counts as the half it shows.
double roundToThousandths (double value);

} // namespace tvp
