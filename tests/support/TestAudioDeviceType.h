// Virtual audio devices for tests on machines without a sound card.
//
// A TestDeviceWorld holds the devices (microphones, outputs, duplex devices). Each
// juce::AudioDeviceManager gets its own TestAudioDeviceType, and every type instance looks
// into the same world, so a test adds or removes a device once and all managers see it.
//
//     auto world = std::make_shared<tvp::test::TestDeviceWorld>();
//     auto& mic = world->addDevice ({ .name = "Mic", .numInputChannels = 1 });
//     world->attachTo (manager);                 // before the manager scans its types
//     ... manager.setAudioDeviceSetup (...) ...
//     mic.step (4);                              // four callbacks, on this thread
//
// Clocks: by default a device is stepped by the test (`step`, or `TestDeviceWorld::advance`
// for several devices with their own rates and skews in simulated time). A device set to
// free-running gets a thread per started stream, paced by the wall clock at
// rate × (1 + skew).
//
// Threading: the controls (adding devices, opening, stepping, faults) belong to one thread,
// the test's message thread. Only the free-running threads run beside it; they touch nothing
// but their own stream, the device's signal and capture (under a spin lock) and atomics.
#pragma once

#include "engine/audio/OutputsFeedingInput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tvp::test
{

class TestAudioDeviceType;
class TestAudioIODevice;
class TestDeviceWorld;

/** Hardware description of one virtual device. */
struct TestDeviceSpec
{
    juce::String name {};
    int numInputChannels = 0;
    int numOutputChannels = 0;
    juce::Array<double> sampleRates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 480, 512, 1024 };
    double defaultSampleRate = 48000.0;   // the rate the hardware sits at before any open
    int defaultBufferSize = 512;
    int inputLatencySamples = 0;
    int outputLatencySamples = 0;
    int bitDepth = 24;
    /** Device types that list this device; empty: every type. */
    juce::StringArray typeNames {};
    /** The type's default device for its direction (else the first listed one is). */
    bool isDefault = false;
    /** An output whose sound reaches this input, as a sink whose monitor is a microphone. */
    juce::String feedsInput {};
    /** An output of a sound server (a tvp::PacedDevice): the engine's reserve waits in the
        server's queue, which plays one block per block of the clock; the server reports that
        queue, and outputLatencySamples as its sink's latency, as the output latency. */
    bool paced = false;
    /** Frames per channel kept of what the callbacks write; more is counted as overflow. */
    int captureCapacityFrames = 1 << 19;
};

/** One virtual device of the world: the test-side handle, stable for the world's lifetime. */
class TestDevice
{
public:
    /** Sample of input channel `channel` (device channel index) at input frame `frame`,
        counted from the device's creation across every stream that read it. */
    using Generator = std::function<float (int channel, std::int64_t frame)>;
    /** Refuses an open with an error text (empty: allowed). */
    using OpenCheck = std::function<juce::String (const juce::String& typeName, double sampleRate, int bufferSize)>;

    /** Written into every output channel before each callback, so that channels a callback
        leaves untouched show up in the capture. */
    static constexpr float unwrittenSample = 1000.0f;

    static juce::String notAvailableError (const juce::String& name)   { return "Device not available: " + name; }
    static juce::String removedError (const juce::String& name)        { return "Device removed: " + name; }

    TestDevice (TestDeviceWorld& world, TestDeviceSpec spec);
    ~TestDevice();

    const TestDeviceSpec& getSpec() const noexcept       { return spec; }
    const juce::String& getName() const noexcept         { return spec.name; }

    // ---- signal -----------------------------------------------------------------------
    void setInputGenerator (Generator generator);
    /** Plays `signal` (channel c reads min(c, channels - 1)); after its end silence or a loop. */
    void setInputSignal (juce::AudioBuffer<float> signal, bool loop);
    /** Frames the input has delivered so far; the next generated frame has this index. */
    std::int64_t getInputPosition() const noexcept       { return inputPosition.load(); }

