// The virtual devices driven through real juce::AudioDeviceManagers, the way the engine
// uses them: open by name per role, step, capture, faults, clocks.
#include "support/MessageLoop.h"
#include "support/TestAudioDeviceType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using tvp::test::TestDevice;
using tvp::test::TestDeviceSpec;
using tvp::test::TestDeviceWorld;

namespace
{

// Tests a simulated audio device type by driving it through real juce::AudioDeviceManager
// instances and checking what reaches the callbacks. A shared TestDeviceWorld holds the devices
// and is attached to each manager; tests add devices from a TestDeviceSpec, open them by role
// through openRole, then either step them by hand on the test thread, advance the world's
// simulated clock, or let them free-run on their own threads. A Recorder callback logs start, stop
// and error events, block sizes and received input, and can write output that the device captures.
// Table cases each build a fresh Rig so that no device or manager state carries over.
constexpr double twoPi = 6.283185307179586;

float sineSample (int channel, std::int64_t frame)
{
    // The amplitude is 0.25 × (channel + 1), so channel 0 peaks at 0.25 and channel 1 at 0.5, and
    // a swapped channel shows up as a mismatch. The phase depends only on the absolute frame
    // index, so frame 256 gives the same value whether it arrives in the first block or the
    // second.
    return (float) (0.25 * (channel + 1) * std::sin (twoPi * 440.0 * (double) frame / 48000.0));
}

// Records what a device does to its callback; stepped devices call it on the test thread.
struct Recorder final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        inputChannels = numInputs;
        outputChannels = numOutputs;
        blockSizes.push_back (numSamples);
        // Resizing keeps the samples already stored while the channel count stays the same, so
        // each channel's vector grows by numSamples per block, for example 3 blocks of 256 make
        // 768 samples.
        received.resize ((size_t) numInputs);
        for (int c = 0; c < numInputs; ++c)
            received[(size_t) c].insert (received[(size_t) c].end(), inputs[c], inputs[c] + numSamples);
        // With no write hook, the output buffers are passed back untouched, which the capture
        // tests rely on to tell unwritten channels apart from silent ones.
        if (write)
            write (outputs, numOutputs, numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        // Each event has the form "start <name> <rate rounded to int> <buffer size>", for example
        // "start Mic 48000 256", so tests can compare whole event lists as plain strings.
        events.add ("start " + device->getName() + " " + juce::String (juce::roundToInt (device->getCurrentSampleRate()))
                    + " " + juce::String (device->getCurrentBufferSizeSamples()));
    }

    void audioDeviceStopped() override                          { events.add ("stop"); }
    void audioDeviceError (const juce::String& message) override { events.add ("error " + message); }

    // Optional hook called with the output channels, their count and the block length; tests swap
    // it between steps to change what is written.
    std::function<void (float* const*, int, int)> write;
    juce::StringArray events;
    std::vector<int> blockSizes;
    // One vector per input channel, covering every block since the recorder was created, including
    // blocks from a reopened device.
    std::vector<std::vector<float>> received;
    // These stay at -1 until the first callback, so a test that never stepped can tell that from a
    // device with zero channels.
    int inputChannels = -1, outputChannels = -1;
};

// Opens one role the way the engine does: initialise for inputs only or outputs only, with
// the wanted device as the preferred setup.
juce::String openRole (juce::AudioDeviceManager& manager, const juce::String& name, bool input,
                       double rate, int bufferSize)
{
    // Only the device name for the chosen role is set; the other role's name stays empty, so the
    // manager opens the device in one direction only.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    (input ? setup.inputDeviceName : setup.outputDeviceName) = name;
    setup.sampleRate = rate;
    setup.bufferSize = bufferSize;
    // The arguments ask for two inputs or two outputs, with no saved state and no fallback to a
    // default device on failure, so a missing name yields an error instead of some other device.
    auto error = manager.initialise (input ? 2 : 0, input ? 0 : 2, nullptr, false, {}, &setup);
    // initialise can report success while opening nothing, for example when the named device isn't
    // listed, so that case becomes an error that tests can assert against.
    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = "nothing opened";
    return error;
}

TestDeviceSpec mic (const juce::String& name = "Mic", int channels = 2)
{
    // Designated initialisers leave every other spec field at its default, so a mic has no outputs
    // and the speakers below have no inputs.
    return { .name = name, .numInputChannels = channels };
}

TestDeviceSpec speakers (const juce::String& name = "Speakers", int channels = 2)
{
    return { .name = name, .numOutputChannels = channels };
}

// A world with one manager and a recorder; table cases each take a fresh one.
struct Rig
{
    // declaration order matters: the manager calls the recorder while it closes its device
    std::shared_ptr<TestDeviceWorld> world = std::make_shared<TestDeviceWorld>();
    Recorder recorder;
    juce::AudioDeviceManager manager;

    // Attaching must come before any open, because the manager only finds the test device type
    // once it has been attached.
    Rig() { world->attachTo (manager); }

    // The callback is removed and the device closed while the recorder still exists, so the stop
    // notification lands on a live object and not on a destroyed member.
    ~Rig()
    {
        manager.removeAudioCallback (&recorder);
        manager.closeAudioDevice();
    }

