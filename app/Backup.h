#pragma once

#include "app/PresetFiles.h"

#include <juce_core/juce_core.h>

namespace tvp
{

// Whether a restore may write this settings key: only the keys this program keeps
// itself and registers as restorable (settingsKeys::registered) and the microphone
// profiles. Never "serverUrl": a backup from someone else must not redirect the
// sign-in.
bool isRestorableSettingKey (const juce::String& key);

// Larger files are not backups of this program (presets are a few kilobytes).
inline constexpr juce::int64 maxBackupFileBytes = juce::int64 (64) << 20;

// The whole content of each user preset's file, in list order. A file that no longer
// reads as a preset (changed or removed since the list was made) is left out and its
// preset's name added to `unreadable`.
juce::Array<juce::var> readBackupPresets (const juce::Array<Preset>& presets, juce::StringArray& unreadable);

} // namespace tvp
