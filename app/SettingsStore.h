#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace tvp
{

// The settings store: the framework's PropertiesFile holds the values and reads the
// file, but never writes it (its writer takes a short write without a word). The file
// is written here instead, as the same XML document, through saveFileWhole: a second
// after the last change, and when the store is destroyed. A save that fails leaves the
// old file, is logged, and tells the user once until a save succeeds again; it is tried
// again at the next change.
class SettingsStore final : public juce::PropertiesFile
{
public:
    // `writable` false: the file is never written (an unreadable file that could not be
    // kept aside lies there).
    SettingsStore (const Options& fileOptions, bool writable);
    ~SettingsStore() override;

    // Writes the file when a change has not been saved yet. German error text, empty on
    // success or when there was nothing to write. `tellUser` false when the caller shows
    // the error itself.
    juce::String saveChanges (bool tellUser = true);

protected:
    void propertyChanged() override;

private:
    // The framework's own timer is never started here (delayedSave takes its place);
    // should its callback run all the same, it saves as delayedSave does.
    void timerCallback() override;

    // The bytes the file holds after a save: what the framework's own XML writer makes.
    juce::MemoryBlock fileContent();

    const bool writable;
    const int saveDelayMs;
    juce::TimedCallback delayedSave;
};

} // namespace tvp