    /** Opens one role and attaches the recorder. */
    juce::String open (const juce::String& name, bool input, double rate, int bufferSize)
    {
        // The recorder is attached only after a successful open, so the first event it sees is the
        // start of the device that was actually opened.
        auto error = openRole (manager, name, input, rate, bufferSize);
        if (error.isEmpty())
            manager.addAudioCallback (&recorder);
        return error;
    }
};

// Inherits Rig protectedly, so test bodies use world, recorder and manager directly, while table
// cases make their own local Rig.
class TestDeviceType : public ::testing::Test, protected Rig
{
};

TEST_F (TestDeviceType, InputOpenedByNameDeliversTheGeneratedSignalBlockByBlock)
{
    auto& m = world->addDevice (mic());
    m.setInputGenerator (sineSample);

    ASSERT_EQ (openRole (manager, "Mic", true, 48000.0, 256), "");
    auto* device = manager.getCurrentAudioDevice();
    EXPECT_EQ (device->getName(), "Mic");
    EXPECT_EQ (device->getTypeName(), "Test");
    EXPECT_TRUE (device->isPlaying());

    manager.addAudioCallback (&recorder);
    // Adding the callback to a device that is already playing triggers audioDeviceAboutToStart,
    // which is why the start event appears here and not at open time.
    EXPECT_EQ (recorder.events, juce::StringArray ("start Mic 48000 256"));
    // step returns the number of blocks delivered, which equals the number requested while the
    // stream is open and running.
    EXPECT_EQ (m.step (3), 3);

    EXPECT_EQ (recorder.blockSizes, std::vector<int> ({ 256, 256, 256 }));
    EXPECT_EQ (recorder.inputChannels, 2);
    EXPECT_EQ (recorder.outputChannels, 0);
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ (recorder.received[(size_t) c].size(), 768u);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ (recorder.received[(size_t) c][(size_t) i], sineSample (c, i)) << "channel " << c << " frame " << i;
    }
    // The input position, the block count and the frame count all agree: 3 blocks × 256 = 768
    // frames.
    EXPECT_EQ (m.getInputPosition(), 768);
    EXPECT_EQ (m.getBlocksDelivered(), 3);
    EXPECT_EQ (m.getFramesDelivered(), 768);
}

TEST_F (TestDeviceType, ReportsTheFormatItWasOpenedWith)
{
    struct Case
    {
        const char* what;
        int ins, outs;
        bool asInput;
        double askedRate;
        int askedBuffer;
        int inLatency, outLatency, bits;
        juce::int64 activeIns, activeOuts;
    };
    // For a device opened as input only, just the first two channels become active, since openRole
    // asks for two: a four-channel interface reports 0b11 and a mono one 0b1. The latency of the
    // unused direction is expected to read 0.
    const Case cases[] = {
        { "mono microphone", 1, 0, true, 48000.0, 256, 32, 0, 16, 0b1, 0 },
        { "stereo microphone", 2, 0, true, 44100.0, 512, 0, 0, 24, 0b11, 0 },
        { "four-channel interface as input", 4, 0, true, 48000.0, 128, 7, 0, 32, 0b11, 0 },
        { "stereo output", 0, 2, false, 48000.0, 480, 0, 64, 24, 0, 0b11 },
        { "headset opened as output", 1, 2, false, 44100.0, 1024, 10, 20, 16, 0, 0b11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        TestDeviceSpec spec;
        spec.name = c.what;
        spec.numInputChannels = c.ins;
        spec.numOutputChannels = c.outs;
        spec.inputLatencySamples = c.inLatency;
        spec.outputLatencySamples = c.outLatency;
        spec.bitDepth = c.bits;
        r.world->addDevice (spec);

        ASSERT_EQ (r.open (c.what, c.asInput, c.askedRate, c.askedBuffer), "");
        auto* d = r.manager.getCurrentAudioDevice();
        EXPECT_TRUE (d->isOpen());
        EXPECT_TRUE (d->isPlaying());
        // Each case asks for a rate and a buffer size that the default spec accepts, so the opened
        // device should report exactly what was asked.
        EXPECT_EQ (d->getCurrentSampleRate(), c.askedRate);
        EXPECT_EQ (d->getCurrentBufferSizeSamples(), c.askedBuffer);
        EXPECT_EQ (d->getActiveInputChannels().toInt64(), c.activeIns);
        EXPECT_EQ (d->getActiveOutputChannels().toInt64(), c.activeOuts);
        EXPECT_EQ (d->getInputLatencyInSamples(), c.asInput ? c.inLatency : 0);
        EXPECT_EQ (d->getOutputLatencyInSamples(), c.asInput ? 0 : c.outLatency);
        EXPECT_EQ (d->getCurrentBitDepth(), c.bits);
        EXPECT_EQ (d->getXRunCount(), 0);
        EXPECT_EQ (r.manager.getAudioDeviceSetup().sampleRate, c.askedRate);
    }
}

TEST_F (TestDeviceType, UnsupportedRateOrBufferFallsBackToTheDevicesOwn)
{
    struct Case
    {
        double hardwareRate;
        double askedRate;
        int askedBuffer;
        double rate;
        int buffer;
    };
    // The spec offers 44100 and 96000 Hz with buffers of 480 and 960. A request is honoured only
    // when it is offered; otherwise the device's default rate and the 960 buffer are used. A
    // request of 0 means "use the device defaults".
    const Case cases[] = {
        { 44100.0, 48000.0, 256, 44100.0, 960 },   // neither offered: the device's own
        { 96000.0, 48000.0, 256, 96000.0, 960 },   // the rate the hardware sits at wins
        { 44100.0, 96000.0, 480, 96000.0, 480 },   // both offered
        { 44100.0, 0.0, 0, 44100.0, 960 },         // "device defaults"
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hardwareRate) + " asked " + juce::String (c.askedRate) + "/" + juce::String (c.askedBuffer));
        Rig r;
        auto spec = mic();
        spec.sampleRates = { 44100.0, 96000.0 };
        spec.defaultSampleRate = c.hardwareRate;
        spec.bufferSizes = { 480, 960 };
        spec.defaultBufferSize = 960;
        auto& d = r.world->addDevice (spec);

        ASSERT_EQ (r.open ("Mic", true, c.askedRate, c.askedBuffer), "");
        // Two steps confirm that the fallback buffer size is the one actually delivered, not just
        // the one reported at start.
        d.step (2);
        EXPECT_EQ (r.recorder.events, juce::StringArray ("start Mic " + juce::String (juce::roundToInt (c.rate)) + " " + juce::String (c.buffer)));
        EXPECT_EQ (r.recorder.blockSizes, std::vector<int> ({ c.buffer, c.buffer }));
    }
}

