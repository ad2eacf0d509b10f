// The sound server's device type against a server that takes the connection and never
// answers (a hung one): a local socket that nobody reads. No call waits past the
// deadline, and a type that met such a server does not wait for it again.
#include "engine/audio/PulseAudioDeviceType.h"

#include "tests/platform/TempDir.h"
#include "tests/support/HungServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace tvp;
using namespace tvp::test;

namespace
{

class UnansweringServer : public ::testing::Test
{
protected:
    TempDir tmp;
    // libpulse may write its cookie and read its settings here: keep it in ours
    ScopedEnv home { "HOME", tmp.path().string() };
    ScopedEnv config { "XDG_CONFIG_HOME", tmp.path().string() };
    ScopedEnv runtime { "XDG_RUNTIME_DIR", tmp.path().string() };
    ScopedEnv server { "PULSE_SERVER", "unix:" + (tmp.path() / "silent").string() };
    SilentSocket silent { tmp.path() / "silent" };
};

// Without a deadline each scan waits until libpulse itself gives up (30 s); one that waited
// the deadline at every scan would take 20 s for these ten.
TEST_F (UnansweringServer, ScansListNothingAndWaitOnlyOnce)
{
    ASSERT_TRUE (silent.ok);
    PulseAudioDeviceType type;
    const auto start = std::chrono::steady_clock::now();
    for (int scan = 0; scan < 10; ++scan)
        type.scanForDevices();
    const double seconds = secondsSince (start);
    EXPECT_LT (seconds, 10.0);
    EXPECT_GE (seconds, 0.5 * PulseConnection::answerSeconds) << "it waited for the server once";
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_EQ (type.createDevice ("CABLE Input", {}), nullptr);
}

TEST_F (UnansweringServer, ConnectingGivesUpAtTheDeadlineAndCanBeAskedAgain)
{
    ASSERT_TRUE (silent.ok);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto connection = PulseConnection::connect (error, 0.5);
    EXPECT_LT (secondsSince (start), 10.0);
    ASSERT_NE (connection, nullptr) << error;   // still connecting
    EXPECT_FALSE (connection->isConnected());
    EXPECT_EQ (connection->awaitReady (0.0), PulseConnection::State::connecting);
    std::vector<ServerDevice> devices { ServerDevice {} };
    std::string defaultSource, defaultSink;
    EXPECT_FALSE (connection->listDevices (devices, defaultSource, defaultSink));
    EXPECT_TRUE (devices.empty());
    // let go while the server still holds the connection: nothing waits for it
    const auto end = std::chrono::steady_clock::now();
    connection.reset();
    EXPECT_LT (secondsSince (end), 10.0);
}

// A termination signal (its handler calls stopAllWaits) while a scan waits for the server,
// at the connection or at the first request: the scan returns at once, long before the
// deadline would end it, and a scan after it does not wait at all.
class StoppedScan : public UnansweringServer, public ::testing::WithParamInterface<Hang>
{
};

TEST_P (StoppedScan, EndsAtOnce)
{
    const auto path = tmp.path() / "hung";
    const auto result = inFreshProcess ([&] {
        HungServer hung (GetParam(), path);
        ::setenv ("PULSE_SERVER", hung.address.c_str(), 1);
        if (! hung.ok())
            return StoppedWait {};
        PulseAudioDeviceType type;
        return stopWhileWaiting (hung, [&] { type.scanForDevices(); }, [] { PulseConnection::stopAllWaits(); });
    });
    ASSERT_TRUE (result.ran);
    ASSERT_TRUE (result.began) << "the scan did not get to wait for the server";
    std::cout << "the wait ended " << result.afterStop * 1000.0 << " ms after the stop\n";
    EXPECT_LT (result.afterStop, 0.5) << "the deadline (2 s) ended it, not the stop";
    EXPECT_LT (result.nextCall, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Servers, StoppedScan, ::testing::Values (Hang::atConnect, Hang::atRequest),
                          [] (const auto& p) { return p.param == Hang::atConnect ? "AtConnect" : "AtRequest"; });

} // namespace
