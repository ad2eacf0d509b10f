/*
 * Writes and reads a JSON backup of the settings store and the user presets. createBackup copies
 * every non-empty settings key and the content of each readable user preset file into one object
 * tagged with the backup format and version 1, then writes it. restoreBackup reads a size-capped
 * UTF-8 file and checks the format tag. It passes each setting through isRestorableSettingKey and
 * isRestorableSettingValue and writes each preset that takeInPreset accepts. It then saves the
 * store and hands a restored state and the current input's microphone profile to the running
 * model. Both return an empty string on success, otherwise German text for the user.
 */
#include "app/Backup.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/BoundedFile.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/SettingsKeys.h"
#include "app/UserText.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto backupFailed = juce::String::fromUTF8 ("Sicherung fehlgeschlagen.");
        const auto presetsUnreadable = juce::String::fromUTF8 ("Gesichert, aber diese Presets konnten nicht gelesen werden: ");
        const auto invalidBackup = juce::String::fromUTF8 ("Keine gültige Sicherungsdatei.");
        const auto entry = juce::String::fromUTF8 ("Eintrag ");   // + its number in the list
        const auto defaultPresetName = juce::String::fromUTF8 ("Preset");
        const auto settingsAndPresetsNotSaved = juce::String::fromUTF8 (
            "Wiederhergestellt, aber die Einstellungen und diese Presets konnten nicht gespeichert werden: ");
        const auto settingsNotSaved = juce::String::fromUTF8 (
            "Wiederhergestellt, aber die Einstellungen konnten nicht gespeichert werden.");
        const auto presetsNotSaved = juce::String::fromUTF8 (
            "Wiederhergestellt, aber diese Presets konnten nicht gespeichert werden: ");
        const auto restartHint = juce::String::fromUTF8 (". Bitte Tamsovox Pro neu starten.");
        const auto settingsRefused = juce::String::fromUTF8 (
            "Wiederhergestellt, aber diese Einstellungen waren ungültig und wurden übersprungen: ");
        const auto alsoSettingsRefused = juce::String::fromUTF8 (
            "Diese Einstellungen waren ungültig und wurden übersprungen: ");
    }

    // restoreBackup compares this tag exactly: a missing or different "format" makes the file
    // invalid. The "version" member is written but not checked.
    const juce::String backupFormat { "TamsovoxPro-Backup" };

    // A member as text; an object or array has none (the framework would give its
    // address).
    bool hasTextForm (const juce::var& value)
    {
        // Strings, numbers and booleans pass. An object or array member is refused by restore
        // rather than stored as its converted text.
        return ! value.isObject() && ! value.isArray();
    }
}

bool isRestorableSettingKey (const juce::String& key)
{
    // Registered names are decided first, by their own flag, so only unregistered names reach the
    // profile test below.
    for (const auto& entry : settingsKeys::registered)
        if (key == entry.name)
            return entry.restorable;

    // the prefix and the hash of a device name in lower-case hex
    if (! key.startsWith (settingsKeys::profilePrefix))
        return false;
    const auto hash = key.substring (juce::String (settingsKeys::profilePrefix).length());
    // For example, the prefix plus "3fa9" passes, while the prefix plus "3FA9", plus 17 hex
    // digits, or the prefix alone fails.
    return hash.isNotEmpty() && hash.length() <= 16 && hash.containsOnly ("0123456789abcdef");
}

namespace
{
    // The whole text as one finite decimal number (no blanks, no hexadecimal).
    std::optional<double> decimalNumber (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        double value = 0.0;
        // With the general format both fixed and exponent forms parse, so "1e3" gives 1000.
        // Leading blanks, a "+" sign and "0x" are rejected. "5 " fails because parsing stops
        // before the end.
        const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value, std::chars_format::general);
        // "inf" and "nan" parse but are turned away by the finiteness test.
        if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    bool numberWithin (const juce::String& text, double low, double high)
    {
        const auto value = decimalNumber (text);
        return value && *value >= low && *value <= high;
    }

    bool wholeNumberWithin (const juce::String& text, double low, double high)
    {
        const auto value = decimalNumber (text);
        // Whole-number checks accept "2.0" for uiMode but refuse "2.5".
        return value && *value >= low && *value <= high && std::floor (*value) == *value;
    }

    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }

    bool isSwitchKey (const juce::String& key)
    {
        for (const auto* name : { settingsKeys::monitorProcessed, settingsKeys::cableRouting, settingsKeys::closeToTray,
                                  settingsKeys::trayHintShown, settingsKeys::appAutoSwitch })
            if (key == name)
                return true;
        return false;
    }
}

