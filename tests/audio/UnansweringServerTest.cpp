// The sound server's device type against a server that takes the connection and never
// answers (a hung one): a local socket that nobody reads. No call waits past the
// deadline, and a type that met such a server does not wait for it again.
#include "engine/audio/PulseAudioDeviceType.h"

#include "tests/platform/TempDir.h"
#include "tests/support/SilentSocket.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tvp;
using namespace tvp::test;

namespace
{

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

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

} // namespace
