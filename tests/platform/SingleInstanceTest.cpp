#include "app/platform/SingleInstance.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvp {
namespace {

namespace fs = std::filesystem;

using Claim = SingleInstance::Claim;

// Everything a second start sends arrives: waits for the connection and reads it.
std::optional<std::string> receive(SingleInstance& first)
{
    for (int i = 0; i < 200; ++i) {
        if (auto message = first.acceptMessage(2000))
            return message;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

mode_t modeOf(const fs::path& p)
{
    struct stat info {};
    ::lstat(p.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(SingleInstance, OnlyTheFirstClaimHoldsTheLockUntilItEnds)
{
    test::TempDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path());
    ASSERT_EQ(first->claim(), Claim::first);
    EXPECT_GE(first->listenHandle(), 0);
    EXPECT_EQ(first->claim(), Claim::first) << "claiming again keeps what it holds";

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), Claim::another);
    EXPECT_EQ(second.listenHandle(), -1);

    first.reset();
    EXPECT_FALSE(fs::exists(dir.path() / SingleInstance::socketFileName)) << "the socket goes with its owner";
    SingleInstance third(dir.path());
    EXPECT_EQ(third.claim(), Claim::first);
}

TEST(SingleInstance, CommandLinesReachTheRunningInstance)
{
    test::TempDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);

    const std::string cases[] {
        "",
        "--updated",
        "--minimized --update-failed",
        "\"/home/jürgen/Aufnahmen – neu\" --x",
        std::string(10000, 'a'),
    };
    for (const auto& commandLine : cases) {
        SCOPED_TRACE(commandLine.substr(0, 40));
        ASSERT_TRUE(SingleInstance::send(dir.path(), commandLine, 2000));
        EXPECT_EQ(receive(first), commandLine);
    }
    EXPECT_EQ(first.acceptMessage(0), std::nullopt) << "nothing else is waiting";
}

TEST(SingleInstance, AnOverlongMessageIsCutAtTheLimit)
{
    test::TempDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);

    const std::string huge(SingleInstance::maxMessageBytes + 5000, 'x');
    std::thread sender([&] { SingleInstance::send(dir.path(), huge, 5000); });
    const auto message = receive(first);
    sender.join();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->size(), SingleInstance::maxMessageBytes);
}

TEST(SingleInstance, ASecondStartWaitsForAFirstThatIsStillStarting)
{
    test::TempDir dir;
    SingleInstance first(dir.path());
    std::thread sender([&] { EXPECT_TRUE(SingleInstance::send(dir.path(), "--later", 10000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(first.claim(), Claim::first);
    EXPECT_EQ(receive(first), "--later");
    sender.join();
}

TEST(SingleInstance, SendingWithNobodyListeningFails)
{
    test::TempDir dir;
    EXPECT_FALSE(SingleInstance::send(dir.path(), "--x", 100));
    EXPECT_FALSE(SingleInstance::send({}, "--x", 100));

    // a file left behind by an instance that died is no listener
    std::ofstream(dir.path() / SingleInstance::socketFileName) << "stale";
    EXPECT_FALSE(SingleInstance::send(dir.path(), "--x", 100));
}

TEST(SingleInstance, ALeftoverSocketFileDoesNotStopTheNextStart)
{
    test::TempDir dir;
    std::ofstream(dir.path() / SingleInstance::socketFileName) << "stale";
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_GE(first.listenHandle(), 0);
    ASSERT_TRUE(SingleInstance::send(dir.path(), "--after-crash", 2000));
    EXPECT_EQ(receive(first), "--after-crash");
}

TEST(SingleInstance, WithoutAFolderNobodyCanBeToldApart)
{
    SingleInstance none({});
    EXPECT_EQ(none.claim(), Claim::unavailable);

    test::TempDir dir;
    SingleInstance missing(dir.path() / "no" / "such" / "folder");
    EXPECT_EQ(missing.claim(), Claim::unavailable);
}

TEST(SingleInstance, APathTooLongForASocketStillLocks)
{
    test::TempDir dir;
    fs::path deep = dir.path();
    while (deep.string().size() < 120)
        deep /= "tief";
    fs::create_directories(deep);

    SingleInstance first(deep);
    EXPECT_EQ(first.claim(), Claim::first);
    EXPECT_EQ(first.listenHandle(), -1);
    SingleInstance second(deep);
    EXPECT_EQ(second.claim(), Claim::another);
    EXPECT_FALSE(SingleInstance::send(deep, "--x", 100));
}

TEST(InstanceFolder, PrefersTheRuntimeFolderThenAPrivateOne)
{
    test::TempDir dir;
    const fs::path runtime = dir.path() / "run";
    fs::create_directory(runtime);
    const fs::path base = dir.path() / "tmp";
    fs::create_directory(base);
    const uid_t me = ::getuid();
    const fs::path fallback = base / ("tamsovox-pro-" + std::to_string(me));

    struct Case { const char* name; std::optional<std::string> xdg; fs::path expected; };
    const Case cases[] {
        { "runtime folder", runtime.string(), runtime },
        { "unset", std::nullopt, fallback },
        { "empty", std::string(), fallback },
        { "relative", std::string("run"), fallback },
        { "missing", (dir.path() / "gone").string(), fallback },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instanceFolderFor(c.xdg ? c.xdg->c_str() : nullptr, base, me), c.expected);
    }
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(InstanceFolder, RefusesAFallbackOthersCouldTouch)
{
    test::TempDir dir;
    const uid_t me = ::getuid();
    const fs::path folder = dir.path() / ("tamsovox-pro-" + std::to_string(me));

    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(instanceFolderFor(nullptr, dir.path(), me), fs::path());

    fs::remove(folder);
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", folder);
    ::chmod((dir.path() / "elsewhere").c_str(), 0700);
    EXPECT_EQ(instanceFolderFor(nullptr, dir.path(), me), fs::path()) << "a symbolic link is refused";

    fs::remove(folder);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(instanceFolderFor(nullptr, dir.path(), me + 1), fs::path()) << "a folder of another user is refused";
    EXPECT_EQ(instanceFolderFor(nullptr, {}, me), fs::path());
}

} // namespace
} // namespace tvp