bool isRestorableSettingValue (const juce::String& key, const juce::String& value)
{
    if (key == settingsKeys::state)
    {
        // Parsed with the guarded reader. For example, {"params":{}} and {} pass, while
        // {"params":3} or a bare array fails.
        const auto state = parseJsonWithin (value);
        return isObject (state) && (! state.hasProperty ("params") || isObject (state["params"]));
    }
    if (key.startsWith (settingsKeys::profilePrefix))
    {
        const auto profile = parseJsonWithin (value);
        // The profile's own "mic" must hash back to this key, so a profile stored in the backup
        // under another device's key is refused.
        return isValidMicProfile (profile) && profile["mic"].isString()
            && profileKey (profile["mic"].toString()) == key;
    }
    if (key == settingsKeys::appRules)
    {
        const auto rules = parseJsonWithin (value);
        if (! rules.isArray())
            return false;
        for (const auto& rule : *rules.getArray())
            if (! isObject (rule))
                return false;
        return true;
    }
    if (key == settingsKeys::uiMode)        return wholeNumberWithin (value, 0, 2);
    if (key == settingsKeys::monitorVolume) return numberWithin (value, 0.0, 1.0);
    if (key == settingsKeys::sampleRate)    return numberWithin (value, 8000.0, 384000.0);
    if (key == settingsKeys::bufferSize)    return wholeNumberWithin (value, 16, 8192);
    // Every whole number up to 9e15 is below 2^53, so a double holds it exactly.
    if (key == settingsKeys::cloudLastSync) return wholeNumberWithin (value, 0, 9.0e15);
    // Compared case-insensitively for the words: "TRUE" passes, "yes" or "2" fails.
    if (isSwitchKey (key))
        return value == "0" || value == "1" || value.equalsIgnoreCase ("true") || value.equalsIgnoreCase ("false");
    // Any other restorable key takes its text only if withoutUnsafeCharacters would leave it
    // unchanged.
    return withoutUnsafeCharacters (value) == value;
}

juce::Array<juce::var> readBackupPresets (const juce::Array<Preset>& presets, juce::StringArray& unreadable)
{
    juce::Array<juce::var> contents;
    for (const auto& preset : presets)
    {
        // Factory presets are not user files and are never backed up.
        if (preset.isFactory)
            continue;

        const juce::File file (preset.file);
        auto json = readPresetFileJson (file);
        // Anything but a JSON object counts as unreadable. The file name stands in when the preset
        // has no name.
        if (json.getDynamicObject() == nullptr || json.isArray())
            unreadable.add (preset.name.isNotEmpty() ? preset.name : file.getFileName());
        else
            contents.add (std::move (json));
    }
    return contents;
}

juce::String AppState::createBackup (const juce::File& target)
{
    auto settings = juce::DynamicObject::Ptr (new juce::DynamicObject());
    const auto& stored = userSettings().getAllProperties();
    // All stored keys are copied, restorable or not. Filtering happens only on restore.
    for (const auto& key : stored.getAllKeys())
        if (key.isNotEmpty())
            settings->setProperty (key, userSettings().getValue (key, {}));

    juce::StringArray unreadable;
    const auto presets = readBackupPresets (loadPresets(), unreadable);

    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
    root->setProperty ("format", backupFormat);
    root->setProperty ("version", 1);
    root->setProperty ("settings", juce::var (settings.get()));
    root->setProperty ("presets", juce::var (presets));

    // A failed write is reported alone, even when presets were also unreadable.
    if (! writeJsonFile (toJsonDocument (juce::var (root.get())), target))
        return texts::backupFailed;
    if (! unreadable.isEmpty())
        return texts::presetsUnreadable + unreadable.joinIntoString (", ") + ".";
    return {};
}

