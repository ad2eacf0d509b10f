// Collects everything written to the log while it lives, from any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace tvp::test
{

class LogCapture : public juce::Logger
{
public:
    LogCapture()  { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock lock (mutex);
        text << message << "\n";
    }
    juce::String all() const
    {
        const juce::ScopedLock lock (mutex);
        return text;
    }

private:
    juce::CriticalSection mutex;
    juce::String text;
};

} // namespace tvp::test
