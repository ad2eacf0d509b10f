/*
 * Switches the system default capture device to the virtual cable and back through defaultSource,
 * keeping the previous real device in the settings store. makeVirtualMicDefault saves the current
 * default's id and name unless it looks virtual, then selects the cable by its search names.
 * restorePreviousDefaultMic sets the saved id again and forgets it only on success. Each returns
 * the source's error text, empty on success.
 */
#include "app/AppState.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto noPreviousMic = juce::String::fromUTF8 ("Es wurde kein früheres Standardmikrofon gespeichert.");
    }

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    bool isVirtualMicName (const juce::String& name)
    {
        // Case-insensitive substring match, so any device name containing one of these words
        // counts as virtual.
        for (const auto* word : { "CABLE Output", "VB-Audio", "Tamsovox" })
            if (name.containsIgnoreCase (word))
                return true;
        return false;
    }
}

juce::String AppState::defaultMicName()
{
    return fromUtf8 (defaultSource->defaultCaptureDeviceName());
}

juce::String AppState::makeVirtualMicDefault()
{
    // Id and name from one reading, so they belong together.
    CaptureSource current;
    const bool readable = defaultSource->readDefaultCaptureDevice (current).empty() && ! current.id.empty();

    // Already the cable: keep the real microphone remembered by an earlier press. An
    // unreadable default must not overwrite it either.
    if (readable && ! isVirtualMicName (fromUtf8 (current.friendlyName)))
    {
        userSettings().setValue (settingsKeys::prevDefaultMicId, fromUtf8 (current.id));
        userSettings().setValue (settingsKeys::prevDefaultMicName, fromUtf8 (current.friendlyName));
    }

    return fromUtf8 (defaultSource->setDefaultCaptureDeviceByName (virtualMicSearchNames()));
}

juce::String AppState::restorePreviousDefaultMic()
{
    const auto id = userSettings().getValue (settingsKeys::prevDefaultMicId, {});
    if (id.isEmpty())
        return texts::noPreviousMic;

    const auto error = fromUtf8 (defaultSource->setDefaultCaptureDevice (id.toStdString()));
    if (error.isEmpty())
        userSettings().removeValue (settingsKeys::prevDefaultMicId);
    return error;
}

} // namespace tvp
