// Running the JUCE message loop from a test on the message thread (the thread that runs
// the tests, see AudioTestMain.cpp): change messages, async updates and timers are
// delivered only while one of these runs.
#pragma once

#include <functional>

namespace tvp::test
{

/** Dispatches messages for about `milliseconds`. */
void runMessageLoopFor (int milliseconds);

/** Dispatches messages until `done` returns true or `timeoutMilliseconds` have passed;
    returns `done()`. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds = 5000);

/** Dispatches every message posted before this call (and whatever those post in turn ahead
    of the marker). Returns false when the marker did not come through in time. */
bool flushMessageLoop (int timeoutMilliseconds = 5000);

} // namespace tvp::test
