#include "engine/audio/PulseAudioDeviceType.h"

#include "engine/audio/FeedingSinks.h"
#include "engine/audio/PacedOutput.h"
#include "engine/audio/ServerQueueWatch.h"
#include "engine/dsp/DriftFifo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace tvp
{
namespace
{
juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

juce::StringArray channelNames (int count, const char* prefix)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add (prefix + juce::String (i));
    return names;
}

class PulseAudioIODevice;

// The devices alive now (made, used and deleted on the message thread), so that a
// rescan can tell an open one that its device has gone.
std::vector<PulseAudioIODevice*>& liveDevices()
{
    static std::vector<PulseAudioIODevice*> devices;
    return devices;
}

// One capture or one playback stream. JUCE hands it a block size; the stream
// delivers whole blocks of it, so every callback sees exactly that many frames.
class PulseAudioIODevice final : public juce::AudioIODevice, public PacedDevice, private PulseStream::Handler
{
public:
    PulseAudioIODevice (std::shared_ptr<PulseConnection> c, const juce::String& deviceName,
                        std::optional<PulseAudioDeviceType::Listed> inputDevice,
                        std::optional<PulseAudioDeviceType::Listed> outputDevice)
        : juce::AudioIODevice (deviceName, PulseAudioDeviceType::typeName),
          connection (c),
          input (std::move (inputDevice)),
          output (std::move (outputDevice)),
          stream (c, *this)
    {
        liveDevices().push_back (this);
    }

    ~PulseAudioIODevice() override
    {
        close();
        std::erase (liveDevices(), this);
    }

    // After a rescan of `on`: an open device that is no longer listed reports itself
    // gone, whether or not the server has ended its stream yet (PipeWire may announce
    // the removal first, and the device manager then closes the device at once).
    void checkStillListed (const PulseConnection* on, const std::vector<ServerDevice>& listed) noexcept
    {
        const auto& mine = input ? input->device : output->device;
        if (opened && connection.get() == on
            && std::none_of (listed.begin(), listed.end(), [&] (const ServerDevice& d)
                             { return d.name == mine.name && d.isInput == mine.isInput; }))
            streamFailed ("");
    }

    juce::StringArray getOutputChannelNames() override
    {
        return channelNames (output ? output->device.channels : 0, "Ausgang ");
    }
    juce::StringArray getInputChannelNames() override
    {
        return channelNames (input ? input->device.channels : 0, "Eingang ");
    }

    juce::Array<double> getAvailableSampleRates() override
    {
        // the server converts any rate; the device's own first
        juce::Array<double> rates { 44100.0, 48000.0, 96000.0 };
        const auto& d = input ? input->device : output->device;
        if (d.sampleRate > 0)
            rates.addIfNotAlreadyThere ((double) d.sampleRate);
        std::sort (rates.begin(), rates.end());
        return rates;
    }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 480, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        close();
        if (input && output)
            return lastError = juce::String::fromUTF8 ("Ein- und Ausgang werden getrennt geöffnet.");
        const bool capture = input.has_value();
        const auto& d = capture ? input->device : output->device;
        const int deviceChannels = std::max (1, d.channels);

        rate = sampleRate > 0.0 ? sampleRate : (d.sampleRate > 0 ? d.sampleRate : 48000.0);
        block = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        block = juce::jlimit (16, 16384, block);

        auto& active = capture ? activeInputs : activeOutputs;
        active = (capture ? inputChannels : outputChannels);
        active.setRange (deviceChannels, std::max (0, active.getHighestBit() + 1 - deviceChannels), false);
        activeIndices.clear();
        for (int c = 0; c < deviceChannels; ++c)
            if (active[c])
                activeIndices.push_back (c);

        streamChannels = deviceChannels;
        planar.setSize (deviceChannels, block);
        planar.clear();
        pointers.assign ((size_t) deviceChannels, nullptr);
        for (size_t i = 0; i < activeIndices.size(); ++i)
            pointers[i] = planar.getWritePointer (activeIndices[i]);
        filled = 0;
        failureText = juce::String::fromUTF8 ("Gerät nicht mehr verfügbar: ") + getName();
        unansweredText = juce::String::fromUTF8 ("Sound-Server antwortet nicht: ") + getName();
        failed = false;

        target = startBlocks * block;
        queueLimit = std::max (target.load(), (int) (PulseStream::maxPlaybackUsec * rate / 1.0e6) / block * block);
        watch.reset (connection->isPipeWire());
        heldAt = 0.0;
        const auto error = stream.open (d.name, capture, deviceChannels, (int) rate, block);
        if (! error.empty())
            return lastError = fromUtf8 (error);
        opened = true;
        lastError.clear();
        return {};
    }

    void close() override
    {
        stop();
        stream.close();
        opened = false;
        heldAt = 0.0;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || newCallback == callback.load())
            return;
        stop();
        newCallback->audioDeviceAboutToStart (this);
        connection->lock();
        filled = 0;
        callback = newCallback;
        connection->unlock();
        stream.offerWrite();
    }

    void setPacedSource (PacedSource* source) noexcept override
    {
        connection->lock();
        paced = source;
        connection->unlock();
        // What the server asked for before the source was there is asked of it now: on a
        // large quantum the server's next request may only come once it has played that.
        if (source != nullptr)
            stream.offerWrite();
    }

    void stop() override
    {
        // the connection's thread runs every block under this lock: once it is taken,
        // no block uses the old callback any more
        connection->lock();
        auto* old = callback.exchange (nullptr);
        paced = nullptr;
        connection->unlock();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr && ! failed.load(); }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    // What the server holds of this stream now, as it reports it: capture, what the source
    // has taken and this device not yet handed on; playback, what was written and is not yet
    // played (the queue and the sink's own latency). Less the block, which the caller adds.
    int getOutputLatencyInSamples() override
    {
        if (! output)
            return 0;
        double frames = 0.0;
        return serverHolds (frames) ? (int) std::lround (frames) - block : std::max (0, target.load() - block);
    }
    int getInputLatencyInSamples() override
    {
        if (! input)
            return 0;
        double frames = 0.0;
        return serverHolds (frames) ? (int) std::lround (frames) - block : std::max (0, stream.getFragmentFrames() - block);
    }
    int getXRunCount() const noexcept override { return stream.getXRuns(); }