TEST_F (TestDeviceType, RefusedOpenReturnsTheDevicesErrorText)
{
    struct Case
    {
        const char* what;
        std::function<void (TestDevice&)> arrange;
        double askedRate;
        juce::String error;
    };
    const Case cases[] = {
        { "busy", [] (TestDevice& d) { d.setOpenError ("device in use"); }, 48000.0, "device in use" },
        { "refuses 48000", [] (TestDevice& d) {
              // The open check receives the device type name, the requested rate and the buffer
              // size, and returns an error text or an empty string. Here only 48000 Hz is refused,
              // so the next case, which asks for 44100 Hz, opens.
              d.setOpenCheck ([] (const juce::String&, double rate, int) { return rate == 48000.0 ? juce::String ("no 48 kHz") : juce::String(); });
          }, 48000.0, "no 48 kHz" },
        { "refuses 48000, asked for 44100", [] (TestDevice& d) {
              d.setOpenCheck ([] (const juce::String&, double rate, int) { return rate == 48000.0 ? juce::String ("no 48 kHz") : juce::String(); });
          }, 44100.0, "" },
        { "gone without notice", [] (TestDevice& d) { d.disappear (false); }, 48000.0, TestDevice::notAvailableError ("Mic") },
        { "error cleared again", [] (TestDevice& d) { d.setOpenError ("x"); d.setOpenError ({}); }, 48000.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        auto& d = r.world->addDevice (mic());
        r.manager.getAvailableDeviceTypes();   // the manager's first scan; later changes go unseen
        c.arrange (d);

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "Mic";
        setup.useDefaultInputChannels = false;   // else a fresh manager wants no input channel
        setup.inputChannels.setRange (0, 2, true);
        setup.sampleRate = c.askedRate;
        setup.bufferSize = 256;
        // setAudioDeviceSetup returns the device's refusal text unchanged, and an empty string on
        // success.
        EXPECT_EQ (r.manager.setAudioDeviceSetup (setup, true), c.error);
        // On a refused open no device may be left current or playing, since these expectations tie
        // both to the error being empty.
        EXPECT_EQ (r.manager.getCurrentAudioDevice() != nullptr, c.error.isEmpty());
        EXPECT_EQ (d.isPlaying(), c.error.isEmpty());
    }
}

TEST_F (TestDeviceType, OutputDeviceCapturesWhatTheCallbackWrites)
{
    auto spec = speakers();
    // A single offered buffer size of 128 makes 4 steps come to 512 captured frames.
    spec.bufferSizes = { 128 };
    spec.defaultBufferSize = 128;
    auto& s = world->addDevice (spec);
    ASSERT_EQ (openRole (manager, "Speakers", false, 48000.0, 128), "");

    int written = 0;
    recorder.write = [&written] (float* const* outs, int numOuts, int n)
    {
        // written counts frames across blocks, so the capture must be a continuous ramp: left is
        // frame × 0.001 and right is its negative, which shows that both channels and the block
        // order are kept.
        for (int i = 0; i < n; ++i, ++written)
            for (int c = 0; c < numOuts; ++c)
                outs[c][i] = (c == 0 ? 1.0f : -1.0f) * (float) written * 0.001f;
    };
    manager.addAudioCallback (&recorder);
    EXPECT_EQ (s.step (4), 4);
    EXPECT_EQ (recorder.outputChannels, 2);

    const auto captured = s.takeCapturedOutput();
    ASSERT_EQ (captured.getNumChannels(), 2);
    ASSERT_EQ (captured.getNumSamples(), 512);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (captured.getSample (0, i), (float) i * 0.001f) << i;
        ASSERT_EQ (captured.getSample (1, i), -((float) i * 0.001f)) << i;
    }
    EXPECT_EQ (s.takeCapturedOutput().getNumSamples(), 0);   // a take empties the capture

    // a channel the callback leaves alone shows up as unwritten, not as silence
    recorder.write = [] (float* const* outs, int, int n) { std::fill (outs[0], outs[0] + n, 0.5f); };
    s.step (1);
    const auto partial = s.takeCapturedOutput();
    ASSERT_EQ (partial.getNumSamples(), 128);
    EXPECT_EQ (partial.getSample (0, 127), 0.5f);
    // unwrittenSample is a marker value compared exactly, so a callback that forgets a channel can
    // be told apart from one that writes zeros.
    EXPECT_EQ (partial.getSample (1, 0), TestDevice::unwrittenSample);
    EXPECT_EQ (partial.getSample (1, 127), TestDevice::unwrittenSample);
}

