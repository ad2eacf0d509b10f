/*
 * Appends ReserveTimeline entries as text lines to a file named by TVP_RESERVE_TIMELINE or passed
 * in. The constructor opens the file in append mode and creates the entry ring only when that
 * succeeds. writePending drains the ring on the message thread, and the destructor drains it once
 * more before closing. An open or write failure is logged with the path and reason, and after a
 * write failure the file is closed, so timeline() returns null.
 */
#include "engine/audio/ReserveTimelineFile.h"

#include "engine/files/FileReplacement.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>

namespace tvp
{
namespace
{
const char* const notOpenedLogText = "Reserve-Zeitleiste (TVP_RESERVE_TIMELINE) kann nicht geöffnet werden: ";   // + file – reason
const char* const notWrittenLogText = "Reserve-Zeitleiste wird nicht weitergeschrieben: ";   // + file – reason

void logFileProblem (const char* text, const std::string& path, int error)
{
    juce::Logger::writeToLog (juce::String::fromUTF8 (text) + juce::String::fromUTF8 (path.c_str())
                              + juce::String::fromUTF8 (" – ") + juce::String::fromUTF8 (fileWriteErrorText (error).c_str()));
}
} // namespace

ReserveTimelineFile::ReserveTimelineFile() : ReserveTimelineFile (std::getenv ("TVP_RESERVE_TIMELINE")) {}

ReserveTimelineFile::ReserveTimelineFile (const char* pathToKeep)
{
    if (pathToKeep == nullptr || *pathToKeep == '\0')
        return;
    path = pathToKeep;
    // Close-on-exec ("e"): the programs the window starts (xdg-open, a mixer) must not
    // hold the file open.
    file = std::fopen (path.c_str(), "ae");
    if (file == nullptr)
    {
        logFileProblem (notOpenedLogText, path, errno);
        return;
    }
    entries = std::make_unique<ReserveTimeline>();
}

ReserveTimelineFile::~ReserveTimelineFile()
{
    writePending();
    if (file != nullptr)
        std::fclose (file);
}

void ReserveTimelineFile::writePending()
{
    if (file == nullptr)
        return;
    // Cleared so that a failure which sets no errno is reported as EIO below.
    errno = 0;
    bool ok = true;
    // After the first failed line the rest are still taken from the ring, but not written.
    while (auto entry = entries->take())
        ok = ok && std::fprintf (file, "%s\n", ReserveTimeline::format (*entry).c_str()) > 0;
    // a full ring lost entries: said in the file, so a replay knows it is incomplete
    if (const auto dropped = entries->dropped(); dropped != droppedWritten)
    {
        // Only new losses are written: 12 dropped with 5 already noted gives "7 entries lost".
        ok = ok && std::fprintf (file, "# %d entries lost\n", dropped - droppedWritten) > 0;
        droppedWritten = dropped;
    }
    if (! ok || std::fflush (file) != 0)
    {
        const int error = errno != 0 ? errno : EIO;
        std::fclose (file);
        // A null file ends the keeping: timeline() and later writePending calls then do nothing.
        file = nullptr;
        logFileProblem (notWrittenLogText, path, error);
    }
}

} // namespace tvp
