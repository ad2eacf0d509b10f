// The reserve timeline kept for a replay (TVP_RESERVE_TIMELINE): appended to, never
// handed to the programs the window starts, and a file that cannot be opened or written
// is named in the log.
#include "engine/audio/ReserveTimelineFile.h"
#include "tests/audio/EngineFixture.h"
#include "tests/platform/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace tvp::test
{
namespace
{

// The descriptor this process holds on `file`, -1 when none.
int descriptorOf (const std::filesystem::path& file)
{
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        std::error_code error;
        if (std::filesystem::read_symlink (entry.path(), error) == file && ! error)
            return std::stoi (entry.path().filename().string());
    }
    return -1;
}

const ReserveTimeline::Entry lateRequest { 1.5, ReserveTimeline::Kind::late, 0.012, 0.02 };

TEST (ReserveTimelineFile, IsAppendedToAndClosedForProgramsItStarts)
{
    TempDir dir;
    const auto path = dir.path() / "timeline.txt";
    std::ofstream (path) << "# an earlier start\n";
    LogCapture log;
    {
        ReserveTimelineFile keeping (path.c_str());
        ASSERT_NE (keeping.timeline(), nullptr);
        const int fd = descriptorOf (path);
        ASSERT_GE (fd, 0);
        // xdg-open or a mixer started from the window would otherwise hold it open
        EXPECT_NE (::fcntl (fd, F_GETFD) & FD_CLOEXEC, 0);
        keeping.timeline()->add (lateRequest);
        keeping.writePending();
    }
    EXPECT_EQ (readFile (path), "# an earlier start\n" + ReserveTimeline::format (lateRequest) + "\n");
    EXPECT_EQ (log.lines, juce::StringArray());
}

TEST (ReserveTimelineFile, APathThatCannotBeOpenedIsLoggedAndNothingKept)
{
    TempDir dir;
    struct Case { std::string path; const char* reason; };
    const Case cases[] {
        { "", nullptr },   // not asked for: nothing to say
        { (dir.path() / "fehlt" / "timeline.txt").string(), "Der Ordner existiert nicht." },
        { dir.path().string(), "An dieser Stelle liegt ein Ordner." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        LogCapture log;
        ReserveTimelineFile keeping (c.path.c_str());
        EXPECT_EQ (keeping.timeline(), nullptr);
        const auto expected = c.reason == nullptr
                                  ? juce::StringArray()
                                  : juce::StringArray (utf8 ("Reserve-Zeitleiste (TVP_RESERVE_TIMELINE) kann nicht geöffnet werden: ")
                                                       + juce::String (c.path) + utf8 (" – ") + utf8 (c.reason));
        EXPECT_EQ (log.lines, expected);
    }
}

TEST (ReserveTimelineFile, AWriteThatFailsEndsTheKeepingAndIsLogged)
{
    if (! std::filesystem::exists ("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    LogCapture log;
    ReserveTimelineFile keeping ("/dev/full");
    ASSERT_NE (keeping.timeline(), nullptr);
    keeping.timeline()->add (lateRequest);
    keeping.writePending();
    EXPECT_EQ (keeping.timeline(), nullptr);
    EXPECT_EQ (log.lines, juce::StringArray (utf8 ("Reserve-Zeitleiste wird nicht weitergeschrieben: /dev/full – Der Datenträger ist voll.")));
}

} // namespace
} // namespace tvp::test
