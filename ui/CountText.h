#pragma once

#include <juce_core/juce_core.h>

namespace tvp::ui
{

// A count with its noun in the right number: "1 Pufferunterlauf", "0 Pufferunterläufe",
// "3 Pufferunterläufe". The nouns are UTF-8.
juce::String countText (juce::int64 count, const char* singular, const char* plural);

} // namespace tvp::ui
