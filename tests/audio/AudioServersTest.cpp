// End-to-end checks against a real sound server. They need the server that
// tests/scripts/with-jack.sh starts (and names in TVP_JACK_SERVER); without it they skip.
#include "support/MessageLoop.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{

// Counts the device's callbacks, writes silence to every output, and records the block sizes;
// blocks and lastBlock are atomic because the audio thread writes them while the test thread reads
// them.
struct CountingCallback final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        lastBlock = numSamples;
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        // Rate and buffer size are taken when the device starts, before any callback runs.
        startRate = device->getCurrentSampleRate();
        startBlock = device->getCurrentBufferSizeSamples();
    }

    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 }, lastBlock { 0 };
    double startRate = 0.0;
    int startBlock = 0;
};

// Only checks that the variable is set, not that a server answers.
bool jackServerRunning() { return std::getenv ("TVP_JACK_SERVER") != nullptr; }

TEST (JackServer, ListsSystemPortsAndRunsCallbackAtServerRate)
{
    if (! jackServerRunning())
        GTEST_SKIP() << "runs under tests/scripts/with-jack.sh";

    juce::AudioDeviceManager manager;
    juce::AudioIODeviceType* jack = nullptr;
    // Picks the JACK type among those available; if it is missing, the pointer stays null and the
    // test stops.
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;
    ASSERT_NE (jack, nullptr);

    // The device names are listed only after a scan; system must appear both as an input and as an
    // output.
    jack->scanForDevices();
    EXPECT_TRUE (jack->getDeviceNames (true).contains ("system")) << jack->getDeviceNames (true).joinIntoString (",");
    EXPECT_TRUE (jack->getDeviceNames (false).contains ("system")) << jack->getDeviceNames (false).joinIntoString (",");

    manager.setCurrentAudioDeviceType ("JACK", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = "system";
    setup.outputDeviceName = "system";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");

    CountingCallback callback;
    manager.addAudioCallback (&callback);
    // Waits up to 10 s for 20 callbacks, long enough for the block size to be reported.
    EXPECT_TRUE (tvp::test::runMessageLoopUntil ([&] { return callback.blocks.load() >= 20; }, 10000));
    manager.removeAudioCallback (&callback);

    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (callback.startRate, 48000.0);
    EXPECT_EQ (callback.startBlock, 256);
    EXPECT_EQ (callback.lastBlock.load(), 256);
    manager.closeAudioDevice();
}

} // namespace
