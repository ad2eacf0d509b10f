// The recording page on a real sound server: runs under tests/scripts/with-pulse.sh
// (RecordingPagePulseServer.*), whose steady 440 Hz "Test Mic" is the microphone.
// Without that server the test skips.
#include "ui/pages/RecordingPage.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/LevelMeasures.h"
#include "support/MessageLoop.h"
#include "tests/audio/Mp3Decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tvp::ui
{
namespace
{
using tvp::test::runMessageLoopFor;
using tvp::test::runMessageLoopUntil;

TEST (RecordingPagePulseServer, RecordsLoadsEditsAndExportsATake)
{
    if (std::getenv ("TVP_TEST_PULSE") == nullptr)
        GTEST_SKIP() << "runs under tests/scripts/with-pulse.sh";

    // the server's script gives this process a home of its own
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Aufnahmen");
    AudioEngine engine;
    AppState state (&engine);
    state.userSettings().setValue (settingsKeys::recordingsFolder, folder.getFullPathName());
    ASSERT_EQ (engine.openInput ("Test Mic"), juce::String());
    engine.timerCallback();
    // "Test Mic" comes from an idle null sink, which sleeps out the two-second block it
    // rendered before the capture connected: its first samples arrive up to 2 s after the
    // open. A user sees the meter move before recording; so does this test. (ALSA's open
    // waits that out itself, on the message thread.)
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.meters().inputPeak.load() > 0.01f; }, 10000))
        << "the microphone never delivered the tone";

    RecordingPage page (state);
    juce::StringArray messages;
    page.showMessage = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)
    {
        messages.add (title + ": " + text);
    };

    page.recordButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.isRecording(); }));
    runMessageLoopFor (1500);
    page.tick();
    EXPECT_TRUE (page.recordingTime.getText().startsWith ("REC  00:0")) << page.recordingTime.getText();
    page.stopButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! page.trackB.empty() && ! page.isBusy(); }, 10000));
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

    ASSERT_EQ (page.takeModel.takes.size(), 1);
    EXPECT_EQ (page.trackA.size(), page.trackB.size());
    EXPECT_GT (page.trackB.size(), 48000u) << "more than a second of the tone";
    EXPECT_EQ (page.sampleRate, 48000.0);
    EXPECT_GT (rmsDb (page.trackA), -30.0f) << "the tone is in the original";
    EXPECT_EQ (engine.getAbMode(), 2);

    page.normaliseButton.triggerClick();
    runMessageLoopFor (50);
    float peak = 0.0f;
    for (float x : page.trackB)
        peak = std::max (peak, std::abs (x));
    EXPECT_NEAR (peak, 0.8912509f, 1.0e-5f);

    for (const char* name : { "ton.flac", "ton.mp3" })
    {
        const auto target = folder.getChildFile (name);
        page.exportToFile (target);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! page.isBusy(); }, 20000));
        EXPECT_TRUE (page.statusLine.getText().startsWith ("Exportiert")) << page.statusLine.getText();
        EXPECT_GT (target.getSize(), 1000) << name;
    }
    const auto mp3 = tvp::test::decodeMp3 (folder.getChildFile ("ton.mp3").getFullPathName().toStdString());
    ASSERT_TRUE (mp3.ok);
    EXPECT_EQ (mp3.audio.size(), page.trackB.size());
    engine.openInput ({});
}

} // namespace
} // namespace tvp::ui
