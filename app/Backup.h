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

// Whether a restore may write this value under this restorable key: the checks the
// cloud path applies to its values, and the like for the others. "state" an object
// whose "params" is an object when present; a microphone profile one that
// isValidMicProfile takes and whose "mic" is the device its key belongs to; "appRules"
// a list of objects; "uiMode" 0, 1 or 2; "monitorVolume" a number from 0 to 1;
// "sampleRate" a number from 8000 to 384000; "bufferSize" a whole number from 16 to
// 8192; "cloudLastSync" a whole number from 0; switches "0", "1", "true" or "false";
// every other text without control characters or reordering marks. JSON texts are
// read with the guarded reader, numbers as plain decimal text.
bool isRestorableSettingValue (const juce::String& key, const juce::String& value);

// Larger files are not backups of this program (presets are a few kilobytes).
inline constexpr juce::int64 maxBackupFileBytes = juce::int64 (64) << 20;

// The whole content of each user preset's file, in list order. A file that no longer
// reads as a preset (changed or removed since the list was made) is left out and its
// preset's name added to `unreadable`.
juce::Array<juce::var> readBackupPresets (const juce::Array<Preset>& presets, juce::StringArray& unreadable);

} // namespace tvp
