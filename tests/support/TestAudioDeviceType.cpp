/*
 * Simulates audio hardware for a juce::AudioDeviceManager. A TestDeviceWorld owns the TestDevices
 * by name and keeps a simulated clock; each TestAudioDeviceType lists the present devices that
 * carry its type name and creates TestAudioIODevice streams that pair an output device with an
 * input device. An open stream registers itself with its devices, so device actions such as
 * stepping, failing or vanishing reach it. A started stream either runs blocks on its own thread,
 * when its clock device is free-running, or waits to be stepped by TestDevice::step or
 * TestDeviceWorld::advance. Each block fills input from the input device's generator, calls the
 * callback and copies its output into the output device's capture buffer.
 */
#include "TestAudioDeviceType.h"

#include "engine/audio/PacedOutput.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>
#include <thread>

namespace tvp::test
{

namespace
{
double wallSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

// Numbering starts at 1: channelNames ("Output", 2) gives "Output 1" and "Output 2".
juce::StringArray channelNames (const char* prefix, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (juce::String (prefix) + " " + juce::String (i + 1));
    return names;
}

// Slack for comparing accumulated simulated times with a block's due time.
constexpr double timeEpsilon = 1.0e-9;
} // namespace

//==============================================================================
// One opened stream of the world's devices: what a juce::AudioDeviceManager owns as its
// current device. The input side reads `input`, the output side writes `output`; the clock,
// stall and skew are those of `clock` (the input device when there is one).
class TestAudioIODevice final : public juce::AudioIODevice, public tvp::PacedDevice
{
public:
    // At least one of the two devices must be non-null, as createDevice ensures. The name comes
    // from the output device when there is one, and the clock from the input device when there is
    // one. lastError already reports an absent device before any open.
    TestAudioIODevice (std::shared_ptr<TestDeviceWorld> w, const juce::String& type,
                       TestDevice* outputDevice, TestDevice* inputDevice)
        : juce::AudioIODevice (outputDevice != nullptr ? outputDevice->getName() : inputDevice->getName(), type),
          world (std::move (w)), input (inputDevice), output (outputDevice),
          clock (inputDevice != nullptr ? inputDevice : outputDevice)
    {
        bufferSize = clock->getSpec().defaultBufferSize;
        lastError = availabilityError();
    }

    // Closing unregisters the stream from its devices, so no device keeps a pointer to a destroyed
    // stream.
    ~TestAudioIODevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        return channelNames ("Output", output != nullptr ? output->getSpec().numOutputChannels : 0);
    }

    juce::StringArray getInputChannelNames() override
    {
        return channelNames ("Input", input != nullptr ? input->getSpec().numInputChannels : 0);
    }

    juce::Array<double> getAvailableSampleRates() override { return clock->getSpec().sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override    { return clock->getSpec().bufferSizes; }
    int getDefaultBufferSize() override                    { return clock->getSpec().defaultBufferSize; }

    // A second open stops the running stream and drops its registrations before checking anything.
    // rate and bufferSize change only when every check passes.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        close();
        lastError = checkOpen (sampleRate, bufferSizeSamples);
        if (lastError.isNotEmpty())
            return lastError;

        rate = sampleRate;
        bufferSize = bufferSizeSamples;
        setUpChannels (inputChannels, input != nullptr ? input->getSpec().numInputChannels : 0,
                       activeInputs, inputIndices, inputBuffer, inputPointers);
        setUpChannels (outputChannels, output != nullptr ? output->getSpec().numOutputChannels : 0,
                       activeOutputs, outputIndices, outputBuffer, outputPointers);
        // devices() lists a device that serves both sides only once, so it receives this stream
        // once. Setting its currentRate also changes what other closed streams on it report as
        // their rate.
        for (auto* d : devices())
        {
            d->currentRate = rate;
            d->addStream (this);
        }
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        if (opened)
            for (auto* d : devices())
                d->removeStream (this);
        opened = false;
    }

    bool isOpen() override { return opened; }

    // Ignored when the stream is closed, has no callback or is already playing. A device that went
    // away since open refuses the start and leaves its error in lastError.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || playing)
            return;
        lastError = availabilityError();
        if (lastError.isNotEmpty())
            return;

