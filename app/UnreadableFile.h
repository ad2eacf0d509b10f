#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// A stored file the program cannot read is never written over: before anything takes
// its place it is kept beside it as "<name>.unreadable-<YYYYMMDD-HHMMSS>" ("-2", "-3", …
// added when that name is taken; an earlier kept copy is never replaced). The log
// names both files, and the user is told once: `notice` (German, naming what was
// reset) followed by where the old file lies.

// Moves `file` to its kept name. Returns the kept file; File() when it could not be
// moved (also logged), in which case the caller must not write the file.
juce::File keepUnreadableFile (const juce::File& file, const juce::String& notice);

// For an unreadable entry `name` of the file `source`, which the program otherwise reads
// (a settings entry): writes `text` as it stands to a new kept file
// "<name>.unreadable-<stamp>" in `folder`. Returns the kept file; File() when it could
// not be written (also logged), in which case the caller leaves the entry as it is.
juce::File keepUnreadableText (const juce::File& folder, const juce::String& name, const juce::String& text,
                               const juce::String& notice, const juce::File& source);

// The file names kept copies of `fileName` have (for finding them again).
juce::String unreadableCopyPattern (const juce::String& fileName);

} // namespace tvp