juce::String AppState::restoreBackup (const juce::File& source)
{
    juce::String text;
    // Any read error (missing file, not a regular file, over 64 MiB, invalid UTF-8) is reported as
    // an invalid backup.
    if (readTextFileWithin (source, maxBackupFileBytes, text).isNotEmpty())
        return texts::invalidBackup;

    const auto json = parseJsonWithin (text);
    const auto* root = json.getDynamicObject();
    // The root must be an object, not an array, and carry the exact format tag.
    if (root == nullptr || json.isArray() || root->getProperty ("format").toString() != backupFormat)
        return texts::invalidBackup;

    // ---- settings: keys of other programs or never restored are passed over; a value
    // that fails its check is skipped and named
    auto& store = userSettings();
    juce::StringArray restoredKeys, refusedKeys;
    // When "settings" is absent or not an object, no setting is touched and nothing is refused.
    if (const auto* settings = root->getProperty ("settings").getDynamicObject())
    {
        for (const auto& member : settings->getProperties())
        {
            const auto key = member.name.toString();
            // Keys that may not be restored are passed over silently; they never appear in
            // refusedKeys.
            if (! isRestorableSettingKey (key))
                continue;
            if (! hasTextForm (member.value) || ! isRestorableSettingValue (key, member.value.toString()))
            {
                refusedKeys.add (key);
                continue;
            }
            // Written to the store in memory only; it reaches disk at saveChanges below.
            store.setValue (key, member.value.toString());
            restoredKeys.add (key);
        }
    }

    // ---- presets
    juce::StringArray notWritten;
    // When "presets" is absent or not an array, no preset file is written.
    if (const auto* presets = root->getProperty ("presets").getArray())
    {
        // The result is not checked here; if the folder is missing, each write below fails and its
        // preset is named.
        presetsFolder().createDirectory();
        // A preset replaces only the preset of exactly its name (and each only once):
        // names that map to one file name, or two presets of one name, each keep a file.
        PresetWriteTargets targets;
        for (int i = 0; i < presets->size(); ++i)
        {
            // Only what the preset import would take, in the form it would store it: an
            // entry the list could not show or the cloud would not carry is named.
            const auto& element = presets->getReference (i);
            if (! takeInPreset (element))
            {
                const auto given = element.getDynamicObject() != nullptr && hasTextForm (element["name"])
                                     ? withoutUnsafeCharacters (element["name"].toString()).trim()
                                     : juce::String();
                // An unusable entry is named by its cleaned, trimmed name, else by its 1-based
                // position: a nameless third entry gives the entry text followed by "3".
                notWritten.add (given.isNotEmpty() ? given : texts::entry + juce::String (i + 1));
                continue;
            }

            // A preset without a name takes the place of one without a name, never of
            // one called "Preset".
            const auto given = element["name"].toString();
            // This display name is used only in the failure list. The file target is chosen from
            // the name as given, even when it is empty.
            const auto name = given.isNotEmpty() ? given : texts::defaultPresetName;
            if (! writeJsonFile (toJsonDocument (element), targets.fileForName (given)))
                notWritten.add (name);
        }
    }

    // The error is this function's own result; the user hears of it there.
    const bool settingsSaved = settingsStore->saveChanges (false).isEmpty();

    // ---- the running model: it would write its own "state" and microphone profile
    // over the restored ones at shut-down, so it takes them over now
    const auto restoredObject = [&] (const juce::String& key)
    {
        // Only keys restored in this run count. The value is re-read from the store and parsed,
        // and anything but an object gives void.
        if (! restoredKeys.contains (key))
            return juce::var();
        auto value = parseJsonWithin (store.getValue (key, {}));
        return value.getDynamicObject() != nullptr ? value : juce::var();
    };
    const auto input = inputDeviceName();
    const auto state = restoredObject (settingsKeys::state);
    // Only the profile of the current input device is loaded. Restored profiles of other devices
    // stay in the store only.
    const bool profileRestored = input.isNotEmpty() && ! restoredObject (profileKey (input)).isVoid();

    if (! state.isVoid() || profileRestored)
    {
        // The restored state is the user's own now; a running rule re-applies on top
        // of it at the next check.
        ruleSwitch.end();
    }
    if (! state.isVoid())
    {
        // The model reads the state first, is marked dirty, then its parameters are published and
        // listeners notified, in that order.
        readStateObject (state);
        dirty = true;
        publishParams();
        notifyParamsChanged();
    }
    if (profileRestored)
        loadMicProfile (input);

    juce::String result;
    // Settings and presets both failed; else settings only; else presets only, which adds the
    // restart hint.
    if (! settingsSaved && ! notWritten.isEmpty())
        result = texts::settingsAndPresetsNotSaved + notWritten.joinIntoString (", ") + ".";
    else if (! settingsSaved)
        result = texts::settingsNotSaved;
    else if (! notWritten.isEmpty())
        result = texts::presetsNotSaved + notWritten.joinIntoString (", ") + texts::restartHint;

    if (refusedKeys.isEmpty())
        return result;
    // Refused keys form their own sentence when nothing else went wrong; otherwise they are
    // appended after a space.
    if (result.isEmpty())
        return texts::settingsRefused + refusedKeys.joinIntoString (", ") + ".";
    return result + " " + texts::alsoSettingsRefused + refusedKeys.joinIntoString (", ") + ".";
}

} // namespace tvp
