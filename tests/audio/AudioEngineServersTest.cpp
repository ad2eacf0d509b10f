// The engine on a real JACK server, started and stopped by tests/scripts/with-jack.sh
// (the sound servers' end-to-end tests are in SoundServerTest.cpp). Without it the tests skip.
#include "EngineFixture.h"

#include <cstdlib>

using namespace tvp;
using namespace tvp::test;

namespace
{

TEST (JackServer, EngineRunsAllThreeRolesThroughJack)
{
    if (std::getenv ("TVP_JACK_SERVER") == nullptr)
        GTEST_SKIP() << "runs under tests/scripts/with-jack.sh";

    LogCapture log;
    AudioEngine engine;
    ASSERT_EQ (engine.getDeviceType(), "JACK");
    ASSERT_TRUE (engine.getInputDeviceNames().contains ("system"));
    ASSERT_EQ (engine.openInput ("system"), juce::String());
    ASSERT_EQ (engine.openCableOutput ("system"), juce::String());
    ASSERT_EQ (engine.openMonitorOutput ("system"), juce::String());
    engine.setMonitoring (true);

    // the engine's own watchdog ticks meanwhile: a silent device would be reopened
    EXPECT_TRUE (runMessageLoopUntil ([&] { return engine.getStatus().load > 0.0f; }, 10000));
    runMessageLoopFor (3500);
    const auto s = engine.getStatus();
    EXPECT_TRUE (s.inputOpen);
    EXPECT_TRUE (s.cableOpen);
    EXPECT_TRUE (s.monitorOpen);
    EXPECT_EQ (s.inputName, "system");
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.bufferSize, 256);
    EXPECT_EQ (s.cableSampleRate, 48000.0);
    EXPECT_EQ (s.monitorSampleRate, 48000.0);
    EXPECT_EQ (engine.inputManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine.cableManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine.monitorManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (log.count ("Eingang reagiert nicht – Gerät wird neu geöffnet."), 0) << log.lines.joinIntoString ("\n");
    EXPECT_FALSE (s.inputLost);
}

} // namespace
