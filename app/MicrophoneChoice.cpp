#include "app/MicrophoneChoice.h"

#include "engine/audio/AudioEngine.h"

namespace tvp
{

bool isMirroredOutputName (const juce::String& name)
{
    return isSinkMonitorName (name) || isVirtualCableName (name) || name.containsIgnoreCase ("CABLE Output")
           || name.containsIgnoreCase ("VB-Audio");
}

juce::String chooseFirstMicrophone (const juce::String& deviceType, const juce::StringArray& inputs,
                                    const juce::StringArray& outputs)
{
    // Under JACK a client with ports both ways is a sink seen through its monitor
    // (PipeWire's JACK) or a program; only the hardware's "system" is a microphone.
    const bool jack = deviceType == "JACK";
    for (const auto& name : inputs)
        if (! isMirroredOutputName (name) && ! (jack && outputs.contains (name) && name != "system"))
            return name;
    return {};
}

} // namespace tvp