        // Block timing restarts from the world's current simulated time. order records the start
        // sequence, and advance uses it to break ties.
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        framesDone = 0;
        serverQueue.clear();
        queuedFrames = 0;
        order = world->nextStreamOrder();
        segmentStart = world->getSimulatedTime();
        segmentBlocks = 0;
        segmentRate = effectiveRate();
        streamBlocks = 0;
        lastDue = segmentStart;
        playing = true;

        // A free-running clock gets its own thread. Otherwise blocks run only when the test steps
        // or advances the world.
        threaded = clock->isFreeRunning();
        if (threaded)
        {
            stopRequested = false;
            thread = std::thread ([this] { runFreely(); });
        }
    }

    // The thread is joined before the callback is cleared and told it stopped, so no block can
    // reach the callback after audioDeviceStopped. wake cuts the thread's pending wait short.
    void stop() override
    {
        if (! playing)
            return;
        if (thread.joinable())
        {
            stopRequested = true;
            wake.signal();
            thread.join();
        }
        threaded = false;
        playing = false;
        auto* stoppedCallback = std::exchange (callback, nullptr);
        stoppedCallback->audioDeviceStopped();
    }

    bool isPlaying() override                          { return playing; }
    juce::String getLastError() override               { return lastError; }
    int getCurrentBufferSizeSamples() override         { return bufferSize; }
    // A closed stream reports the clock device's currentRate, which is the rate of the last open
    // on that device.
    double getCurrentSampleRate() override             { return opened ? rate : clock->currentRate; }
    int getCurrentBitDepth() override                  { return clock->getSpec().bitDepth; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    // Only a paced output adds its queued frames; queuedFrames is atomic because another thread
    // may read this.
    int getOutputLatencyInSamples() override
    {
        if (output == nullptr)
            return 0;
        // the server's queue (read between blocks, on the test's thread) and its sink
        return output->getSpec().outputLatencySamples + (isPaced() ? (int) queuedFrames.load() : 0);
    }

    void setPacedSource (tvp::PacedSource* source) noexcept override { pacedSource = source; }
    int getInputLatencyInSamples() override            { return input != nullptr ? input->getSpec().inputLatencySamples : 0; }
    int getXRunCount() const noexcept override         { return clock->getXRunCount(); }

    TestDevice* getInputDevice() const noexcept        { return input; }
    TestDevice* getOutputDevice() const noexcept       { return output; }
    TestDevice* getClockDevice() const noexcept        { return clock; }
    bool isStepped() const noexcept                    { return playing && ! threaded; }
    std::uint64_t getOrder() const noexcept            { return order; }

    // Only a playing stream reports, because callback is null otherwise.
    void reportError (const juce::String& message)
    {
        if (playing)
            callback->audioDeviceError (message);
    }

    // The device broke or vanished: the callback hears the error, then the stream stops.
    void breakDown (const juce::String& message, bool closes)
    {
        reportError (message);
        stop();
        lastError = message;
        if (closes)
            close();
    }

    /** One block now, unless the clock device stalls. */
    bool stepOnce()
    {
        if (! isStepped() || clock->isStalled())
            return false;
        runBlock();
        return true;
    }

    /** Due time of the next block on the simulated clock; a changed skew starts a new segment
        at the last block so that earlier blocks keep their times. */
    double nextDue()
    {
        const auto r = effectiveRate();
        if (r != segmentRate)
        {
            segmentStart += (double) segmentBlocks * bufferSize / segmentRate;
            segmentBlocks = 0;
            segmentRate = r;
        }
        auto due = segmentStart + (double) (segmentBlocks + 1) * bufferSize / segmentRate;
        if (clock->deliveryDelay)
            due += clock->deliveryDelay (streamBlocks);
        return std::max (due, lastDue);
    }

    // The counters advance even on a stalled clock, so blocks due during a stall are lost rather
    // than delivered later, and advance's loop still moves past them.
    void runScheduledBlock()
    {
        lastDue = nextDue();
        ++streamBlocks;
        ++segmentBlocks;
        if (! clock->isStalled())
            runBlock();
    }

private:
    // Holds the input first and then the output, without duplicates.
    std::vector<TestDevice*> devices() const
    {
        std::vector<TestDevice*> result;
        for (auto* d : { input, output })
            if (d != nullptr && std::find (result.begin(), result.end(), d) == result.end())
                result.push_back (d);
        return result;
    }

    juce::String availabilityError() const
    {
        for (auto* d : devices())
            if (! d->isPresent())
                return TestDevice::notAvailableError (d->getName());
        return {};
    }

    // The checks run in a fixed order: absence, then each device's own open error or check, then
    // the clock device's lists of rates and buffer sizes.
    juce::String checkOpen (double sampleRate, int size) const
    {
        if (auto error = availabilityError(); error.isNotEmpty())
            return error;
        for (auto* d : devices())
            if (auto error = d->checkOpen (getTypeName(), sampleRate, size); error.isNotEmpty())
                return error;
        if (! clock->getSpec().sampleRates.contains (sampleRate))
            return "Unsupported sample rate: " + juce::String (sampleRate);
        if (! clock->getSpec().bufferSizes.contains (size))
            return "Unsupported buffer size: " + juce::String (size);
        return {};
    }

    // Only channels below `available` count, so wanted bits beyond the device are ignored.
    // Example: wanted bits 0 and 2 with two channels available give active {0}, indices [0] and a
    // one-channel buffer. The pointers refer into `buffer`, so they are rebuilt after every
    // resize.
    template <typename Pointer>
    void setUpChannels (const juce::BigInteger& wanted, int available, juce::BigInteger& active,
                        std::vector<int>& indices, juce::AudioBuffer<float>& buffer,
                        std::vector<Pointer>& pointers)
    {
        active.clear();
        indices.clear();
        for (int c = 0; c < available; ++c)
            if (wanted[c])
            {
                active.setBit (c);
                indices.push_back (c);
            }
        buffer.setSize ((int) indices.size(), bufferSize);
        buffer.clear();
        pointers.clear();
        for (int k = 0; k < (int) indices.size(); ++k)
            pointers.push_back (buffer.getWritePointer (k));
    }

    // Example: rate 48000 with a skew of 0.001 gives 48048 blocks' worth of frames per simulated
    // second.
    double effectiveRate() const { return rate * (1.0 + clock->getClockSkew()); }

    // Only an output-only stream on a device whose spec says paced is modelled as a sound server.
    bool isPaced() const noexcept { return output != nullptr && input == nullptr && output->getSpec().paced; }

    // A sound server's block: it asks the source for what it has ready, queues that, and
    // plays one block from its queue (silence for what is missing).
    void runPacedBlock()
    {
        const int numOuts = (int) outputPointers.size();
        // Rebuilds the queues when the channel count changes, which empties them.
        if (serverQueue.size() != outputPointers.size())
            serverQueue.assign (outputPointers.size(), {});
        auto* source = pacedSource.load();
        const int ready = source != nullptr ? source->framesReady ((int) queuedFrames.load(), bufferSize, 0) : 0;
        for (int written = 0; written + bufferSize <= ready; written += bufferSize)
        {
            for (auto* channel : outputPointers)
                std::fill (channel, channel + bufferSize, TestDevice::unwrittenSample);
            juce::AudioIODeviceCallbackContext context;
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputPointers.data(), numOuts, bufferSize, context);
            for (int c = 0; c < numOuts; ++c)
                serverQueue[(size_t) c].insert (serverQueue[(size_t) c].end(), outputPointers[(size_t) c],
                                                outputPointers[(size_t) c] + bufferSize);
        }
        for (int c = 0; c < numOuts; ++c)
        {
            auto& q = serverQueue[(size_t) c];
            const auto n = std::min (q.size(), (size_t) bufferSize);
            std::copy_n (q.begin(), n, outputPointers[(size_t) c]);
            std::fill (outputPointers[(size_t) c] + n, outputPointers[(size_t) c] + bufferSize, 0.0f);
            q.erase (q.begin(), q.begin() + (std::ptrdiff_t) n);
        }
        // Every channel's queue grows and shrinks by the same amounts, so the first queue's length
        // stands for all of them.
        queuedFrames = serverQueue.empty() ? 0 : (std::int64_t) serverQueue.front().size();
        output->captureOutput (outputPointers.data(), outputIndices.data(), numOuts, bufferSize);
        framesDone += bufferSize;
        clock->countBlock (bufferSize);
    }

    // Input is generated before the callback runs. The outputs start as unwrittenSample, so the
    // capture shows any channel the callback left untouched.
    void runBlock()
    {
        if (isPaced())
            return runPacedBlock();
        const int numIns = (int) inputPointers.size(), numOuts = (int) outputPointers.size();
        if (input != nullptr)
            input->generateInput (inputPointers.data(), inputIndices.data(), numIns, bufferSize);
        for (auto* channel : outputPointers)
            std::fill (channel, channel + bufferSize, TestDevice::unwrittenSample);

        // Host time comes from the frames already played: 4800 frames at 48000 Hz give 100,000,000
        // ns.
        hostTimeNs = (std::uint64_t) ((double) framesDone * 1.0e9 / rate);
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = &hostTimeNs;
        callback->audioDeviceIOCallbackWithContext (inputPointers.data(), numIns, outputPointers.data(),
                                                    numOuts, bufferSize, context);

        if (output != nullptr)
            output->captureOutput (outputPointers.data(), outputIndices.data(), numOuts, bufferSize);
        framesDone += bufferSize;
        clock->countBlock (bufferSize);
    }

    // Paced by absolute due times, so rounding of the waits does not drift; a thread that
    // falls far behind drops the missed blocks and counts them as xruns.
    void runFreely()
    {
        // `due` is the time of the last block run, and each pass aims at one period later. The
        // period is recomputed on every pass, so a change of skew takes effect at the next block.
        double due = wallSeconds();
        while (! stopRequested)
        {
            const double period = bufferSize / effectiveRate();
            const double next = due + period;
            const double now = wallSeconds();
            if (now < next)
            {
                wake.wait ((int) std::ceil ((next - now) * 1000.0));
                continue;
            }
            // Moving `due` to now after a stall keeps the thread from running a burst of catch-up
            // blocks once the stall ends.
            if (clock->isStalled())
            {
                due = now;
                continue;
            }
            // Example: with a 10 ms period the limit is 0.5 s. If the thread is 0.73 s behind, it
            // counts 73 xruns and moves `due` forward 0.73 s. A smaller lag is caught up by
            // running blocks back to back.
            if (now - next > std::max (0.5, 8.0 * period))
            {
                const auto missed = (int) ((now - due) / period);
                clock->xruns += missed;
                due += missed * period;
                continue;
            }
            runBlock();
            due = next;
        }
    }

    std::shared_ptr<TestDeviceWorld> world;
    TestDevice* const input;
    TestDevice* const output;
    TestDevice* const clock;

    bool opened = false;
    // Atomic because TestDevice::isPlaying reads it from whichever thread asks.
    std::atomic<bool> playing { false };
    juce::String lastError;
    double rate = 0.0;
    int bufferSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<int> inputIndices, outputIndices;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    juce::AudioIODeviceCallback* callback = nullptr;
    // Atomic because the source may be set while the stream's thread runs blocks.
    std::atomic<tvp::PacedSource*> pacedSource { nullptr };
    std::vector<std::deque<float>> serverQueue;   // paced: what the server holds, per channel
    std::atomic<std::int64_t> queuedFrames { 0 };
    std::int64_t framesDone = 0;
    std::uint64_t hostTimeNs = 0;

    // stepped clock
    std::uint64_t order = 0;
    // Simulated time at which the current skew segment began, the rate within it, and the number
    // of blocks run in it.
    double segmentStart = 0.0, segmentRate = 1.0;
    std::int64_t segmentBlocks = 0;
    std::int64_t streamBlocks = 0;        // scheduled since the start, for the delivery delay
    double lastDue = 0.0;                 // delayed blocks keep their order

    // free-running clock
    bool threaded = false;
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE (TestAudioIODevice)
};

