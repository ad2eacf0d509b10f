/*
 * Tests the single-instance guard. claim() takes a lock in a folder and reports first, another or
 * unavailable. The first instance can listen on a Unix socket in that folder, and later starts
 * pass their command line to it through the static send(). Inbox collects what the listener's
 * handler delivers, so tests can wait for messages in order. connectTo, SilentClients and
 * BusyClient act as clients that stall, trickle or flood, to show that the listener serves every
 * connection at once, bounds each one, cuts messages at maxMessageBytes and stops without waiting.
 * The last tests check what may be removed from the socket's place and how instanceFolderFor picks
 * and guards its folder.
 */
#include "app/platform/SingleInstance.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvp {
namespace {

namespace fs = std::filesystem;

using Claim = SingleInstance::Claim;

// What the first start hears, as the window would get it: each finished message in
// the order they finished. Declared before the SingleInstance it listens to.
class Inbox {
public:
    // The handler may be called from another thread, so each message is appended under the mutex
    // and all waiters are woken. The Inbox has to outlive the listener that holds this handler.
    InstanceListener::MessageHandler handler()
    {
        return [this](std::string message) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::move(message));
            arrived.notify_all();
        };
    }

    // The next message; nothing when none came within `guard` (a hang guard only).
    std::optional<std::string> next(std::chrono::seconds guard = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate returns false only when the guard ran out with the queue still
        // empty.
        if (!arrived.wait_for(lock, guard, [&] { return !messages.empty(); }))
            return std::nullopt;
        // Takes the oldest message, so messages come out in the order they arrived.
        auto message = std::move(messages.front());
        messages.erase(messages.begin());
        return message;
    }

    // Waits for `wanted`; everything that came until then, in order.
    std::vector<std::string> until(const std::string& wanted, std::chrono::seconds guard = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Removes nothing and returns the whole queue, which may lack wanted if the guard ran out
        // first.
        arrived.wait_for(lock, guard, [&] { return std::find(messages.begin(), messages.end(), wanted) != messages.end(); });
        return messages;
    }

    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> messages;
};

std::optional<std::string> receive(Inbox& inbox) { return inbox.next(); }

mode_t modeOf(const fs::path& p)
{
    // lstat reports a link's own mode. If the call fails, info stays zeroed and the result is 0.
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
    // Claiming again on the same object must return first, not lock against itself.
    EXPECT_EQ(first->claim(), Claim::first) << "claiming again keeps what it holds";

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), Claim::another);
    // An instance that is not first opens no socket, so its handle is -1.
    EXPECT_EQ(second.listenHandle(), -1);

    first.reset();
    // Destroying the owner removes the socket file and frees the lock, so a new object becomes
    // first.
    EXPECT_FALSE(fs::exists(dir.path() / SingleInstance::socketFileName)) << "the socket goes with its owner";
    SingleInstance third(dir.path());
    EXPECT_EQ(third.claim(), Claim::first);
}

TEST(SingleInstance, CommandLinesReachTheRunningInstance)
{
    test::TempDir dir;
    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_TRUE(first.listen(inbox.handler()));

    // The cases are empty, option-like, a quoted non-ASCII path and 10000 bytes. Each has to
    // arrive byte for byte, one message per send.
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
        EXPECT_EQ(receive(inbox), commandLine);
    }
    // Each receive took exactly one message, so an empty inbox shows nothing was split or
    // repeated.
    EXPECT_TRUE(inbox.all().empty()) << "nothing else came";
}

TEST(SingleInstance, AnOverlongMessageIsCutAtTheLimit)
{
    test::TempDir dir;
    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_TRUE(first.listen(inbox.handler()));

    // The message is 5000 bytes past the limit, and exactly maxMessageBytes are delivered. It is
    // sent from another thread while this one waits on the inbox.
    const std::string huge(SingleInstance::maxMessageBytes + 5000, 'x');
    std::thread sender([&] { SingleInstance::send(dir.path(), huge, 5000); });
    const auto message = receive(inbox);
    sender.join();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->size(), SingleInstance::maxMessageBytes);
}