TEST_F (TestDeviceType, CaptureKeepsItsCapacityAndCountsTheRest)
{
    auto spec = speakers ("Small", 1);
    spec.captureCapacityFrames = 300;
    auto& s = world->addDevice (spec);
    ASSERT_EQ (openRole (manager, "Small", false, 48000.0, 128), "");
    recorder.write = [] (float* const* outs, int, int n) { std::fill (outs[0], outs[0] + n, 0.25f); };
    manager.addAudioCallback (&recorder);

    // Three blocks of 128 make 384 frames; the capacity of 300 keeps the first 300, and the other
    // 84 are only counted.
    s.step (3);
    EXPECT_EQ (s.getCapturedFrames(), 300);
    EXPECT_EQ (s.getCaptureOverflowFrames(), 84);
    const auto first = s.takeCapturedOutput();
    EXPECT_EQ (first.getNumSamples(), 300);
    // The last kept frame still holds the written value, so the cut comes at the end of the
    // capture and not at its start.
    EXPECT_EQ (first.getSample (0, 299), 0.25f);

    s.step (1);   // room again after the take
    // After the take the capture has room again and holds the new 128 frames. The overflow count
    // stays at 84 because a take does not reset it.
    EXPECT_EQ (s.getCapturedFrames(), 128);
    EXPECT_EQ (s.getCaptureOverflowFrames(), 84);
}

TEST_F (TestDeviceType, OnlyActiveChannelsArePassedAndCapturedInPlace)
{
    auto spec = speakers ("Quad", 4);
    world->addDevice (spec);
    auto& quad = *world->findDevice ("Quad");
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Quad";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 64;
    setup.useDefaultOutputChannels = false;
    // Only device channels 1 and 3 are enabled, giving the mask 0b1010 asserted below.
    setup.outputChannels.setBit (1);
    setup.outputChannels.setBit (3);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().toInt64(), 0b1010);

    recorder.write = [] (float* const* outs, int numOuts, int n)
    {
        // The callback sees just the two active channels and writes 1.0 to the first and 2.0 to
        // the second.
        for (int c = 0; c < numOuts; ++c)
            std::fill (outs[c], outs[c] + n, (float) (c + 1));
    };
    manager.addAudioCallback (&recorder);
    quad.step (1);
    EXPECT_EQ (recorder.outputChannels, 2);
    const auto captured = quad.takeCapturedOutput();
    ASSERT_EQ (captured.getNumChannels(), 4);
    // The capture is laid out by device channel, so the callback's two channels land on device
    // channels 1 and 3, and the inactive channels 0 and 2 read 0.0.
    const float expected[] = { 0.0f, 1.0f, 0.0f, 2.0f };
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (captured.getSample (c, 63), expected[c]) << "device channel " << c;
}

