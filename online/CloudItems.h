#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tvp::account
{

// Helpers of the cloud backup's items (presets, microphone profiles, app rules and
// settings), free of the sync itself.

// "/" and "\" become "-", control characters, reordering marks and broken UTF-8 go,
// then the name is cut to 120 characters and trimmed; sanitising a result again gives
// the result.
juce::String sanitizeItemName (const juce::String& name);

// SHA-256 of the value's single-line JSON text (member order counts).
juce::String hashJsonText (const juce::var& data);

// Writes the text through a hidden temporary file beside the target, LF as CR LF. German
// reason (the failure is logged), empty when the target now holds it.
juce::String writeTextFileCrlf (const juce::File& target, const juce::String& text);

// Whether an item that came from the cloud may be applied: the kind is one of the four,
// the name is what the data says and every value lies in its range (a monitor volume of
// 0..1, a UI mode of 0..2, a noise profile of a bin count the engine uses with finite
// values). Items that fail are skipped, never applied.
bool isValidCloudItem (const juce::String& kind, const juce::String& name, const juce::var& data);

// What tells one user preset from another for the cloud backup.
struct PresetIdentity
{
    juce::String fileName;   // in the presets folder
    juce::String name;       // the preset's name, sanitised
    juce::String hash;       // of the file's content
};

// The item name of each preset, one of its own, so that no two presets of this machine
// share a cloud item: the name its file was synced as before (`state` records the file
// under "f"), while that still belongs to its name; else its sanitised name when no other
// preset holds it; else that name with " (2)", " (3)", … (cut to fit 120 characters), one
// the state does not hold for another item. Stable from run to run, and between machines
// once synced: the state remembers the file each item was written to.
std::vector<juce::String> presetItemNames (const std::vector<PresetIdentity>& presets, const juce::var& state);

// Whether a stored noise profile text ("v,v,...", or empty for none) is one the engine can
// take: exactly what readNoiseProfile reads.
bool isValidNoiseProfileText (const juce::String& text);

} // namespace tvp::account
