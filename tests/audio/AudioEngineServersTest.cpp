// The engine on real sound servers, each started and stopped by its test script:
// tests/scripts/with-jack.sh (JackServer.*) and tests/scripts/with-pulse.sh (PulseServer.*).
// Without their server the tests skip.
#include "EngineFixture.h"

#include <cstdlib>

using namespace tvp;
using namespace tvp::test;

namespace
{

// Keeps the first input channel of what a device delivers (audio thread), up to its capacity.
struct Collector final : juce::AudioIODeviceCallback
{
    explicit Collector (int capacity) : samples ((size_t) capacity) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int n, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill_n (outputs[c], n, 0.0f);
        const int have = count.load();
        const int k = std::min (n, (int) samples.size() - have);
        if (numInputs > 0 && inputs[0] != nullptr && k > 0)
        {
            std::copy_n (inputs[0], k, samples.data() + have);
            count.store (have + k);
        }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    std::vector<float> samples;
    std::atomic<int> count { 0 };
    double rate = 0.0;
};

// Amplitude of the component at `frequency` over whole periods at the end of x.
double toneAmplitude (const std::vector<float>& x, int length, double frequency, double rate)
{
    const int periods = (int) std::floor (length * frequency / rate);
    const int n = (int) std::round (periods * rate / frequency);
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double v = x[(size_t) (length - n + i)];
        re += v * std::cos (tau * frequency * i / rate);
        im += v * std::sin (tau * frequency * i / rate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

// The strongest component near `frequency` (within ±1.5 %, in 0.1 % steps): the cable's
// FIFO may play up to 1 % fast or slow while it corrects its fill.
std::pair<double, double> peakNear (const std::vector<float>& x, int length, double frequency, double rate)
{
    std::pair<double, double> best { frequency, 0.0 };
    for (int k = -15; k <= 15; ++k)
    {
        const double f = frequency * (1.0 + 0.001 * k);
        const double a = toneAmplitude (x, length, f, rate);
        if (a > best.second)
            best = { f, a };
    }
    return best;
}

juce::String openReader (juce::AudioDeviceManager& manager, const juce::String& name, Collector& collector)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = name;
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("ALSA", true);
    auto error = manager.initialise (1, 0, nullptr, false, {}, &setup);
    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = "not opened";
    if (error.isEmpty())
        manager.addAudioCallback (&collector);
    return error;
}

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

TEST (PulseServer, EngineProcessesTheMicrophoneIntoTheCable)
{
    if (std::getenv ("TVP_TEST_PULSE") == nullptr)
        GTEST_SKIP() << "runs under tests/scripts/with-pulse.sh";

    LogCapture log;
    AudioEngine engine;
    ASSERT_EQ (engine.getDeviceType(), "ALSA"); // no JACK server here
    EXPECT_EQ (engine.findCableOutputName(), "CABLE Input");
    engine.liveParams.publish (transparentParams (-6.0206f)); // half the amplitude
    ASSERT_EQ (engine.openInput ("Test Mic"), juce::String());
    ASSERT_EQ (engine.openCableOutput ("CABLE Input"), juce::String());

    // the tone as the server makes it, and as it comes back through the cable
    Collector direct (48000 * 6), throughCable (48000 * 6);
    juce::AudioDeviceManager directManager, cableReader;
    ASSERT_EQ (openReader (directManager, "Test Mic", direct), juce::String());
    ASSERT_EQ (openReader (cableReader, "CABLE Output", throughCable), juce::String());

    const auto enough = [&] { return direct.count.load() >= 48000 * 3 && throughCable.count.load() >= 48000 * 5; };
    ASSERT_TRUE (runMessageLoopUntil (enough, 20000));
    directManager.removeAudioCallback (&direct);
    cableReader.removeAudioCallback (&throughCable);
    engine.timerCallback();
    const auto s = engine.getStatus();
    EXPECT_TRUE (s.inputOpen);
    EXPECT_TRUE (s.cableOpen);
    EXPECT_TRUE (s.cableInstalled);
    EXPECT_EQ (s.sampleRate, 48000.0);

    // The server delivers with some jitter, and the engine keeps only a few milliseconds in
    // reserve, so the cable may drop out for a moment (more often on a loaded machine):
    // judge the 100 ms windows without gaps, over four seconds.
    const double reference = toneAmplitude (direct.samples, 48000 * 3, 440.0, 48000.0);
    ASSERT_GT (reference, 0.05);
    int windows = 0;
    for (int start = 48000; start + 4800 <= 48000 * 5; start += 4800)
    {
        const std::vector<float> w (throughCable.samples.begin() + start, throughCable.samples.begin() + start + 4800);
        int zeroRun = 0, longestZeroRun = 0;
        for (float v : w)
            longestZeroRun = std::max (longestZeroRun, zeroRun = v == 0.0f ? zeroRun + 1 : 0);
        if (longestZeroRun >= 8)
            continue;
        ++windows;
        const auto [frequency, tone] = peakNear (w, 4800, 440.0, 48000.0);
        const double total = rms (w.data(), 4800);
        EXPECT_NEAR (tone / reference, 0.5, 0.03) << start << " " << frequency;  // 6 dB down
        EXPECT_NEAR (tone / std::sqrt (2.0), total, 0.03 * total) << start;       // all of it the tone
        EXPECT_LT (toneAmplitude (w, 4800, 1000.0, 48000.0), 0.01 * tone) << start;
    }
    EXPECT_GE (windows, 10) << "underruns: " << s.underruns;
}

} // namespace