TEST_F (TestDeviceType, BufferSignalPlaysOnceOrLoops)
{
    struct Case
    {
        bool loop;
        std::vector<float> expected;
    };
    // Two blocks of 4 make 8 samples from a 3-sample signal. Played once, the signal is followed
    // by zeros; looped, it restarts and stops two samples into its third pass.
    const Case cases[] = {
        { false, { 1, 2, 3, 0, 0, 0, 0, 0 } },
        { true, { 1, 2, 3, 1, 2, 3, 1, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loop ? "loop" : "once");
        Rig r;
        auto spec = mic();
        spec.bufferSizes = { 4 };
        spec.defaultBufferSize = 4;
        auto& d = r.world->addDevice (spec);
        // The signal has one channel while the mic has two, which tests how a mono signal spreads
        // across channels.
        juce::AudioBuffer<float> signal (1, 3);
        for (int i = 0; i < 3; ++i)
            signal.setSample (0, i, (float) (i + 1));
        d.setInputSignal (signal, c.loop);
        ASSERT_EQ (r.open ("Mic", true, 48000.0, 4), "");
        d.step (2);
        EXPECT_EQ (r.recorder.received[0], c.expected);
        EXPECT_EQ (r.recorder.received[1], c.expected);   // a mono signal feeds every channel
    }
}

TEST_F (TestDeviceType, CloseStopsOnceAndReopenStartsAgain)
{
    auto& m = world->addDevice (mic());
    ASSERT_EQ (openRole (manager, "Mic", true, 48000.0, 256), "");
    manager.addAudioCallback (&recorder);
    EXPECT_EQ (m.getNumOpenStreams(), 1);

    manager.closeAudioDevice();
    // Closing releases the device's only open stream.
    EXPECT_EQ (m.getNumOpenStreams(), 0);
    EXPECT_FALSE (m.isPlaying());
    // A closed device delivers nothing when stepped, and step reports 0.
    EXPECT_EQ (m.step (1), 0);

    ASSERT_EQ (openRole (manager, "Mic", true, 44100.0, 512), "");
    EXPECT_EQ (m.step (1), 1);
    // The recorder stays attached to the manager across the close, so it sees the first start,
    // exactly one stop, and the start of the reopen at the new rate and buffer size.
    EXPECT_EQ (recorder.events, juce::StringArray ({ "start Mic 48000 256", "stop", "start Mic 44100 512" }));
    // Only the block stepped after the reopen is recorded, because the first opening was never
    // stepped.
    EXPECT_EQ (recorder.blockSizes, std::vector<int> ({ 512 }));
}

TEST_F (TestDeviceType, DeviceRemovedWhileOpenStopsAndLeavesTheList)
{
    struct Case
    {
        bool announce;
        bool listedUntilRescan;
    };
    // Announced removal updates the device list at once; silent removal keeps the name listed
    // until the type rescans.
    for (const auto c : { Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (c.announce ? "announced" : "silent");
        Rig r;
        auto& d = r.world->addDevice (mic());
        r.world->addDevice (mic ("Other Mic"));
        ASSERT_EQ (r.open ("Mic", true, 48000.0, 256), "");
        d.step (1);

        d.disappear (c.announce);
        // The removal reaches the callback as an error carrying the removed-device text, followed
        // by exactly one stop.
        EXPECT_EQ (r.recorder.events, juce::StringArray ("start Mic 48000 256", "error " + TestDevice::removedError ("Mic"), "stop"));
        EXPECT_FALSE (d.isPlaying());
        EXPECT_EQ (d.step (1), 0);
        auto* type = r.manager.getCurrentDeviceTypeObject();
        EXPECT_EQ (type->getDeviceNames (true).contains ("Mic"), c.listedUntilRescan);
        type->scanForDevices();
        EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ("Other Mic"));
        // announced: the manager let go of the vanished device; silent: it holds a dead one
        if (c.announce)
            EXPECT_EQ (r.manager.getCurrentAudioDevice(), nullptr);
        else
            EXPECT_FALSE (r.manager.getCurrentAudioDevice()->isPlaying());

        // Reopening a removed device by name must fail and leave no device current, whichever way
        // it vanished.
        EXPECT_NE (openRole (r.manager, "Mic", true, 48000.0, 256), "");
        EXPECT_EQ (r.manager.getCurrentAudioDevice(), nullptr);

        // The device reappears in the same way it disappeared, and a rescan lists it again in its
        // original position, ahead of Other Mic.
        d.reappear (c.announce);
        type->scanForDevices();
        EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ({ "Mic", "Other Mic" }));
        ASSERT_EQ (openRole (r.manager, "Mic", true, 48000.0, 256), "");
        EXPECT_EQ (d.step (2), 2);
        EXPECT_EQ (r.recorder.events[r.recorder.events.size() - 1], "start Mic 48000 256");
        // One block before the removal plus two after the reopen gives three block sizes in total.
        EXPECT_EQ (r.recorder.blockSizes.size(), 3u);
    }
}

