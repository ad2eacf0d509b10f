#include "online/CloudItems.h"

#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/UserText.h"
#include "online/Sha256.h"

#include <cmath>
#include <map>
#include <set>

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

juce::String writeTextFileCrlf (const juce::File& target, const juce::String& text)
{
    return saveJsonFile (text, target);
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

    constexpr int maxItemNameLength = 120;

    juce::String numbered (const juce::String& name, int number)
    {
        const auto suffix = " (" + juce::String (number) + ")";
        return name.substring (0, maxItemNameLength - suffix.length()).trimEnd() + suffix;
    }

    // Whether `itemName` is `name` or one of its numbered forms.
    bool isItemNameOf (const juce::String& itemName, const juce::String& name)
    {
        if (itemName == name)
            return true;
        if (! itemName.endsWithChar (')'))
            return false;
        const auto number = itemName.fromLastOccurrenceOf (" (", false, false).dropLastCharacters (1);
        return number.isNotEmpty() && number.containsOnly ("0123456789") && number.length() < 6
            && number.getIntValue() >= 2 && numbered (name, number.getIntValue()) == itemName;
    }
}

std::vector<juce::String> presetItemNames (const std::vector<PresetIdentity>& presets, const juce::var& state)
{
    const juce::String prefix ("preset/");
    std::vector<juce::String> names (presets.size());
    std::set<juce::String> taken, recorded;
    std::map<juce::String, std::pair<juce::String, juce::String>> syncedAs;   // file name -> item name, hash

    if (const auto* members = state.getDynamicObject(); members != nullptr && ! state.isArray())
        for (const auto& member : members->getProperties())
        {
            const auto key = member.name.toString();
            const auto item = key.substring (prefix.length());
            // (a name the cloud would not take was never synced: the file was changed outside)
            if (! key.startsWith (prefix) || item.isEmpty() || sanitizeItemName (item) != item)
                continue;
            recorded.insert (item);
            const auto file = member.value.getProperty ("f", {}).toString();
            if (file.isNotEmpty())
                syncedAs.emplace (file, std::make_pair (item, member.value.getProperty ("h", {}).toString()));
        }

    const auto claim = [&] (size_t i, const juce::String& name)
    {
        names[i] = name;
        taken.insert (name);
    };

    // What each file was synced as before: while it holds what was synced, or a name
    // that item fits (a file that a new preset of another name took over is new).
    for (size_t i = 0; i < presets.size(); ++i)
        if (const auto found = syncedAs.find (presets[i].fileName); found != syncedAs.end())
        {
            const auto& [item, hash] = found->second;
            if ((hash == presets[i].hash || isItemNameOf (item, presets[i].name)) && taken.count (item) == 0)
                claim (i, item);
        }

    // A state written before files were recorded: the item goes to the preset that still
    // holds what was synced.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        if (names[i].isEmpty() && taken.count (p.name) == 0 && syncedAs.count (p.fileName) == 0)
        {
            const auto s = state.getProperty (prefix + p.name, {});
            if (s.getProperty ("f", {}).toString().isEmpty() && s.getProperty ("h", {}).toString() == p.hash)
                claim (i, p.name);
        }
    }

    // Then each name to the first preset that carries it.
    for (size_t i = 0; i < presets.size(); ++i)
        if (names[i].isEmpty() && taken.count (presets[i].name) == 0)
            claim (i, presets[i].name);

    // The rest are numbered, past anything the state still knows of.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (names[i].isNotEmpty())
            continue;
        for (int number = 2;; ++number)
        {
            const auto candidate = numbered (presets[i].name, number);
            if (taken.count (candidate) == 0 && recorded.count (candidate) == 0)
            {
                claim (i, candidate);
                break;
            }
        }
    }
    return names;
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