//==============================================================================
TestDevice::TestDevice (TestDeviceWorld& w, TestDeviceSpec s)
    : world (w), spec (std::move (s)), currentRate (spec.defaultSampleRate)
{
    // The capture buffer is sized once; output past its capacity is only counted, in
    // captureOverflow.
    if (spec.numOutputChannels > 0)
        capture.setSize (spec.numOutputChannels, spec.captureCapacityFrames);
}

TestDevice::~TestDevice() = default;

// The swap happens under the spinlock that generateInput holds, so a block sees either the old
// generator or the new one, never a mix.
void TestDevice::setInputGenerator (Generator newGenerator)
{
    {
        const juce::SpinLock::ScopedLockType sl (signalLock);
        std::swap (generator, newGenerator);
    }
    // the old generator is destroyed here, outside the lock
}

// A frame past the end of the signal gives silence unless loop is set, in which case it wraps:
// with 100 samples, frame 250 reads sample 50. A device channel beyond the signal's channels reads
// the signal's last channel, and an empty signal gives silence.
void TestDevice::setInputSignal (juce::AudioBuffer<float> signal, bool loop)
{
    auto shared = std::make_shared<const juce::AudioBuffer<float>> (std::move (signal));
    setInputGenerator ([shared, loop] (int channel, std::int64_t frame) -> float
    {
        const auto length = shared->getNumSamples();
        if (length == 0 || shared->getNumChannels() == 0 || (! loop && frame >= length))
            return 0.0f;
        const auto ch = std::min (channel, shared->getNumChannels() - 1);
        return shared->getSample (ch, (int) (frame % length));
    });
}