TEST_F (TestDeviceType, InjectedErrorAndBreakdownReachTheCallback)
{
    struct Case
    {
        const char* what;
        bool breaks;
        juce::StringArray events;
        bool playingAfter;
    };
    // An injected error only reports the message and keeps the stream running; a breakdown reports
    // the same message, then stops the stream.
    const Case cases[] = {
        { "error", false, { "start Mic 48000 256", "error Pufferfehler" }, true },
        { "breakdown", true, { "start Mic 48000 256", "error Pufferfehler", "stop" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        auto& d = r.world->addDevice (mic());
        ASSERT_EQ (r.open ("Mic", true, 48000.0, 256), "");

        if (c.breaks)
            d.fail ("Pufferfehler");
        else
            d.injectError ("Pufferfehler");
        EXPECT_EQ (r.recorder.events, c.events);
        EXPECT_EQ (r.manager.getCurrentAudioDevice()->isPlaying(), c.playingAfter);
        // A broken-down device delivers no block until it is reopened, while one with only an
        // injected error keeps delivering.
        EXPECT_EQ (d.step (1), c.playingAfter ? 1 : 0);
        // a broken device stays listed and opens again
        EXPECT_TRUE (r.manager.getCurrentDeviceTypeObject()->getDeviceNames (true).contains ("Mic"));
        ASSERT_EQ (openRole (r.manager, "Mic", true, 44100.0, 256), "");
        EXPECT_EQ (d.step (1), 1);
    }
}

TEST_F (TestDeviceType, StalledDeviceClaimsToPlayButCallsNothing)
{
    auto& m = world->addDevice (mic());
    m.setInputGenerator (sineSample);
    ASSERT_EQ (openRole (manager, "Mic", true, 48000.0, 256), "");
    manager.addAudioCallback (&recorder);
    m.step (1);

    // A stalled device keeps reporting that it is playing but ignores steps, which mirrors
    // hardware whose clock has stopped while the driver still looks alive.
    m.setStalled (true);
    EXPECT_EQ (m.step (5), 0);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());
    EXPECT_EQ (recorder.blockSizes.size(), 1u);

    m.setStalled (false);
    EXPECT_EQ (m.step (1), 1);
    // One block before the stall and one after it, 256 frames each, with no frames delivered
    // during the stall.
    ASSERT_EQ (recorder.received[0].size(), 512u);
    EXPECT_EQ (recorder.received[0][256], sineSample (0, 256));   // the signal resumes where it stopped
}

TEST_F (TestDeviceType, ManagersOfOneWorldSeeTheSameDevicesAndRunIndependently)
{
    juce::AudioDeviceManager cable, monitor;
    world->attachTo (cable);
    world->attachTo (monitor);

    // Each manager gets its own counter, so the test can see that adding devices to the shared
    // world notifies every attached manager.
    struct ChangeCounter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } inputChanges, cableChanges, monitorChanges;
    manager.addChangeListener (&inputChanges);
    cable.addChangeListener (&cableChanges);
    monitor.addChangeListener (&monitorChanges);

    auto& m = world->addDevice (mic());
    auto& c = world->addDevice (speakers ("CABLE Input (VB-Audio Virtual Cable)"));
    auto& s = world->addDevice (speakers ("Headphones"));
    // Change notifications are delivered on the message loop, so the loop is flushed before the
    // counters are checked.
    ASSERT_TRUE (tvp::test::flushMessageLoop());
    EXPECT_GT (inputChanges.changes, 0);
    EXPECT_GT (cableChanges.changes, 0);
    EXPECT_GT (monitorChanges.changes, 0);
    // All three managers list the same devices, split by direction: the mic as the only input and
    // both speakers as outputs, in the order they were added.
    for (auto* mgr : { &manager, &cable, &monitor })
    {
        EXPECT_EQ (mgr->getCurrentDeviceTypeObject()->getDeviceNames (true), juce::StringArray ("Mic"));
        EXPECT_EQ (mgr->getCurrentDeviceTypeObject()->getDeviceNames (false),
                   juce::StringArray ({ "CABLE Input (VB-Audio Virtual Cable)", "Headphones" }));
    }

    ASSERT_EQ (openRole (manager, "Mic", true, 48000.0, 256), "");
    ASSERT_EQ (openRole (cable, "CABLE Input (VB-Audio Virtual Cable)", false, 48000.0, 480), "");
    ASSERT_EQ (openRole (monitor, "Headphones", false, 44100.0, 128), "");
    // The three managers run independently: stepping the mic and the cable output delivers only on
    // those devices, and the unstepped headphones stay at 0 frames.
    EXPECT_EQ (m.step (2), 2);
    EXPECT_EQ (c.step (1), 1);
    // 2 blocks × 256 = 512 frames for the mic and 1 block × 480 = 480 frames for the cable output.
    EXPECT_EQ (m.getFramesDelivered(), 512);
    EXPECT_EQ (c.getFramesDelivered(), 480);
    EXPECT_EQ (s.getFramesDelivered(), 0);
    EXPECT_EQ (monitor.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);

    s.disappear();   // only the monitor's manager loses its device
    EXPECT_EQ (monitor.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (cable.getCurrentAudioDevice()->isPlaying());
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());

    // The counters are removed before they go out of scope, because the managers would otherwise
    // keep pointers to destroyed listeners.
    manager.removeChangeListener (&inputChanges);
    cable.removeChangeListener (&cableChanges);
    monitor.removeChangeListener (&monitorChanges);
}

