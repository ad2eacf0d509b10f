/*
 * Tests how running programs are named from a /proc-like folder. Each numeric entry takes the file
 * name of its exe link, or its comm file when the link gives nothing usable. The name then goes
 * through programName: ASCII blanks are trimmed, invalid UTF-8 is replaced and ASCII letters are
 * lowered. build lays out a fake tree from FakeEntry records in a temporary folder, so the listing
 * functions can be pointed at it. listRunningProcesses and ProcfsProcessList return names sorted
 * by bytes without duplicates. listUserPrograms also keeps only the given user's processes that
 * have a readable executable and leaves out one excluded executable path.
 */
#include "app/platform/ProcessList.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <algorithm>

#include <unistd.h>

namespace tvp {
namespace {

namespace fs = std::filesystem;

// One entry of a fake /proc: a folder (or a plain file) with an optional "exe"
// link and an optional "comm" file; "exe" may also be a plain file, which cannot
// be read as a link, like the link of another user's process.
struct FakeEntry {
    // Folder name under the root; only all-digit names count as processes, so "self" and "12a"
    // give nothing.
    std::string name;
    // Target text of the exe symlink. It need not exist, since only the link text is used, as the
    // cases with absent programs show.
    std::optional<std::string> exeLink;
    // Raw bytes written to comm, with a line end included only when the case wants one.
    std::optional<std::string> comm;
    // Writes exe as a regular file instead, so reading it as a link fails and comm has to be used.
    bool exeIsPlainFile = false;
    // Makes comm a folder, which yields no name.
    bool commIsFolder = false;
    // Writes the numeric entry itself as a plain file, which must be skipped as no process.
    bool isPlainFile = false;
};

// Creates each entry under root. create_symlink does not check its target, so links to programs
// that are not installed still work. exe is either a link or a plain file, never both, in every
// case shown.
void build(const fs::path& root, const std::vector<FakeEntry>& entries)
{
    for (const FakeEntry& e : entries) {
        const fs::path dir = root / e.name;
        if (e.isPlainFile) {
            std::ofstream(dir) << "not a process\n";
            continue;
        }
        fs::create_directories(dir);
        if (e.exeLink)
            fs::create_symlink(*e.exeLink, dir / "exe");
        if (e.exeIsPlainFile)
            std::ofstream(dir / "exe") << "binary";
        // Binary mode keeps the bytes as given, including invalid UTF-8 and tabs.
        if (e.comm)
            std::ofstream(dir / "comm", std::ios::binary) << *e.comm;
        if (e.commIsFolder)
            fs::create_directories(dir / "comm");
    }
}

struct SingleCase {
    const char* what;
    FakeEntry entry;
    std::vector<std::string> expected;
};

void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.what; }

class ProcessListSingle : public ::testing::TestWithParam<SingleCase> {};

// The root holds only the one entry and the whole list is compared, so an entry that must be
// skipped has to give an empty list.
TEST_P(ProcessListSingle, NameOfOneEntry)
{
    test::TempDir tmp;
    build(tmp.path(), {GetParam().entry});
    EXPECT_EQ(listRunningProcesses(tmp.path()), GetParam().expected) << GetParam().what;
}

// The cases are labelled by the rule they check. For example, 118 ends with two bytes of an
// unfinished sequence, and each byte becomes its own U+FFFD. Case 116 has a name made only of
// blanks, which trims to empty and so falls back to comm.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessListSingle,
    ::testing::Values(
        SingleCase{"file name of the exe link, lower-cased", {"100", "/opt/Discord/Discord", "ignored\n"}, {"discord"}},
        SingleCase{"exe wins over comm", {"101", "/usr/bin/realname", "other\n"}, {"realname"}},
        SingleCase{"replaced executable", {"102", "/usr/lib/firefox/Firefox (deleted)", {}}, {"firefox"}},
        SingleCase{"link target without a folder", {"103", "Relative-Target", {}}, {"relative-target"}},
        SingleCase{"no exe link: comm without its line end", {"104", {}, "OBS\n"}, {"obs"}},
        SingleCase{"comm without a line end", {"105", {}, "Steam"}, {"steam"}},
        SingleCase{"unreadable exe link falls back to comm", {"106", {}, "Zoom\n", true}, {"zoom"}},
        SingleCase{"nothing readable", {"107", {}, {}}, {}},
        SingleCase{"comm is not a file", {"108", {}, {}, false, true}, {}},
        SingleCase{"empty comm", {"109", {}, "\n"}, {}},
        SingleCase{"link to the root folder falls back to comm", {"110", "/", "init\n"}, {"init"}},
        SingleCase{"only ASCII letters change", {"111", "/usr/bin/\xC3\x84RGER.EXE", {}}, {"\xC3\x84rger.exe"}},
        SingleCase{"blanks at the ends of the file name go", {"114", "/opt/OBS ", {}}, {"obs"}},
        SingleCase{"and of comm", {"115", {}, " Zoom\t\n"}, {"zoom"}},
        SingleCase{"a name of blanks falls back to comm", {"116", "/usr/bin/  ", "real\n"}, {"real"}},
        SingleCase{"a Latin-1 byte becomes U+FFFD", {"117", "/opt/Gam\xE9", {}}, {"gam\xEF\xBF\xBD"}},
        SingleCase{"a sequence cut short at the end", {"118", "/opt/x\xE2\x82", {}}, {"x\xEF\xBF\xBD\xEF\xBF\xBD"}},
        SingleCase{"an overlong form", {"119", {}, "a\xC0\xAF\n"}, {"a\xEF\xBF\xBD\xEF\xBF\xBD"}},
        SingleCase{"non-numeric entries are not processes", {"self", "/usr/bin/bash", "bash\n"}, {}},
        SingleCase{"mixed name is not a process", {"12a", "/usr/bin/bash", {}}, {}},
        SingleCase{"numeric plain file", {"113", {}, {}, false, false, true}, {}}));