private:
    // The last reading, taken on the connection's thread, carried on to now: between two
    // blocks the source goes on taking and the sink on playing, one frame per frame.
    // (Message thread. A write takes microseconds: while one lasts longer, the last answer.)
    bool serverHolds (double& frames) const noexcept
    {
        for (int attempt = 0; attempt < 10000; ++attempt)
        {
            const double at = heldAt.load();
            const double held = heldFrames.load();
            if (at < 0.0 || heldAt.load() != at)
                continue;   // being written
            if (at == 0.0)
                return false;
            const double since = std::max (0.0, hiResSeconds() - at) * rate;
            frames = lastHeld = input ? held + since : std::max (0.0, held - since);
            return true;
        }
        frames = lastHeld;
        return true;
    }

    //==== the connection's thread ===============================================
    // Marks the reading as changing: blocks move from the engine to the server.
    void beginMove() noexcept { heldAt.store (-1.0); }
    // What the server holds after the block moved: `frames` as it reported them at `at`.
    void publishHeld (double frames, double at) noexcept
    {
        heldFrames.store (frames);
        heldAt.store (at);
    }

    void deliver (const float* const* ins, int numIns, float* const* outs, int numOuts) noexcept
    {
        if (auto* cb = callback.load())
        {
            const juce::AudioIODeviceCallbackContext context;
            cb->audioDeviceIOCallbackWithContext (ins, numIns, outs, numOuts, block, context);
        }
    }

    int framesToWrite (int queued, int writable, bool asked) noexcept override
    {
        const auto t = hiResSeconds();
        const auto offer = watch.offer (queued, block, block / rate, asked, t);
        if (! offer.write)
            return 0;
        if (offer.dryStall > 0.0)
            blameDryQueue (offer.dryStall);
        else if (offer.lateStall > 0.0)
            if (auto* source = paced.load())
                source->requestedLate (offer.lateStall);
        int frames = 0;
        if (callback.load() == nullptr)
            frames = 0;  // not started: nothing to say yet
        else if (auto* source = paced.load())
            frames = source->framesReady (offer.counted, block, stream.serverTakeFrames());
        else
            frames = (std::max (0, target.load (std::memory_order_relaxed) - offer.counted) + block - 1) / block * block;
        frames = std::clamp (frames, 0, writable) / block * block;
        watch.wrote (queued + frames, t);
        return frames;
    }

    void writeOffered() noexcept override
    {
        double frames = 0.0;
        if (stream.serverLatencyFrames (frames))
            publishHeld (frames, hiResSeconds());
        else if (heldAt.load() < 0.0)
            heldAt.store (0.0);
    }

    void playbackRanDry() noexcept override
    {
        if (watch.started())  // else the server's start, not this machine's stall
            blameDryQueue (watch.stall (hiResSeconds()));
    }

    void blameDryQueue (double stallSeconds) noexcept
    {
        if (auto* source = paced.load())
            source->ranDry (stallSeconds);
        else // twice the queue each time, up to what the stream holds
            target.store (std::min (2 * target.load (std::memory_order_relaxed), queueLimit), std::memory_order_relaxed);
    }

    void renderBlocks (float* interleaved, int frames) noexcept override
    {
        beginMove();
        const int numActive = (int) activeIndices.size();
        for (int start = 0; start < frames; start += block)
        {
            planar.clear();
            deliver (nullptr, 0, pointers.data(), numActive);
            for (int c = 0; c < streamChannels; ++c)
            {
                const float* src = planar.getReadPointer (c);
                float* dst = interleaved + (size_t) start * (size_t) streamChannels + (size_t) c;
                for (int i = 0; i < block; ++i)
                    dst[(size_t) i * (size_t) streamChannels] = src[i];
            }
        }
    }

    void captureFrames (const float* interleaved, int frames) noexcept override
    {
        const int numActive = (int) activeIndices.size();
        // how long ago the first of these frames was taken at the source, as of `now`
        double age = 0.0;
        const bool known = stream.serverLatencyFrames (age);
        const double now = hiResSeconds();
        for (int done = 0; done < frames;)
        {
            const int k = std::min (frames - done, block - filled);
            for (int c = 0; c < streamChannels; ++c)
            {
                float* dst = planar.getWritePointer (c) + filled;
                if (interleaved == nullptr)
                {
                    std::fill_n (dst, k, 0.0f);
                    continue;
                }
                const float* src = interleaved + (size_t) done * (size_t) streamChannels + (size_t) c;
                for (int i = 0; i < k; ++i)
                    dst[i] = src[(size_t) i * (size_t) streamChannels];
            }
            filled += k;
            done += k;
            if (filled == block)
            {
                // (the callback may ask for the latency: the block it is handed is still counted)
                deliver (pointers.data(), numActive, nullptr, 0);
                filled = 0;
                if (known) // the oldest frame not handed on is the next one of these
                    publishHeld (age - done, now);
            }
        }
        if (known) // the oldest frame not handed on begins the block being gathered
            publishHeld (age - (frames - filled), now);
    }

    void streamFailed (const char*) noexcept override
    {
        if (failed.exchange (true))
            return;
        if (auto* cb = callback.load())
            cb->audioDeviceError (connection->stoppedAnswering() ? unansweredText : failureText);
    }

    std::shared_ptr<PulseConnection> connection;
    std::optional<PulseAudioDeviceType::Listed> input, output;
    PulseStream stream;

    double rate = 48000.0;
    int block = 256, streamChannels = 1, filled = 0;
    bool opened = false;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<int> activeIndices;
    juce::AudioBuffer<float> planar;
    std::vector<float*> pointers;
    juce::String lastError, failureText, unansweredText;   // the failure texts made before the stream runs
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<PacedSource*> paced { nullptr };
    // Unpaced playback keeps `target` frames queued: four blocks, doubled after each
    // time the server ran dry.
    static constexpr int startBlocks = 4;
    std::atomic<int> target { 4 * 256 };
    int queueLimit = 4 * 256;
    ServerQueueWatch watch;   // the connection's thread
    std::atomic<bool> failed { false };
    // What the server held at the last block (frames) and when (hiResSeconds); 0: not
    // reported yet, -1: changing.
    std::atomic<double> heldFrames { 0.0 }, heldAt { 0.0 };
    mutable double lastHeld = 0.0;   // message thread
};
} // namespace

