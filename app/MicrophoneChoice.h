#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// An input that only mirrors an output: the virtual cable's capture side ("CABLE
// Output"), a sink's monitor ("Monitor of …", "….monitor"), or the cable's playback
// side listed as an input (JACK under PipeWire shows every sink's monitor that way).
bool isMirroredOutputName (const juce::String& inputName);

// The microphone a first start takes from a device type's lists, and why each input
// before it was passed over ("„name“ (reason)").
struct MicrophoneChoice
{
    juce::String name;             // empty when no input qualifies
    juce::StringArray passedOver;
};

// The first input that mirrors no output. Under JACK a name that is an output too is a
// sink seen through its monitor or a program, unless it captures from outside: a real
// JACK server's "system", or one of `captureClients` (the clients with physical capture
// ports; under PipeWire's JACK every source, which lists input ports of its own too).
MicrophoneChoice chooseFirstMicrophone (const juce::String& deviceType, const juce::StringArray& inputs,
                                        const juce::StringArray& outputs,
                                        const juce::StringArray& captureClients = {});

// Why no microphone plays, for the log and the dashboard: the device type, what it
// lists and why each was passed over (`wanted`: the stored microphone, if any;
// `openError`: why it did not open).
juce::String explainNoMicrophone (const juce::String& deviceType, const juce::String& wanted,
                                  const juce::String& openError, const juce::StringArray& inputs,
                                  const MicrophoneChoice& choice);

} // namespace tvp
