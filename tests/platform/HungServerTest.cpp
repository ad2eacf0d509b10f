// The platform layer's calls to the sound server (creating the cable, reading and setting
// the default microphone) against a server that hangs: each waits for it once, up to the
// device type's deadline, and a termination signal ends a wait under way at once.
#include "app/platform/PulseCable.h"
#include "app/platform/PulseDefaultSource.h"
#include "app/platform/TerminationSignals.h"
#include "engine/audio/PulseConnection.h"

#include "TempDir.h"
#include "tests/support/HungServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace tvp {
namespace {

struct ServerCall {
    const char* what;
    const char* name;
    std::string (*call)(const std::string& address);
    std::string_view error;   // what the caller is told
};

const ServerCall serverCalls[] = {
    {"creating the cable", "CreatingTheCable", [](const std::string& a) { return createVirtualCable(a); }, cable::noServer},
    {"reading the default microphone", "ReadingTheDefaultMic",
     [](const std::string& a) {
         CaptureSource current;
         return PulseDefaultSource(a).readDefaultCaptureDevice(current);
     },
     DefaultSource::devicesUnreadable},
    {"setting the default microphone", "SettingTheDefaultMic",
     [](const std::string& a) { return PulseDefaultSource(a).setDefaultCaptureDevice("test_mic"); }, {}},
};

struct HangCase {
    const ServerCall* call;
    test::Hang hang;
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.call->what << " on " << test::describe(c.hang); }

class HungServerCalls : public ::testing::TestWithParam<HangCase> {
protected:
    test::TempDir tmp;
    // libpulse may write its cookie and read its settings here: keep it in ours
    test::ScopedEnv home{"HOME", tmp.path().string()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", tmp.path().string()};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path().string()};
    test::ScopedEnv server{"PULSE_SERVER", "unix:" + (tmp.path() / "missing").string()};
    const std::filesystem::path socket = tmp.path() / "hung";
};

// One wait of the deadline (2 s) at most: a request that ran out is the end of the call,
// not the start of the next wait (a 3 s deadline, or two waits, take 3 s and more).
TEST_P(HungServerCalls, WaitsOnceUpToTheDeadline)
{
    test::HungServer hung(GetParam().hang, socket);
    ASSERT_TRUE(hung.ok());
    const auto start = std::chrono::steady_clock::now();
    const auto error = GetParam().call->call(hung.address);
    const double seconds = test::secondsSince(start);
    if (GetParam().call->error.empty())
        EXPECT_NE(error, "");
    else
        EXPECT_EQ(error, GetParam().call->error);
    EXPECT_GE(seconds, 0.9 * PulseConnection::answerSeconds) << "it waited for the server";
    EXPECT_LT(seconds, 2.9) << "it waited longer than the deadline, or more than once";
}

// The signal comes while the call waits (the server holds its connection or request):
// the call returns at once, long before the deadline would end it, and a call after the
// signal does not wait at all.
TEST_P(HungServerCalls, ATerminationSignalEndsTheWaitUnderWay)
{
    const auto hang = GetParam().hang;
    const auto* call = GetParam().call;
    const auto socketPath = socket;
    const auto result = test::inFreshProcess([&] {
        test::HungServer hung(hang, socketPath);
        TerminationSignals signals(&PulseConnection::stopAllWaits);
        if (!hung.ok() || signals.readHandle() < 0)
            return test::StoppedWait{};
        return test::stopWhileWaiting(
            hung, [&] { call->call(hung.address); }, [] { ::kill(::getpid(), SIGTERM); });
    });
    ASSERT_TRUE(result.ran);
    ASSERT_TRUE(result.began) << "the call did not get to wait for the server";
    std::cout << "the wait ended " << result.afterStop * 1000.0 << " ms after the signal\n";
    EXPECT_LT(result.afterStop, 0.5) << "the deadline (2 s) ended it, not the signal";
    EXPECT_LT(result.nextCall, 0.5);
}

std::vector<HangCase> allCases()
{
    std::vector<HangCase> cases;
    for (const auto& call : serverCalls)
        for (auto hang : {test::Hang::atConnect, test::Hang::atRequest})
            cases.push_back({&call, hang});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, HungServerCalls, ::testing::ValuesIn(allCases()),
                         [](const auto& p) {
                             return std::string(p.param.call->name)
                                  + (p.param.hang == test::Hang::atConnect ? "AtConnect" : "AtRequest");
                         });

} // namespace
} // namespace tvp