//==============================================================================
PulseAudioDeviceType::PulseAudioDeviceType() : juce::AudioIODeviceType (typeName) {}

PulseAudioDeviceType::~PulseAudioDeviceType()
{
    if (connection != nullptr)
        connection->setDeviceChangeHandler (nullptr);
    cancelPendingUpdate();
}

std::vector<PulseAudioDeviceType::Listed> PulseAudioDeviceType::listForUsers (const std::vector<ServerDevice>& devices,
                                                                           bool wantInputs)
{
    std::vector<Listed> result;
    for (const auto& d : devices)
    {
        if (d.isInput != wantInputs || d.isMonitor)
            continue;
        const auto base = fromUtf8 (d.description.empty() ? d.name : d.description);
        auto shown = base;
        for (int n = 2; std::any_of (result.begin(), result.end(), [&] (const Listed& l) { return l.displayName == shown; });
             ++n)
            shown = base + " (" + juce::String (n) + ")";
        result.push_back ({ shown, d });
    }
    return result;
}

bool PulseAudioDeviceType::ensureConnected()
{
    if (connection != nullptr && connection->isConnected())
        return true;
    if (connection != nullptr)
    {
        serverSilent = serverSilent || connection->stoppedAnswering();
        connection->setDeviceChangeHandler (nullptr);
        connection.reset();
    }
    // A server that let a wait run out is not waited for again until it answers: each
    // scan only looks whether the attempt under way has got through.
    const double wait = serverSilent ? 0.0 : PulseConnection::answerSeconds;
    auto state = PulseConnection::State::failed;
    if (pending != nullptr)
        state = pending->awaitReady (pending->stoppedAnswering() ? 0.0 : wait);
    if (state == PulseConnection::State::failed)
    {
        std::string error;
        pending = PulseConnection::connect (error, wait);
        state = pending != nullptr ? pending->awaitReady (0.0) : PulseConnection::State::failed;
    }
    if (state == PulseConnection::State::connecting)
        serverSilent = true;
    if (state != PulseConnection::State::ready)
        return false;
    connection = std::move (pending);
    serverSilent = false;
    connection->setDeviceChangeHandler ([this] { triggerAsyncUpdate(); });
    return true;
}

