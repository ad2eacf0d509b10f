#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tvp
{

// Settings key of a microphone's profile: "profile_" and the unsigned 64-bit
// String::hashCode64 of the device name in lower-case hex without leading zeros.
// Names that differ only in case get different keys.
juce::String profileKey (const juce::String& deviceName);

// The noise profile as stored in a profile: the bins joined by "," without blanks,
// each the shortest decimal text that reads back as the same float (point as
// decimal separator whatever the locale); empty text for no profile.
juce::String formatNoiseProfile (const std::vector<float>& bins);

// Reads a stored noise profile text; the one rule for checking and reading it. True
// with the bins for the empty text (no profile) and for a text the engine can take: a
// bin count of N/2 + 1 for a power-of-two FFT size N of 256 to 2048, each piece a plain
// decimal number (no hexadecimal, no blanks) from 0 to N², an optional "," at the end.
// False, with no bins, for anything else.
bool readNoiseProfile (const juce::String& text, std::vector<float>& bins);

// The bins of a stored noise profile, none when readNoiseProfile refuses the text.
std::vector<float> parseNoiseProfile (const juce::String& text);

// Whether a microphone profile object (from a backup, the cloud or the settings) may be
// applied: "params" absent or an object, "noiseFloor" absent or a finite number from
// -1000 to 1000 (dB), "noiseRate" absent or a finite number from 0 to 10^6 (Hz),
// "noiseProfile" absent or a text readNoiseProfile takes.
bool isValidMicProfile (const juce::var& profile);

} // namespace tvp
