/*
 * Builds the file choosers the pages launch, each with a dialog title, a start location and a
 * wildcard pattern that limits which files the dialog lists.
 */
#include "ui/FileChoosers.h"

namespace tvp::ui
{

std::unique_ptr<juce::FileChooser> makeExportChooser (const juce::File& startFile)
{
    return std::make_unique<juce::FileChooser> ("Bearbeitete Version exportieren", startFile, "*.wav;*.flac;*.mp3");
}

std::unique_ptr<juce::FileChooser> makePresetFileChooser (const juce::String& title, const juce::File& startFile)
{
    return std::make_unique<juce::FileChooser> (title, startFile, "*.tvpreset");
}

std::unique_ptr<juce::FileChooser> makeSaveBackupChooser (const juce::File& startFile)
{
    return std::make_unique<juce::FileChooser> ("Sicherung speichern", startFile, "*.json");
}

std::unique_ptr<juce::FileChooser> makeRestoreBackupChooser()
{
    // The restore dialog gets a default-constructed juce::File, so it is given no start location.
    return std::make_unique<juce::FileChooser> ("Sicherung wiederherstellen", juce::File(), "*.json");
}

} // namespace tvp::ui
