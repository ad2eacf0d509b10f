#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// A device type that can tell which of its outputs reach one of its inputs: a sink
// whose monitor is that microphone, or is carried into it. Sound played there comes
// back through the microphone, so playback never goes there by itself.
class OutputsFeedingInput
{
public:
    virtual ~OutputsFeedingInput() = default;
    // Output names as the type lists them, as of its last scan.
    virtual juce::StringArray outputsFeeding (const juce::String& inputName) const = 0;
};

} // namespace tvp
