#include "ui/CountText.h"

namespace tvp::ui
{

juce::String countText (juce::int64 count, const char* singular, const char* plural)
{
    // German, like English, takes the singular for exactly one and the plural for
    // everything else, zero included.
    return juce::String (count) + " " + juce::String::fromUTF8 (count == 1 ? singular : plural);
}

} // namespace tvp::ui
