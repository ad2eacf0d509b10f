#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// Whether a restore may write this settings key: only the keys this program keeps
// itself. Never "serverUrl": a backup from someone else must not redirect the
// sign-in.
bool isRestorableSettingKey (const juce::String& key);

// Larger files are not backups of this program (presets are a few kilobytes).
inline constexpr juce::int64 maxBackupFileBytes = juce::int64 (64) << 20;

} // namespace tvp
