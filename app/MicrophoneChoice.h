#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// An input that only mirrors an output: the virtual cable's capture side ("CABLE
// Output"), a sink's monitor ("Monitor of …", "….monitor"), or the cable's playback
// side listed as an input (JACK under PipeWire shows every sink's monitor that way).
bool isMirroredOutputName (const juce::String& inputName);

// The microphone a first start takes from a device type's lists: the first input that
// mirrors no output. Under JACK a name that is an output too is left out (under
// PipeWire's JACK every sink is listed as an input through its monitor), except a real
// JACK server's "system". Empty when no input qualifies.
juce::String chooseFirstMicrophone (const juce::String& deviceType, const juce::StringArray& inputs,
                                    const juce::StringArray& outputs);

} // namespace tvp