TEST(SingleInstance, ASecondStartWaitsForAFirstThatIsStillStarting)
{
    test::TempDir dir;
    Inbox inbox;
    SingleInstance first(dir.path());
    // The sender starts before the first instance claims and listens. send has to keep trying
    // within its limit, not fail at once, so the message arrives after the listener comes up about
    // 100 ms later.
    std::thread sender([&] { EXPECT_TRUE(SingleInstance::send(dir.path(), "--later", 10000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_TRUE(first.listen(inbox.handler()));
    EXPECT_EQ(receive(inbox), "--later");
    sender.join();
}

TEST(SingleInstance, SendingWithNobodyListeningFails)
{
    test::TempDir dir;
    // No socket, an empty folder path, or a plain file at the socket's name all make send return
    // false.
    EXPECT_FALSE(SingleInstance::send(dir.path(), "--x", 100));
    EXPECT_FALSE(SingleInstance::send({}, "--x", 100));

    // a file left behind by an instance that died is no listener
    std::ofstream(dir.path() / SingleInstance::socketFileName) << "stale";
    EXPECT_FALSE(SingleInstance::send(dir.path(), "--x", 100));
}

TEST(SingleInstance, ALeftoverSocketFileDoesNotStopTheNextStart)
{
    test::TempDir dir;
    // A stale file in the socket's place does not stop the claim, and the listener still comes up
    // there.
    std::ofstream(dir.path() / SingleInstance::socketFileName) << "stale";
    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_GE(first.listenHandle(), 0);
    ASSERT_TRUE(first.listen(inbox.handler()));
    ASSERT_TRUE(SingleInstance::send(dir.path(), "--after-crash", 2000));
    EXPECT_EQ(receive(inbox), "--after-crash");
}

TEST(SingleInstance, WithoutAFolderNobodyCanBeToldApart)
{
    // With an empty path or a folder that does not exist, no lock can be taken, so claim gives
    // unavailable.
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
    // Grows the path past 120 characters, more than sun_path can hold. The lock still works, but
    // no listener comes up, listenProblem says "zu lang", and send fails.
    while (deep.string().size() < 120)
        deep /= "tief";
    fs::create_directories(deep);

    SingleInstance first(deep);
    EXPECT_EQ(first.claim(), Claim::first);
    EXPECT_EQ(first.listenHandle(), -1);
    EXPECT_NE(first.listenProblem().find("zu lang"), std::string::npos) << first.listenProblem();
    SingleInstance second(deep);
    EXPECT_EQ(second.claim(), Claim::another);
    EXPECT_FALSE(SingleInstance::send(deep, "--x", 100));
}

// Per-connection time limit for tests where the listener must never drop a slow client itself.
constexpr auto forEver = std::chrono::hours(1); // patience no test outlives

// A plain client of the first start's socket, blocking, with its waits bounded so that a
// listener that never answers fails the test instead of hanging it.
int connectTo(const fs::path& folder)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval guard { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = (folder / SingleInstance::socketFileName).string();
    std::copy(path.begin(), path.end(), address.sun_path);
    // A failed connect gives -1, which SilentClients::allConnected looks for.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Clients that connect and never send a byte.
struct SilentClients {
    // Connects count clients; each failed connect is kept as -1.
    SilentClients(const fs::path& folder, int count)
    {
        for (int i = 0; i < count; ++i)
            fds.push_back(connectTo(folder));
    }
    ~SilentClients()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    bool allConnected() const { return std::find(fds.begin(), fds.end(), -1) == fds.end(); }
    std::vector<int> fds;
};

// A client that writes one byte a second and never finishes, or one that pours out
// megabytes; each until told to stop or the listener hangs up.
class BusyClient {
public:
    enum Kind { slow, flooding };
    BusyClient(const fs::path& folder, Kind kind) : fd(connectTo(folder))
    {
        worker = std::thread([this, kind] {
            // Slow sends 1-byte 's' chunks, and flooding sends 64 KiB 'f' chunks.
            const std::string chunk(kind == slow ? 1 : 64 * 1024, kind == slow ? 's' : 'f');
            std::size_t sent = 0;
            std::unique_lock<std::mutex> lock(mutex);
            // Stops when told to, when a send fails because the listener hung up, or after 64 MiB
            // in all.
            while (!stopping && fd >= 0 && sent < 64 * 1024 * 1024) {
                // The lock is released during send so the destructor can set stopping while a send
                // blocks.
                lock.unlock();
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                lock.lock();
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
                // The slow client waits up to a second between bytes but wakes at once when
                // stopping is set.
                if (kind == slow)
                    wake.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; });
            }
        });
    }
    // Sets stopping, wakes the waiting worker and shuts the socket down so a send blocked on a
    // full buffer returns. Only then does it join, and it closes the descriptor after the worker
    // is done with it.
    ~BusyClient()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        worker.join();
        if (fd >= 0)
            ::close(fd);
    }
    // May be -1 when connecting failed; the worker then sends nothing.
    const int fd;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread worker;
};

// Runs `work`; when it has not returned after `guard` the test program ends as failed,
// since the work is stuck on things the test is about to destroy.
void mustReturnWithin(std::chrono::seconds guard, const char* what, std::function<void()> work)
{
    // The flag is shared with the watchdog through a shared_ptr. _Exit skips destructors and exit
    // handlers, so nothing the stuck work uses is torn down under it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread watchdog([done, guard, what] {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (!done->load()) {
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "Failure: %s did not return within %d s\n", what, static_cast<int>(guard.count()));
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    done->store(true);
    watchdog.join();
}

TEST(SingleInstance, ASecondStartGetsThroughWhateverOtherClientsDo)
{
    // The others never finish (the listener would wait an hour for them): only a listener
    // that serves every connection side by side, and makes room when all places are
    // taken, hears the second start.
    struct Case { const char* name; int silent; bool slow; bool flooding; };
    // "all of them at once" means 40 silent clients plus one slow and one flooding client.
    const Case cases[] {
        { "one silent client", 1, false, false },
        { "a client sending one byte a second", 0, true, false },
        { "a client pouring out megabytes", 0, false, true },
        { "more silent clients than places", 40, false, false },
        { "all of them at once", 40, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Inbox inbox;
        SingleInstance first(dir.path());
        ASSERT_EQ(first.claim(), Claim::first);
        ASSERT_TRUE(first.listen(inbox.handler(), forEver));

        SilentClients silent(dir.path(), c.silent);
        ASSERT_TRUE(silent.allConnected());
        std::optional<BusyClient> slow, flooding;
        if (c.slow)
            slow.emplace(dir.path(), BusyClient::slow);
        if (c.flooding)
            flooding.emplace(dir.path(), BusyClient::flooding);

        // The second start has to get through within its send limit while every other client
        // stalls or floods.
        ASSERT_TRUE(SingleInstance::send(dir.path(), "--zweiter-start", 3000));
        const auto heard = inbox.until("--zweiter-start");
        // It arrives exactly once. Anything else heard can only be the flood, cut to
        // maxMessageBytes of 'f'.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "--zweiter-start"), 1);
        for (const auto& message : heard) {
            if (message != "--zweiter-start") {
                EXPECT_EQ(message, std::string(SingleInstance::maxMessageBytes, 'f')) << "only the flood, cut";
            }
        }
    }
}

TEST(SingleInstance, StoppingDoesNotWaitForClients)
{
    test::TempDir dir;
    Inbox inbox;
    auto first = std::make_unique<SingleInstance>(dir.path());
    ASSERT_EQ(first->claim(), Claim::first);
    ASSERT_TRUE(first->listen(inbox.handler(), forEver));

    SilentClients silent(dir.path(), 5);
    ASSERT_TRUE(silent.allConnected());
    // halfway sends a message without finishing it, and that message must not be passed on when
    // the listener stops.
    const int halfway = connectTo(dir.path());
    ASSERT_EQ(::send(halfway, "--halb", 6, MSG_NOSIGNAL), 6);
    BusyClient slow(dir.path(), BusyClient::slow);
    // Accepted in order: once this one is heard, the listener holds all the others.
    ASSERT_TRUE(SingleInstance::send(dir.path(), "--da", 3000));
    // next() removes "--da", so the later all() check sees only what arrived afterwards.
    ASSERT_EQ(inbox.next(), "--da");

    // Destroying first stops the listener, which has to finish within 10 s while clients still
    // hold connections.
    mustReturnWithin(std::chrono::seconds(10), "stopping the listener", [&] { first.reset(); });
    EXPECT_FALSE(fs::exists(dir.path() / SingleInstance::socketFileName));
    char byte = 0;
    // A recv result of 0 means the listener closed this connection.
    EXPECT_EQ(::recv(halfway, &byte, 1, 0), 0) << "the clients are hung up on";
    EXPECT_EQ(::recv(silent.fds.front(), &byte, 1, 0), 0);
    EXPECT_EQ(inbox.all(), std::vector<std::string>()) << "nothing unfinished was passed on";
    ::close(halfway);
}

TEST(SingleInstance, AConnectionThatOverstaysIsDroppedUnheard)
{
    test::TempDir dir;
    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    // Each connection here gets 100 ms to finish its message.
    ASSERT_TRUE(first.listen(inbox.handler(), std::chrono::milliseconds(100)));

    const int fd = connectTo(dir.path());
    ASSERT_EQ(::send(fd, "--halb", 6, MSG_NOSIGNAL), 6);
    char byte = 0;
    // The client blocks in recv until the listener drops it at its limit; the 10 s receive timeout
    // from connectTo bounds this wait.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the listener hangs up";
    ::close(fd);

    ASSERT_TRUE(SingleInstance::send(dir.path(), "--danach", 3000));
    EXPECT_EQ(inbox.next(), "--danach") << "the unfinished message went nowhere";
}

TEST(SingleInstance, OnlyTheSameUserIsHeard)
{
    // Runs only as root. Modes 0711 on the folder and 0777 on the socket let user 65534 reach and
    // connect, so the refusal has to come from the listener.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to speak as another user";
    test::TempDir dir;
    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    ASSERT_TRUE(first.listen(inbox.handler()));
    ::chmod(dir.path().c_str(), 0711);
    ::chmod((dir.path() / SingleInstance::socketFileName).c_str(), 0777);

    // The other user says through a pipe how far it got, so that a failure names what
    // happened: the test needs that user to reach the socket and be turned away there.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // Writes the report and leaves with _exit, so the child does not run the test framework's
        // cleanup.
        const auto tell = [&](const std::string& what) {
            [[maybe_unused]] const auto written = ::write(report[1], what.data(), what.size());
            ::_exit(0);
        };
        if (::setuid(65534) != 0)
            tell(std::string("could not become user 65534: ") + std::strerror(errno));
        const int fd = connectTo(dir.path());
        if (fd < 0)
            tell("user 65534 could not connect to " + (dir.path() / SingleInstance::socketFileName).string() + ": "
                 + std::strerror(errno) + " (a folder on the way that other users cannot enter?)");
        // Whether or not the listener already closed the connection, "connected" is reported; the
        // test checks only that the socket was reached.
        [[maybe_unused]] const auto sent = ::send(fd, "--fremd", 7, MSG_NOSIGNAL); // may meet a closed door
        tell("connected");
    }
    ::close(report[1]);
    std::string heard;
    char buffer[512];
    // Reads until every write end is closed. The parent closed its own copy first, so the loop
    // ends when the child exits.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        heard.append(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(heard, "connected") << (heard.empty() ? "the other user's process ended without a word"
                                                    : "the other user has to reach the socket to be turned away there");

    ASSERT_TRUE(SingleInstance::send(dir.path(), "--eigen", 3000));
    // The first message heard has to be "--eigen", which shows that "--fremd" was never passed on.
    EXPECT_EQ(inbox.next(), "--eigen");
}