TEST_F (TestDeviceType, DevicesAppearOnlyInTheirTypesAndMayRefuseOneType)
{
    world->addDevice (mic ("Shared Mic"));
    auto plainOnly = mic ("Plain Only");
    // typeNames limits a device to the listed types, while a device with no such list appears in
    // every attached type.
    plainOnly.typeNames = { "Windows Audio" };
    plainOnly.isDefault = true;
    world->addDevice (plainOnly);
    // Shared Mic refuses any type whose name contains "Low Latency", so the same device opens in
    // one type and fails in the other.
    world->findDevice ("Shared Mic")->setOpenCheck ([] (const juce::String& type, double, int)
    {
        return type.containsIgnoreCase ("Low Latency") ? juce::String ("exklusiv belegt") : juce::String();
    });

    juce::AudioDeviceManager m;
    // A manager may have several test types attached, each under its own name, and they are listed
    // in the order they were attached.
    world->attachTo (m, "Windows Audio (Low Latency Mode)");
    world->attachTo (m, "Windows Audio");
    juce::StringArray typeNames;
    for (auto* t : m.getAvailableDeviceTypes())
        typeNames.add (t->getTypeName());
    EXPECT_EQ (typeNames, juce::StringArray ({ "Windows Audio (Low Latency Mode)", "Windows Audio" }));

    auto& types = m.getAvailableDeviceTypes();
    EXPECT_EQ (types[0]->getDeviceNames (true), juce::StringArray ("Shared Mic"));
    EXPECT_EQ (types[1]->getDeviceNames (true), juce::StringArray ({ "Shared Mic", "Plain Only" }));
    // Plain Only is marked as default and is second in the plain type's list, so its default input
    // index is 1.
    EXPECT_EQ (types[1]->getDefaultDeviceIndex (true), 1);

    m.setCurrentAudioDeviceType ("Windows Audio (Low Latency Mode)", false);
    m.closeAudioDevice();
    // The type's refusal text comes back unchanged through openRole.
    EXPECT_EQ (openRole (m, "Shared Mic", true, 48000.0, 256), "exklusiv belegt");
    m.setCurrentAudioDeviceType ("Windows Audio", false);   // opens the type's default input
    ASSERT_NE (m.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (m.getCurrentAudioDevice()->getName(), "Plain Only");
    m.closeAudioDevice();
    EXPECT_EQ (openRole (m, "Shared Mic", true, 48000.0, 256), "");
    // In the plain type Shared Mic sits at index 0, which shows that the opened device object is
    // matched to its list entry.
    EXPECT_EQ (types[1]->getIndexOfDevice (m.getCurrentAudioDevice(), true), 0);
    m.closeAudioDevice();
}

TEST_F (TestDeviceType, AdvanceRunsEveryDeviceOnItsOwnSkewedClock)
{
    struct Case
    {
        double rate;
        int buffer;
        double skew;
        int blocksIn10s;
    };
    // A skew scales the effective rate by (1 + skew), so 480-frame blocks at 48048 Hz give 1001
    // blocks in 10 s. With 256-frame blocks at 48000 Hz there are 1875 blocks, and a skew of
    // 0.0001 gives 1875.19, which still counts as 1875 complete blocks.
    const Case cases[] = {
        { 48000.0, 480, 0.0, 1000 },
        { 48000.0, 480, 0.001, 1001 },     // 48048 Hz
        { 48000.0, 480, -0.001, 999 },     // 47952 Hz
        { 44100.0, 441, 0.0, 1000 },
        { 48000.0, 256, 0.0, 1875 },
        { 48000.0, 256, 0.0001, 1875 },    // 1875.19 blocks: the partial one is not due yet
    };

    struct Stamp final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            times.push_back (world->getSimulatedTime());
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        TestDeviceWorld* world = nullptr;
        std::vector<double> times;
    };

    // Each device gets its own manager and stamp callback, so every clock runs separately; the
    // stamps are declared first so they outlive the managers that point to them.
    std::vector<std::unique_ptr<Stamp>> stamps;
    std::vector<std::unique_ptr<juce::AudioDeviceManager>> managers;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto spec = mic ("Mic " + juce::String ((int) i));
        spec.sampleRates = { cases[i].rate };
        spec.bufferSizes = { cases[i].buffer };
        // A single offered rate and buffer size pin each device to its case's format.
        world->addDevice (spec).setClockSkew (cases[i].skew);
        stamps.push_back (std::make_unique<Stamp>());
        stamps.back()->world = world.get();
        managers.push_back (std::make_unique<juce::AudioDeviceManager>());
        world->attachTo (*managers.back());
        ASSERT_EQ (openRole (*managers.back(), spec.name, true, cases[i].rate, cases[i].buffer), "");
        managers.back()->addAudioCallback (stamps.back().get());
    }

    for (int i = 0; i < 1000; ++i)   // small steps land on the same blocks as one big one
        world->advance (0.01);
    EXPECT_NEAR (world->getSimulatedTime(), 10.0, 1e-9);

    std::vector<double> merged;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        const auto& c = cases[i];
        const auto& times = stamps[i]->times;
        EXPECT_EQ ((int) times.size(), c.blocksIn10s);
        EXPECT_EQ (world->findDevice ("Mic " + juce::String ((int) i))->getFramesDelivered(), (std::int64_t) c.blocksIn10s * c.buffer);
        for (size_t k = 0; k < times.size(); k += 97)
            EXPECT_NEAR (times[k], (double) (k + 1) * c.buffer / (c.rate * (1.0 + c.skew)), 1e-9) << "block " << k;
    }
    for (auto& m : managers)
        m->closeAudioDevice();
}

