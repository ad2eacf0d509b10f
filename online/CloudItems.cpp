#include "online/CloudItems.h"

#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/UserText.h"
#include "online/Sha256.h"

#include <cmath>

namespace tvp::account
{

juce::String sanitizeItemName (const juce::String& name)
{
    // Cut, then trim, so that the result is its own sanitised name.
    return cleanName (name.replaceCharacter ('/', '-').replaceCharacter ('\\', '-'), 120);
}

juce::String hashJsonText (const juce::var& data)
{
    const auto text = toJsonLine (data);
    return juce::String (sha256Hex (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool writeTextFileCrlf (const juce::File& target, const juce::String& text)
{
    return writeJsonFile (text, target);
}

namespace
{
    bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

    bool numberWithin (const juce::var& v, double low, double high)
    {
        if (! isNumber (v))
            return false;
        const auto x = static_cast<double> (v);
        return std::isfinite (x) && x >= low && x <= high;
    }

    // A member that is absent (the default is taken) or passes the test.
    template <typename Test>
    bool absentOr (const juce::var& object, const char* member, Test&& test)
    {
        auto* o = object.getDynamicObject();
        return ! o->hasProperty (member) || test (o->getProperty (member));
    }

    bool isWholeNumberWithin (const juce::var& v, int low, int high)
    {
        return numberWithin (v, low, high) && std::floor (static_cast<double> (v)) == static_cast<double> (v);
    }

    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }
}

bool isValidNoiseProfileText (const juce::String& text)
{
    std::vector<float> bins;
    return readNoiseProfile (text, bins);
}

bool isValidCloudItem (const juce::String& kind, const juce::String& name, const juce::var& data)
{
    if (! isObject (data) || name.isEmpty() || sanitizeItemName (name) != name)
        return false;

    if (kind == "preset")
    {
        return data.getProperty ("format", {}).toString() == "TamsovoxPro-Preset"
            && isObject (data.getProperty ("params", {}))
            && absentOr (data, "name", [] (const juce::var& v) { return v.isString() && sanitizeItemName (v.toString()).isNotEmpty(); });
    }
    if (kind == "profile")
    {
        // A profile belongs to the microphone it names: stored under another name it
        // would come back on every run.
        return sanitizeItemName (data.getProperty ("mic", {}).toString()) == name && isValidMicProfile (data);
    }
    if (kind == "app_rules")
    {
        if (name != "main")
            return false;
        const auto rules = data.getProperty ("rules", juce::var (juce::Array<juce::var>()));
        if (! rules.isArray())
            return false;
        for (const auto& rule : *rules.getArray())
            if (! isObject (rule))
                return false;
        return absentOr (data, "autoSwitch", [] (const juce::var& v) { return v.isBool(); });
    }
    if (kind == "settings")
    {
        return name == "main"
            && absentOr (data, "uiMode", [] (const juce::var& v) { return isWholeNumberWithin (v, 0, 2); })
            && absentOr (data, "monitorVolume", [] (const juce::var& v) { return numberWithin (v, 0.0, 1.0); })
            && absentOr (data, "monitorProcessed", [] (const juce::var& v) { return v.isBool(); })
            && absentOr (data, "closeToTray", [] (const juce::var& v) { return v.isBool(); });
    }
    return false;
}

} // namespace tvp::account