juce::AudioBuffer<float> TestDevice::takeCapturedOutput()
{
    // The replacement buffer is allocated before the lock is taken, so the audio thread never
    // waits on an allocation and keeps its full capacity.
    juce::AudioBuffer<float> taken (spec.numOutputChannels, spec.numOutputChannels > 0 ? spec.captureCapacityFrames : 0);
    int frames = 0;
    {
        const juce::SpinLock::ScopedLockType sl (signalLock);
        std::swap (taken, capture);
        frames = std::exchange (capturedFrames, 0);
    }
    // The returned buffer is trimmed to the frames actually captured, and the frame counter starts
    // again from zero.
    taken.setSize (spec.numOutputChannels, frames, true, false, true);
    return taken;
}

int TestDevice::getCapturedFrames() const
{
    const juce::SpinLock::ScopedLockType sl (signalLock);
    return capturedFrames;
}

// Each of the numBlocks rounds runs one block on every stream clocked by this device. A threaded,
// stopped or stalled stream adds nothing to the returned count.
int TestDevice::step (int numBlocks)
{
    int delivered = 0;
    for (int i = 0; i < numBlocks; ++i)
        for (auto* stream : getStreams())
            if (stream->getClockDevice() == this && stream->stepOnce())
                ++delivered;
    return delivered;
}

