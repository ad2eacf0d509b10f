/*
 * Picks the first input of a device type's list that captures real sound and, when none plays,
 * builds the German explanation for the log and dashboard. chooseFirstMicrophone records each
 * skipped input with its reason in passedOver. explainNoMicrophone uses that list only in its last
 * case, so it must get the choice made from the same inputs list.
 */
#include "app/MicrophoneChoice.h"

#include "engine/audio/AudioEngine.h"

namespace tvp
{

namespace
{
    juce::String quoted (const juce::String& name)
    {
        // German quotation marks; the literals are taken as UTF-8 bytes by fromUTF8.
        return juce::String::fromUTF8 ("„") + name + juce::String::fromUTF8 ("“");
    }
}

bool isMirroredOutputName (const juce::String& name)
{
    // Beyond the two named checks, any name containing "CABLE Output" or "VB-Audio", case ignored,
    // counts as mirrored.
    return isSinkMonitorName (name) || isVirtualCableName (name) || name.containsIgnoreCase ("CABLE Output")
           || name.containsIgnoreCase ("VB-Audio");
}

MicrophoneChoice chooseFirstMicrophone (const juce::String& deviceType, const juce::StringArray& inputs,
                                        const juce::StringArray& outputs, const juce::StringArray& captureClients)
{
    const bool jack = deviceType == "JACK";
    MicrophoneChoice choice;
    for (const auto& name : inputs)
    {
        const char* why = nullptr;
        // Tested before the wider mirrored check, which also matches monitors, so a monitor gets
        // its own reason.
        if (isSinkMonitorName (name))
            why = "Monitor eines Ausgangs";
        else if (isMirroredOutputName (name))
            why = "virtuelles Kabel";
        else if (jack && outputs.contains (name) && name != "system" && ! captureClients.contains (name))
            why = "Ausgang oder Programm, nimmt nichts von außen auf";
        if (why == nullptr)
        {
            // Inputs after the chosen one get no entry in passedOver.
            choice.name = name;
            break;
        }
        choice.passedOver.add (quoted (name) + " (" + juce::String::fromUTF8 (why) + ")");
    }
    return choice;
}

juce::String explainNoMicrophone (const juce::String& deviceType, const juce::String& wanted,
                                  const juce::String& openError, const juce::StringArray& inputs,
                                  const MicrophoneChoice& choice)
{
    const auto type = deviceType.isNotEmpty() ? deviceType : juce::String::fromUTF8 ("kein Gerätetyp");
    const auto listed = inputs.isEmpty() ? juce::String::fromUTF8 ("keine Eingänge")
                                         : juce::String::fromUTF8 ("nur ") + inputs.joinIntoString (", ");
    // Cases in order: stored microphone not listed; listed but failed to open (empty text with no
    // open error); nothing listed; a microphone chosen (empty text); else every input was passed
    // over.
    if (wanted.isNotEmpty() && ! inputs.contains (wanted))
        return quoted (wanted) + juce::String::fromUTF8 (" fehlt – ") + type + " listet " + listed + ".";
    if (wanted.isNotEmpty())
        return openError.isEmpty() ? juce::String()
                                   : quoted (wanted) + " (" + type + juce::String::fromUTF8 (") lässt sich nicht öffnen: ")
                                         + openError;
    if (inputs.isEmpty())
        return type + juce::String::fromUTF8 (" listet keine Eingänge.");
    if (choice.name.isNotEmpty())
        return {};
    // E.g. one skipped input gives "JACK: kein Mikrofon unter 1 Eingang – „x“ (virtuelles Kabel)."
    return type + juce::String::fromUTF8 (": kein Mikrofon unter ") + juce::String (inputs.size())
           + juce::String::fromUTF8 (inputs.size() == 1 ? " Eingang – " : " Eingängen – ")
           + choice.passedOver.joinIntoString (", ") + ".";
}

} // namespace tvp
