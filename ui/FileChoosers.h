#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tvp::ui
{

// The dialogs are launched asynchronously: the caller keeps the chooser while it is open.

// Export of the processed take: WAV, FLAC or MP3.
std::unique_ptr<juce::FileChooser> makeExportChooser (const juce::File& startFile);

// Import or export of one preset file.
std::unique_ptr<juce::FileChooser> makePresetFileChooser (const juce::String& title, const juce::File& startFile);

// Where a backup is written ("Sicherung speichern") and read from ("Sicherung
// wiederherstellen"): JSON files.
std::unique_ptr<juce::FileChooser> makeSaveBackupChooser (const juce::File& startFile);
std::unique_ptr<juce::FileChooser> makeRestoreBackupChooser();

} // namespace tvp::ui