// Only reports the error; the streams keep running.
void TestDevice::injectError (const juce::String& message)
{
    for (auto* stream : getStreams())
        stream->reportError (message);
}

// Stops the streams but leaves them open.
void TestDevice::fail (const juce::String& message)
{
    for (auto* stream : getStreams())
        stream->breakDown (message, false);
}

// present is cleared first, so the streams' own checks and any reopen fail. The closing streams
// remove themselves from `streams` while this loop runs over the copy from getStreams.
void TestDevice::disappear (bool announce)
{
    present = false;
    for (auto* stream : getStreams())
        stream->breakDown (removedError (spec.name), true);
    if (announce)
        world.announceDeviceListChange();
}

void TestDevice::reappear (bool announce)
{
    present = true;
    if (announce)
        world.announceDeviceListChange();
}

void TestDevice::setOpenError (const juce::String& error) { openError = error; }
void TestDevice::setOpenCheck (OpenCheck check)           { openCheck = std::move (check); }

bool TestDevice::isPlaying() const
{
    const auto all = getStreams();
    return std::any_of (all.begin(), all.end(), [] (auto* s) { return s->isPlaying(); });
}

int TestDevice::getNumOpenStreams() const
{
    const std::lock_guard<std::mutex> sl (streamsLock);
    return (int) streams.size();
}

// A set open error wins over the open check.
juce::String TestDevice::checkOpen (const juce::String& typeName, double rate, int bufferSize) const
{
    if (openError.isNotEmpty())
        return openError;
    return openCheck ? openCheck (typeName, rate, bufferSize) : juce::String();
}

// An empty list of type names lists the device under every type.
bool TestDevice::isListedIn (const juce::String& typeName) const
{
    return spec.typeNames.isEmpty() || spec.typeNames.contains (typeName);
}

void TestDevice::addStream (TestAudioIODevice* stream)
{
    const std::lock_guard<std::mutex> sl (streamsLock);
    streams.push_back (stream);
}

void TestDevice::removeStream (TestAudioIODevice* stream)
{
    const std::lock_guard<std::mutex> sl (streamsLock);
    streams.erase (std::remove (streams.begin(), streams.end(), stream), streams.end());
}

