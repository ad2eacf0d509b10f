#pragma once

#include "engine/dsp/ReserveTimeline.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tvp
{

// Keeps the cable's reserve timeline in a file when the environment variable
// TVP_RESERVE_TIMELINE names one (a recording of what a real machine does, to replay
// the reserve's rule on): one line per entry, appended on the message thread.
class ReserveTimelineFile
{
public:
    // Opens the file the environment names, if any (nothing kept otherwise).
    ReserveTimelineFile();
    // Opens `path` (null or empty: nothing kept). One that cannot be opened is logged.
    explicit ReserveTimelineFile (const char* path);
    ~ReserveTimelineFile();
    ReserveTimelineFile (const ReserveTimelineFile&) = delete;
    ReserveTimelineFile& operator= (const ReserveTimelineFile&) = delete;

    // What the output's thread adds to (null when nothing is kept).
    ReserveTimeline* timeline() noexcept { return file != nullptr ? entries.get() : nullptr; }
    // Message thread: appends what has come since; a write that fails ends the keeping
    // and is logged.
    void writePending();

private:
    std::unique_ptr<ReserveTimeline> entries;
    std::FILE* file = nullptr;
    std::string path;
    int droppedWritten = 0;
};

} // namespace tvp
