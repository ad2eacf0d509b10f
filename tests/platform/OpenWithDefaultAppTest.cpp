#include "app/platform/OpenWithDefaultApp.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tvp {
namespace {

namespace fs = std::filesystem;

using test::readFile;

// A stand-in opener that writes how many arguments it got and each of them, one per line.
fs::path writeOpener(const fs::path& folder, const fs::path& log)
{
    const auto script = folder / "opener";
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" << log.string()
                          << ".part'\nmv '" << log.string() << ".part' '" << log.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

bool waitForFile(const fs::path& p)
{
    for (int i = 0; i < 500 && !fs::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(p);
}

// A folder name full of what a shell would act on must reach the opener as one
// argument, character for character, and run nothing.
TEST(OpenWithDefaultApp, PassesTheTargetAsOneUntouchedArgument)
{
    test::TempDir dir;
    const auto log = dir.path() / "args.txt";
    const auto opener = writeOpener(dir.path(), log);
    const auto marker = dir.path() / "ran";
    const std::string target = (dir.path() / "Aufnahmen; touch ran $(touch ran) `touch ran` 'x' \"y\" *").string();

    EXPECT_EQ(openWithDefaultApp(target, opener.string()), "");
    ASSERT_TRUE(waitForFile(log));
    EXPECT_EQ(readFile(log), "1\n" + target + "\n");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(fs::current_path() / "ran"));
}

TEST(OpenWithDefaultApp, AMissingProgramOrTargetIsReported)
{
    test::TempDir dir;
    EXPECT_EQ(openWithDefaultApp(dir.path().string(), (dir.path() / "no-such-opener").string()),
              "Das Programm \"" + (dir.path() / "no-such-opener").string() + "\" konnte nicht gestartet werden.");
    EXPECT_EQ(openWithDefaultApp("", "true"), "Nichts zu öffnen.");
}

} // namespace
} // namespace tvp