// Returns a copy, so callers can iterate while streams close and unregister.
std::vector<TestAudioIODevice*> TestDevice::getStreams() const
{
    const std::lock_guard<std::mutex> sl (streamsLock);
    return streams;
}

// Frames are numbered continuously across blocks through inputPosition, so the generator sees one
// unbroken timeline per device.
void TestDevice::generateInput (float* const* channels, const int* deviceChannels, int numChannels, int numFrames)
{
    const auto start = inputPosition.load();
    {
        const juce::SpinLock::ScopedLockType sl (signalLock);
        for (int k = 0; k < numChannels; ++k)
            for (int i = 0; i < numFrames; ++i)
                channels[k][i] = generator ? generator (deviceChannels[k], start + i) : 0.0f;
    }
    inputPosition = start + numFrames;
}

// Device channels outside this stream are cleared over the captured range. Example: with a
// capacity of 1000, 900 frames captured and a 256-frame block, 100 frames are kept and 156 are
// added to captureOverflow.
void TestDevice::captureOutput (const float* const* channels, const int* deviceChannels, int numChannels, int numFrames)
{
    const juce::SpinLock::ScopedLockType sl (signalLock);
    const auto n = std::min (numFrames, capture.getNumSamples() - capturedFrames);
    if (n > 0)
    {
        for (int c = 0; c < capture.getNumChannels(); ++c)
            capture.clear (c, capturedFrames, n);
        for (int k = 0; k < numChannels; ++k)
            capture.copyFrom (deviceChannels[k], capturedFrames, channels[k], n);
        capturedFrames += n;
    }
    captureOverflow += numFrames - std::max (n, 0);
}

void TestDevice::countBlock (int numFrames)
{
    ++blocksDelivered;
    framesDelivered += numFrames;
}

//==============================================================================
TestDeviceWorld::~TestDeviceWorld() = default;

// A second device with the same name throws logic_error before anything is added. The announcement
// happens after the lock is released.
TestDevice& TestDeviceWorld::addDevice (TestDeviceSpec spec, bool announce)
{
    TestDevice* added = nullptr;
    {
        const std::lock_guard<std::mutex> sl (lock);
        for (auto& d : devices)
            if (d->getName() == spec.name)
                throw std::logic_error ("two test devices named " + spec.name.toStdString());
        devices.push_back (std::make_unique<TestDevice> (*this, std::move (spec)));
        added = devices.back().get();
    }
    if (announce)
        announceDeviceListChange();
    return *added;
}

TestDevice* TestDeviceWorld::findDevice (const juce::String& name) const
{
    const std::lock_guard<std::mutex> sl (lock);
    for (auto& d : devices)
        if (d->getName() == name)
            return d.get();
    return nullptr;
}

// shared_from_this requires the world itself to be owned by a shared_ptr.
std::unique_ptr<juce::AudioIODeviceType> TestDeviceWorld::createType (const juce::String& typeName)
{
    return std::make_unique<TestAudioDeviceType> (shared_from_this(), typeName);
}

void TestDeviceWorld::attachTo (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    manager.addAudioDeviceType (createType (typeName));
}

void TestDeviceWorld::announceDeviceListChange()
{
    std::vector<TestAudioDeviceType*> current;
    {
        const std::lock_guard<std::mutex> sl (lock);
        current = types;
    }
    // no lock held: the managers close and open devices from inside the notification
    for (auto* type : current)
        type->rescanAndNotify();
}

// Repeatedly runs the earliest due block among the stepped streams, each considered only under its
// own clock device, until none falls due by the target time. simulatedTime moves to each block's
// due time before the block runs, so a stream started from inside a callback begins its schedule
// there. Afterwards the clock rests exactly at the target.
void TestDeviceWorld::advance (double seconds)
{
    const auto target = simulatedTime + seconds;
    std::vector<TestDevice*> all;
    {
        const std::lock_guard<std::mutex> sl (lock);
        for (auto& d : devices)
            all.push_back (d.get());
    }

    for (;;)
    {
        TestAudioIODevice* earliest = nullptr;
        double earliestDue = std::numeric_limits<double>::infinity();
        for (auto* d : all)
            for (auto* stream : d->getStreams())
            {
                if (stream->getClockDevice() != d || ! stream->isStepped())
                    continue;
                const auto due = stream->nextDue();
                if (due > target + timeEpsilon)
                    continue;
                // Due times within timeEpsilon of each other count as equal, and the stream
                // started first runs first.
                if (due < earliestDue - timeEpsilon
                     || (due <= earliestDue + timeEpsilon && stream->getOrder() < earliest->getOrder()))
                {
                    earliest = stream;
                    earliestDue = due;
                }
            }
        if (earliest == nullptr)
            break;
        simulatedTime = std::max (simulatedTime, earliestDue);
        earliest->runScheduledBlock();
    }
    simulatedTime = target;
}