void PulseAudioDeviceType::scanForDevices()
{
    rescan();
}

bool PulseAudioDeviceType::rescan()
{
    std::vector<ServerDevice> devices;
    std::vector<ServerStream> streams;
    const bool listed = ensureConnected() && connection->listDevices (devices, defaultSource, defaultSink, &streams);
    if (! listed)
    {
        devices.clear();
        streams.clear();
    }
    inputs = listForUsers (devices, true);
    outputs = listForUsers (devices, false);
    allDevices = std::move (devices);
    moduleStreams = std::move (streams);
    return listed;
}

void PulseAudioDeviceType::handleAsyncUpdate()
{
    if (rescan())
    {
        std::vector<ServerDevice> listed;
        for (const auto* list : { &inputs, &outputs })
            for (const auto& l : *list)
                listed.push_back (l.device);
        for (auto* device : liveDevices())
            device->checkStillListed (connection.get(), listed);
    }
    callDeviceChangeListeners();
}

juce::StringArray PulseAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    for (const auto& l : wantInputNames ? inputs : outputs)
        names.add (l.displayName);
    return names;
}

juce::StringArray PulseAudioDeviceType::outputsFeeding (const juce::String& inputName) const
{
    juce::StringArray names;
    for (const auto& in : inputs)
    {
        if (in.displayName != inputName)
            continue;
        for (const auto& sink : sinksFeeding (allDevices, moduleStreams, in.device.name))
            for (const auto& out : outputs)
                if (out.device.name == sink)
                    names.add (out.displayName);
    }
    return names;
}

int PulseAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    const auto& list = forInput ? inputs : outputs;
    const auto& wanted = forInput ? defaultSource : defaultSink;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].device.name == wanted)
            return (int) i;
    return 0;
}

int PulseAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr)
        return -1;
    return getDeviceNames (asInput).indexOf (device->getName());
}

juce::AudioIODevice* PulseAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    const auto find = [] (const std::vector<Listed>& list, const juce::String& name) -> std::optional<Listed>
    {
        for (const auto& l : list)
            if (l.displayName == name)
                return l;
        return std::nullopt;
    };
    auto in = inputDeviceName.isNotEmpty() ? find (inputs, inputDeviceName) : std::nullopt;
    auto out = outputDeviceName.isNotEmpty() ? find (outputs, outputDeviceName) : std::nullopt;
    if ((inputDeviceName.isNotEmpty() && ! in) || (outputDeviceName.isNotEmpty() && ! out) || (! in && ! out)
        || connection == nullptr)
        return nullptr;
    return new PulseAudioIODevice (connection, in ? inputDeviceName : outputDeviceName, std::move (in), std::move (out));
}

} // namespace tvp
