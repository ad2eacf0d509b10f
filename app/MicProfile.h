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

// The reverse: empty pieces (a trailing ",") add no bin; a piece that is not a finite
// number in float range reads as 0.
std::vector<float> parseNoiseProfile (const juce::String& text);

} // namespace tvp