void TestDeviceWorld::registerType (TestAudioDeviceType* type)
{
    const std::lock_guard<std::mutex> sl (lock);
    types.push_back (type);
}

void TestDeviceWorld::unregisterType (TestAudioDeviceType* type)
{
    const std::lock_guard<std::mutex> sl (lock);
    types.erase (std::remove (types.begin(), types.end(), type), types.end());
}

//==============================================================================
TestAudioDeviceType::TestAudioDeviceType (std::shared_ptr<TestDeviceWorld> w, const juce::String& name)
    : juce::AudioIODeviceType (name), world (std::move (w))
{
    // The type registers before its first scan, so any later device change reaches it.
    world->registerType (this);
    scanForDevices();
}

TestAudioDeviceType::~TestAudioDeviceType()
{
    world->unregisterType (this);
}

// Each default index points to a listed device whose spec is marked default, the last such device
// when several are. It is 0 when none is marked. Absent devices and devices not listed under this
// type are skipped.
void TestAudioDeviceType::scanForDevices()
{
    ++world->scanCount;
    inputNames.clear();
    outputNames.clear();
    feeds.clear();
    defaultInput = defaultOutput = 0;

    const std::lock_guard<std::mutex> sl (world->lock);
    for (auto& d : world->devices)
    {
        if (! d->isPresent() || ! d->isListedIn (getTypeName()))
            continue;
        const auto& spec = d->getSpec();
        if (spec.numInputChannels > 0)
        {
            if (spec.isDefault)
                defaultInput = inputNames.size();
            inputNames.add (spec.name);
        }
        if (spec.numOutputChannels > 0)
        {
            if (spec.isDefault)
                defaultOutput = outputNames.size();
            outputNames.add (spec.name);
            if (spec.feedsInput.isNotEmpty())
                feeds.emplace_back (spec.name, spec.feedsInput);
        }
    }
}

// Returns the names of the listed outputs whose spec says they feed the named input.
juce::StringArray TestAudioDeviceType::outputsFeeding (const juce::String& inputName) const
{
    juce::StringArray names;
    for (const auto& [output, input] : feeds)
        if (input == inputName)
            names.add (output);
    return names;
}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int TestAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? defaultInput : defaultOutput;
}

// Returns -1 for a device of another type or for a stream that lacks the asked side.
int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    auto* stream = dynamic_cast<TestAudioIODevice*> (device);
    if (stream == nullptr)
        return -1;
    auto* d = asInput ? stream->getInputDevice() : stream->getOutputDevice();
    return d == nullptr ? -1 : (asInput ? inputNames : outputNames).indexOf (d->getName());
}

// A named device without channels in the asked direction counts as missing. Any named but missing
// device, or no device at all, gives nullptr. An absent device is still created here; its absence
// shows up as the error of the stream's open.
juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    auto* output = outputDeviceName.isEmpty() ? nullptr : world->findDevice (outputDeviceName);
    auto* input = inputDeviceName.isEmpty() ? nullptr : world->findDevice (inputDeviceName);
    if (output != nullptr && output->getSpec().numOutputChannels == 0)
        output = nullptr;
    if (input != nullptr && input->getSpec().numInputChannels == 0)
        input = nullptr;
    if ((output == nullptr && outputDeviceName.isNotEmpty())
         || (input == nullptr && inputDeviceName.isNotEmpty())
         || (output == nullptr && input == nullptr))
        return nullptr;
    return new TestAudioIODevice (world, getTypeName(), output, input);
}

void TestAudioDeviceType::rescanAndNotify()
{
    scanForDevices();
    callDeviceChangeListeners();
}

} // namespace tvp::test
