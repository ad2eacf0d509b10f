#include "engine/audio/ReserveTimelineFile.h"

#include <cstdlib>

namespace tvp
{

ReserveTimelineFile::ReserveTimelineFile()
{
    const char* path = std::getenv ("TVP_RESERVE_TIMELINE");
    if (path == nullptr || *path == '\0')
        return;
    file = std::fopen (path, "a");
    if (file != nullptr)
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
    bool ok = true;
    while (auto entry = entries->take())
        ok = ok && std::fprintf (file, "%s\n", ReserveTimeline::format (*entry).c_str()) > 0;
    // a full ring lost entries: said in the file, so a replay knows it is incomplete
    if (const auto dropped = entries->dropped(); dropped != droppedWritten)
    {
        ok = ok && std::fprintf (file, "# %d entries lost\n", dropped - droppedWritten) > 0;
        droppedWritten = dropped;
    }
    if (! ok || std::fflush (file) != 0)
    {
        std::fclose (file);
        file = nullptr;
    }
}

} // namespace tvp
