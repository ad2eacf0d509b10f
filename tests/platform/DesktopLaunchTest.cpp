/*
 * Checks the desktop-launch helpers. findInPath looks up a bare name in a colon-separated search
 * path and accepts only executable files, never folders or paths. firstInstalledCommand returns
 * the first command in an ordered list whose program is found. startDetachedProgram runs an
 * argument vector without a shell and returns an empty string on success or a message on failure.
 */
#include "app/platform/DesktopLaunch.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tvp {
namespace {

// Writes a shell script header, then sets mode 0755 or, with executable false, 0644, so the same
// name can exist with and without execute permission.
void makeExecutable(const std::filesystem::path& file, bool executable = true)
{
    std::ofstream(file) << "#!/bin/sh\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
}

TEST(DesktopLaunch, FindsOnlyExecutableFilesInThePath)
{
    test::TempDir a, b;
    makeExecutable(a.path() / "pavucontrol", false);   // not executable
    makeExecutable(b.path() / "pavucontrol");
    std::filesystem::create_directory(a.path() / "gnome-control-center");   // a folder
    // The doubled colon leaves an empty entry between the two folders. The lookup has to skip it
    // and the non-executable file in a, and still reach b.
    const std::string path = a.path().string() + "::" + b.path().string();

    EXPECT_EQ(findInPath("pavucontrol", path), (b.path() / "pavucontrol").string());
    EXPECT_EQ(findInPath("gnome-control-center", path), "");
    EXPECT_EQ(findInPath("../pavucontrol", path), "") << "a name, never a path";
    EXPECT_EQ(findInPath("", path), "");
}

TEST(DesktopLaunch, TheFirstInstalledMixerWins)
{
    test::TempDir bin;
    const std::string path = bin.path().string();
    // With an empty folder no sound-settings command is installed, so the result is an empty
    // vector rather than a partial command.
    EXPECT_TRUE(firstInstalledCommand(soundSettingsCommands(), path).empty());

    makeExecutable(bin.path() / "gnome-control-center");
    EXPECT_EQ(firstInstalledCommand(soundSettingsCommands(), path),
              (std::vector<std::string>{"gnome-control-center", "sound"}));
    // Once both programs exist the second one wins, so it stands earlier in
    // soundSettingsCommands(). The whole command comes back with its arguments.
    makeExecutable(bin.path() / "pavucontrol");
    EXPECT_EQ(firstInstalledCommand(soundSettingsCommands(), path),
              (std::vector<std::string>{"pavucontrol", "--tab=4"}));
}

// Arguments reach the program as they are: shell syntax in a path does nothing.
TEST(DesktopLaunch, ArgumentsAreNeverReadByAShell)
{
    test::TempDir dir;
    const auto odd = dir.path() / "a b; touch injected $(touch injected2) 'q'";
    EXPECT_EQ(startDetachedProgram({"touch", odd.string()}), "");
    // The program runs detached, so the file appears later. The loop polls up to 200 × 10 ms = 2 s
    // before checking.
    for (int i = 0; i < 200 && !std::filesystem::exists(odd); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "injected"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "injected2"));

    EXPECT_NE(startDetachedProgram({"tvp-no-such-program-here"}), "");
    EXPECT_NE(startDetachedProgram({}), "");
}

} // namespace
} // namespace tvp