// What a dead instance or someone else may have left where the socket belongs.
struct LeftInPlace {
    const char* name;
    std::function<void(const fs::path& place)> make;
    // True when claim may remove the object and listen in its place.
    bool replaced;
    const char* problem; // part of the reason given when it stays
};

// A socket file nobody listens on any more, as an instance that died leaves it.
void leaveDeadSocket(const fs::path& place)
{
    // Binding creates the socket file, and closing without removing it leaves a file that nobody
    // listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = place.string();
    std::copy(path.begin(), path.end(), address.sun_path);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// Creates the object, records its inode and owner, then claims. When replaced, listening works
// with no problem text and a message gets through. When kept, there is no listener, the reason
// names both the problem and the path, and the inode and owner are unchanged.
void checkWhatHappensTo(const LeftInPlace& c)
{
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path place = dir.path() / SingleInstance::socketFileName;
    c.make(place);
    struct stat before {};
    ASSERT_EQ(::lstat(place.c_str(), &before), 0);

    Inbox inbox;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), Claim::first);
    if (c.replaced) {
        EXPECT_EQ(first.listenProblem(), "");
        ASSERT_TRUE(first.listen(inbox.handler()));
        ASSERT_TRUE(SingleInstance::send(dir.path(), "--zweiter-start", 3000));
        EXPECT_EQ(inbox.next(), "--zweiter-start");
    } else {
        EXPECT_EQ(first.listenHandle(), -1);
        EXPECT_NE(first.listenProblem().find(c.problem), std::string::npos) << first.listenProblem();
        EXPECT_NE(first.listenProblem().find(place.string()), std::string::npos) << first.listenProblem();
        struct stat after {};
        ASSERT_EQ(::lstat(place.c_str(), &after), 0) << "it is kept";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

TEST(SingleInstance, WhatLiesInTheSocketsPlaceGoesOnlyWhenItIsPlainlyOurs)
{
    // An empty folder, a file, a dead socket and a link to a folder are all replaced. A folder
    // with content stays, with a reason containing "Ordner".
    const LeftInPlace cases[] {
        { "an empty folder", [](const fs::path& p) { fs::create_directory(p); }, true, "" },
        { "a file", [](const fs::path& p) { std::ofstream(p) << "stale"; }, true, "" },
        { "the socket of an instance that died", leaveDeadSocket, true, "" },
        { "a link to a folder", [](const fs::path& p) {
              fs::create_directory(p.parent_path() / "ziel");
              std::ofstream(p.parent_path() / "ziel" / "wichtig") << "bleibt";
              fs::create_directory_symlink(p.parent_path() / "ziel", p);
          },
          true, "" },
        { "a folder with something in it", [](const fs::path& p) {
              fs::create_directory(p);
              std::ofstream(p / "wichtig") << "bleibt";
          },
          false, "Ordner" },
    };
    for (const auto& c : cases)
        checkWhatHappensTo(c);
}

TEST(SingleInstance, WhatBelongsToAnotherUserStaysInTheSocketsPlace)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make something of another user";
    // Root only: each object is handed to user 65534 and has to stay, with the reason containing
    // "anderen Benutzer".
    const LeftInPlace cases[] {
        { "a file", [](const fs::path& p) { std::ofstream(p) << "fremd"; ::lchown(p.c_str(), 65534, 65534); },
          false, "anderen Benutzer" },
        { "an empty folder", [](const fs::path& p) { fs::create_directory(p); ::lchown(p.c_str(), 65534, 65534); },
          false, "anderen Benutzer" },
        { "a socket", [](const fs::path& p) { leaveDeadSocket(p); ::lchown(p.c_str(), 65534, 65534); },
          false, "anderen Benutzer" },
    };
    for (const auto& c : cases)
        checkWhatHappensTo(c);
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
    // The runtime folder is taken only when it is set, absolute and existing. Otherwise the result
    // is a folder under base named with the uid, created with mode 0700.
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

    // A fallback folder that others can write to is refused with an empty path.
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
    // The folder was made by the caller, so passing me + 1 as the uid makes its owner differ, and
    // it is refused. An empty base is refused too.
    EXPECT_EQ(instanceFolderFor(nullptr, dir.path(), me + 1), fs::path()) << "a folder of another user is refused";
    EXPECT_EQ(instanceFolderFor(nullptr, {}, me), fs::path());
}

} // namespace
} // namespace tvp
