// The first start under PipeWire's JACK (the program started with pw-jack), end to end:
// it opens the session's microphone, not a sink seen through its monitor, and the voice
// reaches "CABLE Output". Runs inside tests/scripts/with-pipewire.sh under pw-jack (ctest
// app_tests_pipewire_jack); elsewhere it skips.
#include "AppStateFixture.h"

#include "engine/dsp/ProcessingChain.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SoundServerTools.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace tvp;
using namespace tvp::test;

class JackUnderPipeWire : public TempHome
{
};

TEST_F (JackUnderPipeWire, FirstStartOpensTheMicrophoneAndTheVoiceReachesTheCable)
{
    const char* server = std::getenv ("TVP_SOUND_SERVER");
    if (server == nullptr || juce::String (server) != "pipewire" || std::getenv ("TVP_PW_JACK") == nullptr)
        GTEST_SKIP() << "runs under tests/scripts/with-pipewire.sh pw-jack, with TVP_PW_JACK=1";

    const double seconds = 12.0;
    const auto signal = speechLikeSignal (seconds, 20261213);
    const auto tmp = juce::File::createTempFile ("tvp-pwjack");
    tmp.createDirectory();
    const auto played = tmp.getChildFile ("played.f32"), recorded = tmp.getChildFile ("recorded.f32");
    ASSERT_TRUE (writeRawFloats (played, signal));

    AudioEngine engine;
    ASSERT_EQ (engine.getDeviceType(), "JACK") << "pw-jack offers JACK: the engine should prefer it";
    AppState state (&engine);
    state.restoreAudioSetup();
    EXPECT_EQ (state.inputDeviceName(), "Test Mic") << state.noMicrophoneReason();
    EXPECT_EQ (state.cableDeviceName(), "CABLE Input");
    EXPECT_EQ (state.noMicrophoneReason(), juce::String());
    engine.startCapture (seconds + 10.0);

    // both channels as they are (a server's downmix to one would change the level)
    Child recorder ({ "parecord", "--latency-msec=20", "--device=cable_output", "--rate=48000", "--channels=2",
                      "--format=float32le", "--raw", recorded.getFullPathName() });
    ASSERT_TRUE (recorder.started);
    runMessageLoopFor (1500);
    Child player ({ "paplay", "--raw", "--device=mic_feed", "--rate=48000", "--channels=1", "--format=float32le",
                    played.getFullPathName() });
    ASSERT_TRUE (player.started);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! player.running(); }, (int) (seconds * 1000) + 20000));
    runMessageLoopFor (1500);
    const auto status = engine.getStatus();
    recorder.process.kill();
    engine.liveParams.pickUp();
    const auto params = engine.liveParams.current();
    const auto input = engine.takeCapture();
    const auto recording = readLeftChannel (recorded);
    tmp.deleteRecursively();

    EXPECT_TRUE (status.inputOpen);
    EXPECT_TRUE (status.cableOpen);
    // What the chain made of what the microphone gave it is what "CABLE Output" carries:
    // window by window at the lag of the first burst (a gap of this machine moves it, so a
    // window that does not match there looks for its own within 300 ms). That the voice
    // arrives is judged here, not the delivery's exactness (the in-program reserve glides
    // and a stall of the machine leaves a gap): most windows with voice must carry it.
    const auto reference = renderOffline (params, input, serverRate, nullptr);
    if (const char* dump = std::getenv ("TVP_E2E_DUMP"))
    {
        writeRawFloats (juce::File (dump).getChildFile ("signal.f32"), signal);
        writeRawFloats (juce::File (dump).getChildFile ("input.f32"), input);
        writeRawFloats (juce::File (dump).getChildFile ("recording.f32"), recording);
        writeRawFloats (juce::File (dump).getChildFile ("reference.f32"), reference);
    }
    const long refOnset = firstAbove (reference, 0.02f), recOnset = firstAbove (recording, 0.02f);
    ASSERT_GE (refOnset, 0) << "the microphone gave the chain no voice";
    ASSERT_GE (recOnset, 0) << "nothing arrived at CABLE Output";
    const size_t window = 4800;
    long lag = bestLag (reference, recording, recOnset - refOnset, 2400, (size_t) refOnset, window);
    int windows = 0, matched = 0;
    for (size_t w = (size_t) refOnset; w + window <= reference.size() && (long) (w + window) + lag <= (long) recording.size();
         w += window)
    {
        double energy = 0.0;
        for (size_t i = w; i < w + window; ++i)
            energy += (double) reference[i] * reference[i];
        if (energy < 1.0e-4 * window)
            continue; // a pause
        ++windows;
        if (residualDb (reference, recording, lag, w, window) > -20.0)
            lag = bestLag (reference, recording, lag, 14400, w, window);
        matched += residualDb (reference, recording, lag, w, window) < -20.0 ? 1 : 0;
    }
    EXPECT_GE (windows, 30);
    EXPECT_GE (matched, windows / 2) << matched << " of " << windows << " windows with voice at CABLE Output";
    std::printf ("JACK under PipeWire: %d of %d windows with voice at CABLE Output; status %.1f ms (FIFO %.1f ms)\n",
                 matched, windows, status.latencyMs, status.fifoMs);
}

} // namespace