// Case is folded before duplicates are dropped, so entries 2, 3 and 4 give a single name, as do 6
// and 77. Sorting is by bytes, so the name starting with a byte above 0x7F comes after every ASCII
// name. A comm name with a slash stays whole.
TEST(ProcessList, SortedByByteOrderWithoutDuplicates)
{
    test::TempDir tmp;
    build(tmp.path(), {
                          {"1", "/usr/bin/zoom", {}},
                          {"2", "/usr/bin/Discord", {}},
                          {"3", "/opt/other/discord", {}},   // same name, other folder
                          {"4", {}, "DISCORD\n"},
                          {"5", "/usr/bin/\xC3\x84rger", {}},
                          {"6", "/usr/bin/Chrome", {}},
                          {"77", "/usr/bin/chrome", {}},
                          {"8", {}, "kworker/0:1\n"},
                      });
    const std::vector<std::string> expected{"chrome", "discord", "kworker/0:1", "zoom", "\xC3\x84rger"};
    EXPECT_EQ(listRunningProcesses(tmp.path()), expected);
    // The ProcfsProcessList object over the same root must give the identical list.
    EXPECT_EQ(ProcfsProcessList(tmp.path()).runningProcessNames(), expected);
}

TEST(ProcessList, MissingRootGivesEmptyList)
{
    test::TempDir tmp;
    // An absent root is no error; it just gives an empty list.
    EXPECT_TRUE(listRunningProcesses(tmp.path() / "absent").empty());
}

TEST(ProcessList, RealProcTableHoldsThisProgram)
{
    // The test binary's own exe name, lower-cased like the list, must be present; binary_search
    // relies on the list being sorted.
    const auto self = fs::read_symlink("/proc/self/exe").filename().string();
    const auto names = ProcfsProcessList().runningProcessNames();
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), toLowerAscii(self))) << self;
}

