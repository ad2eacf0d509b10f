/*
 * Tests that SIGTERM, SIGINT and SIGHUP become a readable byte on readHandle() instead of ending
 * the process, and that consume() drains it. They also check that an optional hook runs inside the
 * handler only while its object lives, that a second live object gets no handle, and that the
 * earlier handler returns afterwards.
 */
#include "app/platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>

namespace tvp {
namespace {

bool readable(int fd)
{
    // A zero timeout makes poll return at once, so the check never blocks.
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) == 1;
}

TEST(TerminationSignals, SignalsBecomeReadableInsteadOfEndingTheProcess)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signal);
        TerminationSignals signals;
        ASSERT_GE(signals.readHandle(), 0);
        EXPECT_FALSE(readable(signals.readHandle()));
        EXPECT_FALSE(signals.consume());

        ::raise(signal);
        ::raise(signal);
        EXPECT_TRUE(readable(signals.readHandle()));
        // Two raises still yield one true from consume(), which empties every pending byte.
        EXPECT_TRUE(signals.consume());
        EXPECT_FALSE(readable(signals.readHandle())) << "consume empties the pipe";
        EXPECT_FALSE(signals.consume());
    }
}

// What must stop while the message loop is busy (a wait on a frozen sound server) hears
// of the signal in the handler itself; the pipe still gets its byte.
TEST(TerminationSignals, TheHookRunsInTheHandlerUntilTheObjectGoes)
{
    // Static and sig_atomic_t, so the captureless hook can write it from inside the signal
    // handler.
    static volatile std::sig_atomic_t hooked = 0;
    hooked = 0;
    {
        TerminationSignals signals([]() noexcept { hooked = hooked + 1; });
        ASSERT_GE(signals.readHandle(), 0);
        ::raise(SIGTERM);
        EXPECT_EQ(hooked, 1);
        EXPECT_TRUE(signals.consume());
    }
    TerminationSignals plain;
    ::raise(SIGTERM);
    EXPECT_EQ(hooked, 1) << "a later object without a hook calls none";
    EXPECT_TRUE(plain.consume());
}

TEST(TerminationSignals, RestoresThePreviousHandlerAndAllowsOneObjectAtATime)
{
    static int seen = 0;
    seen = 0;
    auto previous = std::signal(SIGHUP, [](int) { ++seen; });
    {
        TerminationSignals signals;
        // While the first object lives, this one gets handle -1 and consume() is false.
        TerminationSignals second;
        EXPECT_EQ(second.readHandle(), -1);
        EXPECT_FALSE(second.consume());
        ::raise(SIGHUP);
        // The object replaced the earlier handler, so that handler is not called.
        EXPECT_EQ(seen, 0);
        EXPECT_TRUE(signals.consume());
    }
    ::raise(SIGHUP);
    EXPECT_EQ(seen, 1);
    std::signal(SIGHUP, previous);
}

} // namespace
} // namespace tvp