TEST_F (TestDeviceType, AdvanceInterleavesDevicesInTimeAndHonoursSkewChangesAndStalls)
{
    // A takes 480 frames at 48 kHz, which is 10 ms per block, and B takes 320 frames, which is
    // about 6.67 ms per block.
    auto a = mic ("A");
    a.bufferSizes = { 480 };
    auto b = speakers ("B");
    b.bufferSizes = { 320 };
    auto& devA = world->addDevice (a);
    auto& devB = world->addDevice (b);
    juce::AudioDeviceManager other;
    world->attachTo (other);
    ASSERT_EQ (openRole (manager, "A", true, 48000.0, 480), "");
    ASSERT_EQ (openRole (other, "B", false, 48000.0, 320), "");

    struct Order final : juce::AudioIODeviceCallback
    {
        Order (juce::String& l, char n) : log (l), name (n) {}
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOuts; ++c)
                std::fill (outs[c], outs[c] + n, 0.0f);
            log << name;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        juce::String& log;
        char name;
    };
    juce::String log;
    Order orderA (log, 'A'), orderB (log, 'B');
    manager.addAudioCallback (&orderA);
    other.addAudioCallback (&orderB);

    // A every 10 ms, B every 6.67 ms; at 20 ms both are due, the earlier-started A first
    world->advance (0.03);
    // In 30 ms, B fires at 6.67, 13.33, 20 and 26.67 ms and A at 10, 20 and 30 ms; at the shared
    // 20 ms tick, A comes before B.
    EXPECT_EQ (log, "BABABBA");

    world->advance (0.97);                 // 1 s in: 100 blocks of A
    devA.setClockSkew (0.5);               // then 72000 Hz: 150 blocks a second
    world->advance (1.0);
    EXPECT_EQ (devA.getBlocksDelivered(), 250);
    devA.setStalled (true);                // a stalled clock lets its blocks pass
    world->advance (1.0);
    devA.setStalled (false);
    world->advance (1.0);
    EXPECT_EQ (devA.getBlocksDelivered(), 400);
    // B runs unskewed for 4 s at 150 blocks a second, which gives 600. A gets 100 blocks in the
    // first second, 150 in the skewed second, none while stalled and 150 in the last second, for
    // 400 in total.
    EXPECT_EQ (devB.getBlocksDelivered(), 600);

    manager.removeAudioCallback (&orderA);
    other.removeAudioCallback (&orderB);
    other.closeAudioDevice();
}

TEST_F (TestDeviceType, FreeRunningDevicesRunOnTheirOwnThreadsAtTheSkewedRate)
{
    struct Counter final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            ++calls;
            if (std::this_thread::get_id() == testThread)
                onTestThread = true;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override { ++stops; }
        std::atomic<int> calls { 0 };
        std::atomic<bool> onTestThread { false };
        std::atomic<int> stops { 0 };
        std::thread::id testThread = std::this_thread::get_id();
    } plain, fast;

    auto& p = world->addDevice (mic ("Plain"));
    auto& f = world->addDevice (mic ("Fast"));
    p.setFreeRunning (true);
    f.setFreeRunning (true);
    // A skew of 0.25 gives the fast device an effective rate of 60000 Hz, which is the upper bound
    // used below.
    f.setClockSkew (0.25);
    juce::AudioDeviceManager other;
    world->attachTo (other);
    const auto started = juce::Time::getMillisecondCounterHiRes();   // before either clock starts
    ASSERT_EQ (openRole (manager, "Plain", true, 48000.0, 256), "");
    ASSERT_EQ (openRole (other, "Fast", true, 48000.0, 256), "");
    manager.addAudioCallback (&plain);
    other.addAudioCallback (&fast);

    EXPECT_EQ (p.step (1), 0);   // free-running streams are not stepped

    // A stream never runs ahead of its clock, so counts above a rate prove at least that
    // rate, and a count can be checked against the most its clock allows; a thread that lags
    // for a while catches up, so the lower bounds are waited for rather than sampled.
    const auto since = [&] { return (juce::Time::getMillisecondCounterHiRes() - started) * 0.001; };
    EXPECT_TRUE (tvp::test::runMessageLoopUntil ([&]
    {
        const auto t = since();
        // The lower bounds, 0.9 × 48000 and 1.15 × 48000 frames per second, sit below each clock's
        // real rate, and the wait only succeeds once both streams have kept up for more than 0.3
        // s.
        return t > 0.3 && p.getFramesDelivered() > 0.9 * 48000.0 * t && f.getFramesDelivered() > 1.15 * 48000.0 * t;
    }, 20000));
    const auto plainFrames = (double) p.getFramesDelivered(), fastFrames = (double) f.getFramesDelivered();
    const auto elapsed = since();
    // A stream may be at most one block of 256 frames ahead of its clock's ideal count.
    EXPECT_LE (plainFrames, 48000.0 * elapsed + 256);
    EXPECT_LE (fastFrames, 60000.0 * elapsed + 256);

    // The fast device is closed while its callback is still attached, so it gets exactly one stop;
    // the plain callback is removed before its device closes.
    other.closeAudioDevice();
    manager.removeAudioCallback (&plain);
    manager.closeAudioDevice();
    const auto stoppedAt = p.getFramesDelivered() + f.getFramesDelivered();
    tvp::test::runMessageLoopFor (30);
    // After both devices close, their frame counts must stay unchanged through 30 ms of
    // message-loop time, which shows that no stream thread is still delivering.
    EXPECT_EQ (p.getFramesDelivered() + f.getFramesDelivered(), stoppedAt);   // stop joins the threads
    EXPECT_GT (plain.calls.load(), 0);
    EXPECT_GT (fast.calls.load(), 0);
    // These checks show that each free-running callback ran only on a thread other than the test
    // thread.
    EXPECT_FALSE (plain.onTestThread.load());
    EXPECT_FALSE (fast.onTestThread.load());
    EXPECT_EQ (fast.stops.load(), 1);
    other.removeAudioCallback (&fast);
}

} // namespace
