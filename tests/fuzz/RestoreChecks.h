// The checks after a restore, shared by the harnesses of backup files and of single
// settings values.
#pragma once

#include "FuzzSupport.h"

#include "app/Backup.h"
#include "app/JsonFile.h"
#include "app/SettingsKeys.h"
#include "online/CloudItems.h"

#include <cmath>

namespace tvp::fuzz
{

// Everything below the home that is neither an input, the settings file, a preset
// nor the account folder.
inline void checkNothingWrittenElsewhere()
{
    const auto home = privateHome();
    for (const auto& file : home.findChildFiles (juce::File::findFiles, true, "*"))
    {
        if (file.isAChildOf (home.getChildFile ("scratch")) || file.isAChildOf (home.getChildFile ("account")))
            continue;
        const auto parent = file.getParentDirectory();
        TVP_FUZZ_CHECK (parent == presetsFolder() || parent == appDataFolder(), file.getFullPathName());
    }
}

inline void checkModel (const AppState& state)
{
    TVP_FUZZ_CHECK (std::isfinite (state.noiseFloor), juce::String (state.noiseFloor));
    TVP_FUZZ_CHECK (std::isfinite (state.noiseRate) && state.noiseRate >= 0.0, juce::String (state.noiseRate));
    for (const auto bin : state.noiseProfile)
        TVP_FUZZ_CHECK (std::isfinite (bin) && bin >= 0.0f, juce::String (bin));
}

// The values the model reads back as numbers lie where the cloud path keeps them.
inline void checkSettingValues (juce::PropertiesFile& store)
{
    const auto has = [&store] (const char* key) { return store.containsKey (key); };
    if (has (settingsKeys::sampleRate))
    {
        const auto rate = store.getDoubleValue (settingsKeys::sampleRate);
        TVP_FUZZ_CHECK (std::isfinite (rate) && rate > 0.0, store.getValue (settingsKeys::sampleRate));
    }
    if (has (settingsKeys::bufferSize))
    {
        const auto text = store.getValue (settingsKeys::bufferSize);
        TVP_FUZZ_CHECK (text.getLargeIntValue() == text.getIntValue() && text.getIntValue() > 0, text);
    }
    if (has (settingsKeys::monitorVolume))
    {
        const auto volume = store.getDoubleValue (settingsKeys::monitorVolume);
        TVP_FUZZ_CHECK (volume >= 0.0 && volume <= 1.0, store.getValue (settingsKeys::monitorVolume));
    }
    if (has (settingsKeys::uiMode))
    {
        const auto mode = store.getValue (settingsKeys::uiMode);
        TVP_FUZZ_CHECK (mode.getLargeIntValue() >= 0 && mode.getLargeIntValue() <= 2, mode);
    }
}

// Everything a restore can have changed, checked after restoreBackup.
inline void checkAfterRestore (World& world, const juce::String& error)
{
    auto& state = *world.state;
    auto& store = state.userSettings();

    // A file refused as a whole changes nothing.
    if (error.startsWith (juce::String::fromUTF8 ("Keine gültige")))
    {
        TVP_FUZZ_CHECK (store.getAllProperties().size() == 0, store.getAllProperties().getDescription());
        TVP_FUZZ_CHECK (presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0, error);
    }
    checkNothingWrittenElsewhere();
    checkModel (state);
    checkSettingValues (store);

    // Only the program's own restorable keys, never the sign-in address.
    for (const auto& key : store.getAllProperties().getAllKeys())
        TVP_FUZZ_CHECK (isRestorableSettingKey (key), key);

    // Every restored preset is listed under a clean name.
    for (const auto& preset : loadPresets())
        TVP_FUZZ_CHECK (preset.isFactory || isCleanName (preset.name), describe (preset.name));

    // What a restore let in, the sync reads without harm, and every item it would
    // upload is one the other devices take.
    const auto local = world.sync->collectLocalItems();
    for (const auto& item : local.items)
        TVP_FUZZ_CHECK (account::isValidCloudItem (item.kind, item.name, item.data),
                        item.kind + " " + describe (item.name) + ": " + toJsonLine (item.data).substring (0, 300));
    checkModel (state);
}

} // namespace tvp::fuzz
