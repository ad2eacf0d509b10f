#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// Every file the program keeps is written through here: whole (every byte on the disk
// before it takes the target's name) or not at all, the old file then left as it was.

// Writes `size` bytes as the new content of `target` with `mode` (less the umask).
// German reason, empty on success; a failure is logged with the file and the reason.
juce::String saveFileWhole (const juce::File& target, const void* data, size_t size, int mode = 0666);

// Logs that `target` could not be written for `error` (an errno value, as
// FileReplacement gives it) and returns the German reason; empty for 0.
juce::String logSaveFailure (const juce::File& target, int error);

// The same for a save that failed for another reason than the file (an encoder that
// gave up): logs `reason` (German) with the file and returns it.
juce::String logSaveFailure (const juce::File& target, const juce::String& reason);

// For a file saved in the background, with nobody waiting for the result: after a
// failed save (`error` not empty) the user is told `notice` (German, naming what was
// not saved), the reason and the file, once until a save of that file succeeds again
// (`error` empty). Any thread.
void tellSaveResult (const juce::File& file, const juce::String& error, const juce::String& notice);

} // namespace tvp