// Rejected sequences turn each byte into its own U+FFFD: the surrogate has 3 bytes and gets 3
// replacements, and the value past U+10FFFF has 4 bytes and gets 4.
TEST(ProcessList, ProgramNameIsValidTextTrimmedAndLowerCasedOnce)
{
    const std::pair<std::string, std::string> cases[] = {
        {" OBS ", "obs"},
        {"\t\r\n\v\fa b\n", "a b"},                              // inner blanks stay
        {"\xC3\x84rger", "\xC3\x84rger"},                          // valid UTF-8 as it stands
        {"Gam\xE9 ", "gam\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // past U+10FFFF
        {"\xF0\x9F\x8E\xA7", "\xF0\x9F\x8E\xA7"},
        {"\xC3 ", "\xEF\xBF\xBD"},                                 // a lead byte before a blank
        {"\xC2\xA0obs\xC2\xA0", "\xC2\xA0obs\xC2\xA0"},               // no-break spaces are no ASCII blanks
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(programName(in), out) << in;
        // Applying programName to its own result must change nothing, so a stored name and a
        // freshly computed one compare equal.
        EXPECT_EQ(programName(programName(in)), programName(in)) << in;
    }
}

TEST(ProcessList, LowerCaseTouchesOnlyAsciiLetters)
{
    // Only A–Z shift. The bytes just outside both letter ranges and multi-byte letters stay as
    // they are.
    const std::pair<std::string, std::string> cases[] = {
        {"Discord.EXE", "discord.exe"},
        {"ts3client_WIN64.exe", "ts3client_win64.exe"},
        {"@[`{", "@[`{"},   // the neighbours of A-Z and a-z
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\x96\xC3\x9C"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(toLowerAscii(in), out) << in;
}

} // namespace
} // namespace tvp

namespace tvp {
namespace {

// Folders of the fake /proc belong to the user running the test; another user's
// process gets a folder owned by someone else.
TEST(UserPrograms, OnlyTheUsersProgramsWithAnExecutable)
{
    test::TempDir tmp;
    // The expected list keeps 1, keeps 2 and 3 once, and keeps 8 with " (deleted)" cut off.
    // Entries 4 and 5 have no readable executable, 6 is marked as a desktop helper, 7 is the
    // excluded path, 9 gets another owner below and "self" is not numeric.
    build(tmp.path(), {
                          {"1", "/usr/bin/Discord", {}},
                          {"2", "/opt/zoom/zoom", {}},
                          {"3", "/opt/zoom/zoom", {}},              // once
                          {"4", {}, "kworker/0:1\n"},               // kernel thread: no executable
                          {"5", {}, "steam\n", true},               // executable not readable
                          {"6", "/usr/libexec/gvfsd", {}},          // desktop helper
                          {"7", "/opt/tamsovox/TamsovoxPro", {}},   // this program
                          {"8", "/usr/bin/obs (deleted)", {}},
                          {"9", "/usr/bin/other-user", {}},
                          {"self", "/usr/bin/bash", {}},
                      });
    const unsigned me = static_cast<unsigned>(::getuid());
    // Gives folder 9 an owner id different from the caller's, so it counts as another user's
    // process.
    ASSERT_EQ(::chown((tmp.path() / "9").c_str(), me + 1, static_cast<gid_t>(-1)), 0);

    const std::vector<std::string> expected{"discord", "obs", "zoom"};
    EXPECT_EQ(listUserPrograms(tmp.path(), me, "/opt/tamsovox/TamsovoxPro"), expected);
    // An absent root gives an empty list, and an empty exclusion path is accepted.
    EXPECT_TRUE(listUserPrograms(tmp.path() / "absent", me, {}).empty());
}

// What the menu of running programs offers is what the app rules compare with.
TEST(UserPrograms, NamesAreTheSameTextAsInTheFullList)
{
    test::TempDir tmp;
    build(tmp.path(), {
                          {"1", "/usr/bin/OBS ", {}},
                          {"2", "/opt/game/Gam\xE9", {}},
                          {"3", "/opt/x/Zo\xC3om\t", {}},
                      });
    // Entry 3 loses its trailing tab, and its lone lead byte before "om" becomes U+FFFD. Both
    // listings must give these same bytes, so rules written against the full list match the menu.
    const std::vector<std::string> expected{"gam\xEF\xBF\xBD", "obs", "zo\xEF\xBF\xBDom"};
    EXPECT_EQ(listUserPrograms(tmp.path(), static_cast<unsigned>(::getuid()), {}), expected);
    EXPECT_EQ(listRunningProcesses(tmp.path()), expected);
}

TEST(UserPrograms, RealProcTableLeavesOutThisProgramAndKernelThreads)
{
    // Against the real /proc, this test binary is left out, and so is the kernel thread kthreadd,
    // which has no executable. The result is still sorted.
    const auto self = toLowerAscii(fs::read_symlink("/proc/self/exe").filename().string());
    const auto names = runningUserPrograms();
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), self));
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), std::string("kthreadd")));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

} // namespace
} // namespace tvp
