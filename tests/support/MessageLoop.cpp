/*
 * Drives the JUCE message loop in small slices: runMessageLoopUntil polls its condition between
 * one-millisecond dispatch runs, and flushMessageLoop posts a marker message and waits for it
 * through that same loop.
 */
#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tvp::test
{

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    // done() is checked first, so a condition that already holds returns without dispatching
    // anything.
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        runMessageLoopFor (1);
    return done();
}

bool flushMessageLoop (int timeoutMilliseconds)
{
    // shared: the marker may arrive after a timed-out wait has returned
    auto arrived = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    return runMessageLoopUntil ([&] { return arrived->load(); }, timeoutMilliseconds);
}

} // namespace tvp::test