    /** Everything written to the outputs since the last take (all output channels of the
        device; channels that were not active are zeros). */
    juce::AudioBuffer<float> takeCapturedOutput();
    int getCapturedFrames() const;
    /** Frames dropped because the capture was full. */
    std::int64_t getCaptureOverflowFrames() const noexcept { return captureOverflow.load(); }

    // ---- clock -------------------------------------------------------------------------
    /** Runs numBlocks callbacks of every started stepped stream of this device on the calling
        thread. Returns the blocks delivered (0 when stopped, stalled or free-running). */
    int step (int numBlocks = 1);
    /** Streams started from now on run on their own thread, paced by the wall clock. */
    void setFreeRunning (bool shouldRunFreely)           { freeRunning = shouldRunFreely; }
    bool isFreeRunning() const noexcept                  { return freeRunning.load(); }
    /** The clock runs at rate × (1 + skew); takes effect at the next block. */
    void setClockSkew (double skew)                      { clockSkew = skew; }
    double getClockSkew() const noexcept                 { return clockSkew.load(); }
    /** Seconds by which block k of a stepped stream (counted from its start) comes after it is
        due: bursts, hiccups, scheduling jitter. Blocks keep their order. Set before starting. */
    using DeliveryDelay = std::function<double (std::int64_t block)>;
    void setDeliveryDelay (DeliveryDelay delay)          { deliveryDelay = std::move (delay); }

    // ---- faults ------------------------------------------------------------------------
    /** Stops calling back while the device still claims to be playing. */
    void setStalled (bool shouldStall)                   { stalled = shouldStall; }
    bool isStalled() const noexcept                      { return stalled.load(); }
    /** Reports an error to every started stream's callback; the device keeps running. */
    void injectError (const juce::String& message);
    /** The device breaks: error to the callbacks, then the streams stop (audioDeviceStopped);
        it stays listed and can be opened again. */
    void fail (const juce::String& message);
    /** Unplugged: running streams get removedError and stop; the device leaves the lists and
        opening it fails with notAvailableError. With `announce`, every type rescans and tells
        its managers (as a hot-plug notification would); without, they find out on rescan. */
    void disappear (bool announce = true);
    void reappear (bool announce = true);
    bool isPresent() const noexcept                      { return present.load(); }
    /** Every open fails with `error` (empty: opens work again). */
    void setOpenError (const juce::String& error);
    void setOpenCheck (OpenCheck check);
    /** Value reported by getXRunCount (free-running streams add the blocks they drop). */
    void setXRunCount (int count)                        { xruns = count; }
    int getXRunCount() const noexcept                    { return xruns.load(); }

    // ---- observation -------------------------------------------------------------------
    /** Some stream of this device is started (stalled streams count as started). */
    bool isPlaying() const;
    int getNumOpenStreams() const;
    std::int64_t getBlocksDelivered() const noexcept     { return blocksDelivered.load(); }
    std::int64_t getFramesDelivered() const noexcept     { return framesDelivered.load(); }

private:
    friend class TestAudioIODevice;
    friend class TestAudioDeviceType;
    friend class TestDeviceWorld;

    juce::String checkOpen (const juce::String& typeName, double rate, int bufferSize) const;
    bool isListedIn (const juce::String& typeName) const;
    void addStream (TestAudioIODevice*);
    void removeStream (TestAudioIODevice*);
    std::vector<TestAudioIODevice*> getStreams() const;

    // called by a stream's block (any thread): input generation and output capture
    void generateInput (float* const* channels, const int* deviceChannels, int numChannels, int numFrames);
    void captureOutput (const float* const* channels, const int* deviceChannels, int numChannels, int numFrames);
    void countBlock (int numFrames);

    TestDeviceWorld& world;
    const TestDeviceSpec spec;

