// A sound server that hangs, at the connection or at the first request, and a wait on it
// ended by the stop a termination signal gives. The stop holds for good (every later wait
// of the process ends at once), so it is measured in a process of its own.
#pragma once

#include "tests/support/ConnectOnlyServer.h"
#include "tests/support/SilentSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>


namespace tvp::test
{

enum class Hang
{
    atConnect,   // takes the connection and never answers
    atRequest    // answers the connection, then no request
};

inline const char* describe (Hang hang)
{
    return hang == Hang::atConnect ? "a server that never answers" : "a server that answers only the connection";
}

inline void PrintTo (Hang hang, std::ostream* os) { *os << describe (hang); }

class HungServer
{
public:
    HungServer (Hang hang, const std::filesystem::path& path) : address ("unix:" + path.string())
    {
        if (hang == Hang::atConnect)
            silent = std::make_unique<SilentSocket> (path);
        else
            connectOnly = std::make_unique<ConnectOnlyServer> (path);
    }

    bool ok() const { return silent != nullptr ? silent->ok : connectOnly->ok; }
    // Whether a client waits for it (a connection or a request it left unanswered) within `time`.
    bool waitBegan (std::chrono::milliseconds time) const
    {
        return silent != nullptr ? silent->called (time) : connectOnly->asked (time);
    }

    const std::string address;   // as PULSE_SERVER takes it

private:
    std::unique_ptr<SilentSocket> silent;
    std::unique_ptr<ConnectOnlyServer> connectOnly;
};

struct StoppedWait
{
    bool ran = false;          // the child got through
    bool began = false;        // the wait was seen under way before the stop
    double afterStop = -1.0;   // seconds from the stop until the call returned
    double nextCall = -1.0;    // seconds a call made after the stop took
};

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Runs `call` on a thread; once the server shows its wait under way, `stop` (what the
// signal handler does, or the signal itself); then `call` once more. The deadline alone
// would end the wait some 1.8 s after the stop.
inline StoppedWait stopWhileWaiting (const HungServer& server, const std::function<void()>& call,
                                     const std::function<void()>& stop)
{
    StoppedWait result;
    std::atomic<bool> returned { false };
    std::chrono::steady_clock::time_point end;
    std::thread waiter ([&] {
        call();
        end = std::chrono::steady_clock::now();
        returned = true;
    });
    // a while past the connection or request, so that the wait is surely under way
    result.began = server.waitBegan (std::chrono::seconds (5));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    result.began = result.began && ! returned;
    const auto stopped = std::chrono::steady_clock::now();
    stop();
    waiter.join();
    result.afterStop = std::chrono::duration<double> (end - stopped).count();
    const auto again = std::chrono::steady_clock::now();
    call();
    result.nextCall = secondsSince (again);
    result.ran = true;
    return result;
}

// `body` in a fresh run of the test program, which reports on stderr and ends. Not in a
// plain fork: libpulse refuses to work in the child of a process that already used it.
inline StoppedWait inFreshProcess (const std::function<StoppedWait()>& body)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    std::string said;
    EXPECT_EXIT (
        {
            const auto r = body();
            std::fprintf (stderr, "\nstopped wait: %d %d %.6f %.6f\n", r.ran, r.began, r.afterStop, r.nextCall);
            std::fflush (stderr);
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0),
        ::testing::Truly ([&] (const std::string& text) {
            said = text;
            return true;
        }));
    StoppedWait result;
    if (const auto at = said.rfind ("stopped wait: "); at != std::string::npos)
    {
        int ran = 0, began = 0;
        if (std::sscanf (said.c_str() + at, "stopped wait: %d %d %lf %lf", &ran, &began, &result.afterStop,
                         &result.nextCall)
            == 4)
        {
            result.ran = ran != 0;
            result.began = began != 0;
        }
    }
    if (! result.ran)
        ADD_FAILURE() << "the fresh run said: " << said;
    return result;
}

} // namespace tvp::test
