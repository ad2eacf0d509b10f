// An AudioEngine on the virtual devices of tests/support: a stereo microphone, the virtual
// cable and headphones, all stepped in simulated time; the watchdog is ticked by hand and
// the log is captured.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/params/ChainParams.h"
#include "support/MessageLoop.h"
#include "support/TestAudioDeviceType.h"
#include "tests/engine/PassThroughParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace juce
{
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{ \"" << a.joinIntoString ("\", \"").toStdString() << "\" }";
}
} // namespace juce

namespace tvp::test
{

// Texts with umlauts and dashes are UTF-8 here; juce::String reads a plain char pointer as ASCII.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

inline juce::StringArray utf8Lines (std::initializer_list<const char*> lines)
{
    juce::StringArray result;
    for (const auto* line : lines)
        result.add (utf8 (line));
    return result;
}

inline constexpr double tau = 6.283185307179586;
inline const juce::String cableName = "CABLE Input (VB-Audio Virtual Cable)";

// Collects the log lines the engine writes (message thread only).
class LogCapture final : public juce::Logger
{
public:
    LogCapture()  { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }
    int count (const char* line) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l == utf8 (line) ? 1 : 0;
        return n;
    }

    juce::StringArray lines;
};

// Parameters with every stage off: the processed voice is the input times the output gain.
inline ChainParams transparentParams (float outputGainDb = 0.0f)
{
    auto p = passThroughParams();
    p.output.gainDb = outputGainDb;
    return p;
}

inline double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

// RMS of channel 0 over the last `seconds` of a capture.
inline double tailRms (const juce::AudioBuffer<float>& b, double seconds, double rate = 48000.0)
{
    const int n = std::min (b.getNumSamples(), (int) (seconds * rate));
    return n > 0 ? rms (b.getReadPointer (0, b.getNumSamples() - n), n) : 0.0;
}

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override { makeEngine(); }

    void TearDown() override
    {
        engine.reset();
        flushMessageLoop();
    }

    // Builds the engine over this world; `types` are the device types every manager gets.
    void makeEngine (const juce::StringArray& types = { "Test" })
    {
        engine.reset();
        engine = std::make_unique<AudioEngine> ([w = world, types] (juce::AudioDeviceManager& m)
        {
            for (const auto& t : types)
                w->attachTo (m, t);
        });
        engine->stopTimer(); // the tests tick the watchdog themselves
        engine->changeCallback = [this] { ++changes; };
    }

    void sineInput (TestDevice& device, double frequency, float amplitude, double rate = 48000.0)
    {
        device.setInputGenerator ([=] (int, std::int64_t frame)
        {
            return amplitude * (float) std::sin (tau * frequency * (double) frame / rate);
        });
    }

    // Opens microphone and cable (and the headphones as monitor) and ticks once.
    void openAll (bool withMonitor = true)
    {
        ASSERT_EQ (engine->openInput ("Mic"), juce::String());
        ASSERT_EQ (engine->openCableOutput (cableName), juce::String());
        if (withMonitor)
        {
            ASSERT_EQ (engine->openMonitorOutput ("Headphones"), juce::String());
        }
        engine->timerCallback();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            engine->timerCallback();
    }

    std::shared_ptr<TestDeviceWorld> world = std::make_shared<TestDeviceWorld>();
    TestDevice& mic = world->addDevice ({ .name = "Mic", .numInputChannels = 2 });
    TestDevice& cable = world->addDevice ({ .name = cableName, .numOutputChannels = 2 });
    TestDevice& phones = world->addDevice ({ .name = "Headphones", .numOutputChannels = 2 });
    LogCapture log;
    std::unique_ptr<AudioEngine> engine;
    int changes = 0;
};

} // namespace tvp::test