    std::atomic<bool> present { true }, freeRunning { false }, stalled { false };
    std::atomic<double> clockSkew { 0.0 };
    std::atomic<int> xruns { 0 };
    std::atomic<std::int64_t> blocksDelivered { 0 }, framesDelivered { 0 }, inputPosition { 0 };
    std::atomic<std::int64_t> captureOverflow { 0 };
    double currentRate;                   // hardware rate, survives close

    juce::String openError;
    OpenCheck openCheck;
    DeliveryDelay deliveryDelay;          // stepped streams only, read on the stepping thread

    // generator and capture are touched by stream threads: a short spin lock guards them
    mutable juce::SpinLock signalLock;
    Generator generator;
    juce::AudioBuffer<float> capture;
    int capturedFrames = 0;

    mutable std::mutex streamsLock;
    std::vector<TestAudioIODevice*> streams;

    JUCE_DECLARE_NON_COPYABLE (TestDevice)
};

/** The set of virtual devices shared by every TestAudioDeviceType made from it. */
class TestDeviceWorld : public std::enable_shared_from_this<TestDeviceWorld>
{
public:
    TestDeviceWorld() = default;
    ~TestDeviceWorld();

    /** Adds a device and, with `announce`, lets every type rescan and tell its managers.
        Names are unique: a second device of the same name throws std::logic_error. */
    TestDevice& addDevice (TestDeviceSpec spec, bool announce = true);
    TestDevice* findDevice (const juce::String& name) const;

    /** A new device type over this world for one manager. */
    std::unique_ptr<juce::AudioIODeviceType> createType (const juce::String& typeName = "Test");
    /** manager.addAudioDeviceType (createType (typeName)). Call before the manager first scans
        its types, so that it keeps no system types beside this one. */
    void attachTo (juce::AudioDeviceManager& manager, const juce::String& typeName = "Test");

    /** Every type rescans and notifies its managers (which close a vanished current device). */
    void announceDeviceListChange();

    /** How many times the types made from this world scanned for devices (a real driver
        may pay a probe of every device or a server connection for each). */
    int getScanCount() const noexcept                     { return scanCount.load(); }

    /** Moves simulated time on and runs, in time order, every block that the started stepped
        streams owe by then: a stream started at time t0 delivers block k at
        t0 + k × bufferSize / (rate × (1 + skew)). Stalled streams let their blocks pass. */
    void advance (double seconds);
    double getSimulatedTime() const noexcept              { return simulatedTime; }

private:
    friend class TestAudioDeviceType;
    friend class TestAudioIODevice;
    friend class TestDevice;

    void registerType (TestAudioDeviceType*);
    void unregisterType (TestAudioDeviceType*);
    std::uint64_t nextStreamOrder()                       { return ++streamCounter; }

    mutable std::mutex lock;
    std::vector<std::unique_ptr<TestDevice>> devices;
    std::vector<TestAudioDeviceType*> types;
    double simulatedTime = 0.0;
    std::uint64_t streamCounter = 0;
    std::atomic<int> scanCount { 0 };
};

/** A juce::AudioIODeviceType listing the world's present devices (separate input and output
    lists). Its lists are a snapshot taken by scanForDevices, like a real driver's. A stream
    created with both an input and an output name runs on the input device's clock. */
class TestAudioDeviceType final : public juce::AudioIODeviceType, public tvp::OutputsFeedingInput
{
public:
    TestAudioDeviceType (std::shared_ptr<TestDeviceWorld> world, const juce::String& name);
    ~TestAudioDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override     { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
    juce::StringArray outputsFeeding (const juce::String& inputName) const override;

private:
    friend class TestDeviceWorld;
    void rescanAndNotify();

    std::shared_ptr<TestDeviceWorld> world;
    juce::StringArray inputNames, outputNames;
    std::vector<std::pair<juce::String, juce::String>> feeds;   // output, input it reaches
    int defaultInput = 0, defaultOutput = 0;
};

} // namespace tvp::test
