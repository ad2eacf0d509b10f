// The sound server's device type and the engine on it, end to end, against a real
// server that a test script starts and stops: tests/scripts/with-pulse.sh (PulseAudio,
// with TVP_PULSE_STEADY_MIC=1) and tests/scripts/with-pipewire.sh (PipeWire through
// pipewire-pulse). Both offer "Test Mic" (fed from the null sink "mic_feed") and the
// cable "CABLE Input" / "CABLE Output". Without a server the tests skip.
#include "engine/audio/PulseAudioDeviceType.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/params/FactoryPresets.h"

#include "EngineFixture.h"
#include "tests/engine/AllocationCounter.h"
#include "tests/support/DeliveryCheck.h"
#include "tests/support/SoundServerTools.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace tvp;
using namespace tvp::test;

namespace
{

constexpr double rate = 48000.0;

juce::String serverUnderTest()
{
    const char* s = std::getenv ("TVP_SOUND_SERVER");
    return s != nullptr ? juce::String (s) : juce::String();
}

#define SKIP_WITHOUT_SERVER()                                                                        \
    if (serverUnderTest().isEmpty())                                                                 \
    GTEST_SKIP() << "runs under tests/scripts/with-pulse.sh or tests/scripts/with-pipewire.sh"

// Watches how this machine schedules, from a thread on each processor at the audio
// threads' priority: the stalls of a virtual machine whose host freezes it (all of it, or
// one virtual processor while the others run on) show as long gaps.
class StallWatch
{
public:
    StallWatch()
    {
        for (unsigned cpu = 0; cpu < std::max (1u, std::thread::hardware_concurrency()); ++cpu)
            threads.emplace_back ([this, cpu] { run (cpu); });
    }
    ~StallWatch()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }

    // The longest gap that ended between `from` and `to` (hiResSeconds), in seconds.
    double longest (double from, double to) const
    {
        const std::lock_guard lock (mutex);
        double result = 0.0;
        for (const auto& [end, length] : gaps)
            if (end >= from && end < to)
                result = std::max (result, length);
        return result;
    }

    // The gaps over `threshold` seconds, as "at 12.3 s: 85 ms" from `origin` on.
    juce::String list (double origin, double threshold) const
    {
        const std::lock_guard lock (mutex);
        juce::StringArray items;
        for (const auto& [end, length] : gaps)
            if (length > threshold)
                items.add ("at " + juce::String (end - length - origin, 2) + " s: " + juce::String (length * 1000.0, 0) + " ms");
        return items.joinIntoString (", ");
    }

private:
    void run (unsigned cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
        sched_param param {};
        param.sched_priority = 10;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
        auto last = hiResSeconds();
        while (! stop)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto t = hiResSeconds();
            if (t - last > 0.005)
            {
                const std::lock_guard lock (mutex);
                gaps.emplace_back (t, t - last);
            }
            last = t;
        }
    }

    std::atomic<bool> stop { false };
    mutable std::mutex mutex;
    std::vector<std::pair<double, double>> gaps;   // (end, length), of every processor
    std::vector<std::thread> threads;
};


// An input device of the sound server's type whose blocks arrive with their time, and
// with the time their first sample was taken at the source (the arrival less what the
// server held of the stream then, as it reports it: the reader's own latency).
struct TimedReader final : juce::AudioIODeviceCallback
{
    explicit TimedReader (int capacity)
        : samples ((size_t) capacity), arrival ((size_t) capacity / 64 + 1), taken ((size_t) capacity / 64 + 1)
    {
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        const int have = count.load();
        const int k = std::min (n, (int) samples.size() - have);
        if (numInputs < 1 || k <= 0 || blocks.load() >= (int) arrival.size())
            return;
        std::copy_n (inputs[0], k, samples.data() + have);
        const double now = juce::Time::getMillisecondCounterHiRes();
        arrival[(size_t) blocks.load()] = { have + k, now };
        // the device reports what the server holds besides the block being handed over
        const int held = device != nullptr ? device->getInputLatencyInSamples() + n : n;
        taken[(size_t) blocks.load()] = now - held * 1000.0 / rate;
        blocks.store (blocks.load() + 1);
        count.store (have + k);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* d) override { device = d; }
    void audioDeviceStopped() override {}

    // Wall-clock time (ms) at which sample `index` was taken at the source.
    double takenAt (long index) const
    {
        for (int b = 0; b < blocks.load(); ++b)
            if (arrival[(size_t) b].first > index)
            {
                const long first = b == 0 ? 0 : arrival[(size_t) b - 1].first;
                return taken[(size_t) b] + (index - first) * 1000.0 / rate;
            }
        return -1.0;
    }

    // Wall-clock time (ms) at which sample `index` arrived, from its block's arrival.
    double timeOf (long index) const
    {
        for (int b = 0; b < blocks.load(); ++b)
            if (arrival[(size_t) b].first > index)
                return arrival[(size_t) b].second - (arrival[(size_t) b].first - 1 - index) * 1000.0 / rate;
        return -1.0;
    }

    std::vector<float> samples;
    std::vector<std::pair<int, double>> arrival;  // end of block (exclusive), time
    std::vector<double> taken;                      // time its first sample was taken
    std::atomic<int> count { 0 }, blocks { 0 };
    juce::AudioIODevice* device = nullptr;
};

juce::String openServerInput (juce::AudioDeviceManager& manager, const juce::String& name,
                              juce::AudioIODeviceCallback& callback)
{
    manager.addAudioDeviceType (std::make_unique<PulseAudioDeviceType>());
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = name;
    setup.sampleRate = rate;
    setup.bufferSize = 256;
    auto error = manager.initialise (1, 0, nullptr, false, {}, &setup);
    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = "not opened";
    if (error.isEmpty())
        manager.addAudioCallback (&callback);
    return error;
}

//==============================================================================
TEST (SoundServer, TypeListsSourcesAndSinksByDescriptionWithoutMonitors)
{
    SKIP_WITHOUT_SERVER();
    PulseAudioDeviceType type;
    type.scanForDevices();
    const auto inputs = type.getDeviceNames (true);
    const auto outputs = type.getDeviceNames (false);
    EXPECT_EQ (inputs, (juce::StringArray { "CABLE Output", "Test Mic" })) << serverUnderTest();
    EXPECT_EQ (outputs, (juce::StringArray { "CABLE Input", "Mic Feed" })) << serverUnderTest();
    EXPECT_EQ (inputs[type.getDefaultDeviceIndex (true)], "Test Mic");
    EXPECT_EQ (outputs[type.getDefaultDeviceIndex (false)], "CABLE Input");
    EXPECT_TRUE (type.hasSeparateInputsAndOutputs());
    EXPECT_EQ (type.createDevice ({}, "Monitor of CABLE Input"), nullptr);
}

// "Mic Feed" plays into "Test Mic" and the cable into "CABLE Output": sound played into
// either comes back through that microphone.
TEST (SoundServer, TheTypeKnowsWhichOutputFeedsWhichInput)
{
    SKIP_WITHOUT_SERVER();
    PulseAudioDeviceType type;
    type.scanForDevices();
    EXPECT_EQ (type.outputsFeeding ("Test Mic"), juce::StringArray { "Mic Feed" }) << serverUnderTest();
    EXPECT_EQ (type.outputsFeeding ("CABLE Output"), juce::StringArray { "CABLE Input" }) << serverUnderTest();
    EXPECT_TRUE (type.outputsFeeding ("Kein Mikrofon").isEmpty());

    // A loopback from another sink's monitor into the feed carries that sink into the
    // microphone as well. Both modules go again at the end: the server is shared.
    const auto load = [] (const std::string& args)
    {
        std::string id;
        if (auto* pipe = popen (("pactl load-module " + args + " 2>/dev/null").c_str(), "r"))
        {
            char line[64] {};
            if (std::fgets (line, sizeof line, pipe) != nullptr)
                id = juce::String (line).trim().toStdString();
            pclose (pipe);
        }
        return id;
    };
    const auto music = load ("module-null-sink sink_name=music_feed rate=48000 channels=1 "
                             "sink_properties=device.description=Music");
    const auto loop = load ("module-loopback source=music_feed.monitor sink=mic_feed");
    const bool loaded = ! music.empty() && ! loop.empty();
    juce::StringArray feeding;
    // the loopback's streams appear a moment after the module
    for (int attempt = 0; loaded && attempt < 250 && feeding.size() < 2; ++attempt)
    {
        juce::Thread::sleep (20);
        type.scanForDevices();
        feeding = type.outputsFeeding ("Test Mic");
    }
    for (const auto& id : { loop, music })
        if (! id.empty())
            std::system (("pactl unload-module " + id + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE (loaded) << serverUnderTest();
    EXPECT_EQ (feeding, (juce::StringArray { "Mic Feed", "Music" })) << serverUnderTest();

    // The engine reads the same through the device type it chose.
    type.scanForDevices();
    AudioEngine engine;
    engine.stopTimer();
    ASSERT_EQ (engine.openInput ("Test Mic"), "");
    engine.getOutputDeviceNames();
    EXPECT_EQ (engine.getOutputsFeedingInput(), juce::StringArray { "Mic Feed" }) << serverUnderTest();
    engine.openInput ({});
}

TEST (SoundServer, EngineChoosesTheSoundServerAndFindsTheCable)
{
    SKIP_WITHOUT_SERVER();
    AudioEngine engine;
    engine.stopTimer();
    EXPECT_EQ (engine.getDeviceType(), "PulseAudio");
    EXPECT_TRUE (engine.getDeviceTypeNames().contains ("ALSA"));
    EXPECT_EQ (engine.findCableOutputName(), "CABLE Input");
    EXPECT_TRUE (engine.getInputDeviceNames().contains ("Test Mic"));
    EXPECT_FALSE (engine.getInputDeviceNames().contains ("Monitor of CABLE Input"));
}

TEST (SoundServer, CallbacksComeInWholeBlocksOfTheAskedSize)
{
    SKIP_WITHOUT_SERVER();
    struct Blocks final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOutputs; ++c)
                std::fill_n (outputs[c], n, 0.25f);
            if (n != expected)
                wrongSizes.fetch_add (1);
            const int call = calls.fetch_add (1) + 1;
            channels = numOutputs;
            // everything the stream's thread does between two of these calls is counted:
            // the server's messages, the stream, the device type's block assembly
            if (call == 20)
                counter.emplace();
            if (call == 60)
            {
                steadyAllocations = counter->allocations();
                counter.reset();
            }
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* d) override { expected = d->getCurrentBufferSizeSamples(); }
        void audioDeviceStopped() override { stopped = true; }
        std::atomic<int> calls { 0 }, wrongSizes { 0 }, channels { 0 };
        std::optional<ScopedAllocationCount> counter;
        std::atomic<long> steadyAllocations { -1 };
        int expected = 0;
        bool stopped = false;
    };

    for (int block : { 128, 480 })
    {
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<PulseAudioDeviceType>());
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "CABLE Input";
        setup.sampleRate = rate;
        setup.bufferSize = block;
        ASSERT_EQ (manager.initialise (0, 2, nullptr, false, {}, &setup), juce::String());
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), "CABLE Input");
        EXPECT_EQ (device->getTypeName(), "PulseAudio");
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), block);
        EXPECT_EQ (device->getCurrentSampleRate(), rate);

        Blocks cb;
        manager.addAudioCallback (&cb);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return cb.calls.load() >= 60; }, 10000)) << block;
        EXPECT_TRUE (device->isPlaying());
        manager.removeAudioCallback (&cb);
        EXPECT_TRUE (cb.stopped);
        EXPECT_EQ (cb.expected, block);
        EXPECT_EQ (cb.wrongSizes.load(), 0) << block;
        EXPECT_EQ (cb.channels.load(), 2);
        // PulseAudio hands the blocks over in shared memory, so our code on the stream's
        // thread allocates nothing: one allocation of ours per block would show as 40 here.
        // libpulse itself takes a memory block from the heap now and then when its pool is
        // busy (seen: 5 in 40 blocks on a loaded machine). pipewire-pulse (0.3.65) offers no
        // shared memory, and libpulse then copies every block into a packet of its own.
        std::cout << "[ alloc    ] " << serverUnderTest() << ", blocks of " << block << ": "
                  << cb.steadyAllocations.load() << " allocations on the stream thread in 40 blocks" << std::endl;
        if (serverUnderTest() == "pulseaudio")
            EXPECT_LT (cb.steadyAllocations.load(), 20) << block;
    }
}

// Listing the devices asks the server over the connection whose thread also runs the
// streams: while the list is rescanned again and again, a running input keeps the pace
// it has without the scans (a scan that held the connection while waiting for the
// server would hold the blocks back and hand them over late, in a burst).
TEST (SoundServer, InputKeepsItsPaceWhileTheDeviceListIsRescanned)
{
    SKIP_WITHOUT_SERVER();
    StallWatch stalls;
    const double clockOffset = hiResSeconds() - juce::Time::getMillisecondCounterHiRes() / 1000.0;
    juce::AudioDeviceManager manager;
    TimedReader reader ((int) (rate * 30));
    ASSERT_EQ (openServerInput (manager, "Test Mic", reader), juce::String());
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);
    // A source fed from an idle null sink delivers its first block up to 2 s after the open.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return reader.count.load() >= (int) rate / 10; }, 10000));

    struct Pace
    {
        double largestGapMs = 0.0, seconds = 0.0, inputPerSecond = 0.0;
        int scans = 0;
        std::vector<double> gapsMs, gapEndsMs;
    };
    // 1.5 s of blocks, scanning all the while or not at all
    const auto measure = [&] (bool scan)
    {
        Pace pace;
        const int first = reader.blocks.load();
        const double start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - start < 1500.0)
        {
            if (scan)
            {
                type->scanForDevices();
                ++pace.scans;
            }
            else
            {
                runMessageLoopFor (5);
            }
        }
        const int last = reader.blocks.load();
        if (last <= first + 1)
            return pace;
        const auto& at = reader.arrival;
        for (int b = first; b < last; ++b)
        {
            pace.gapsMs.push_back (at[(size_t) b].second - at[(size_t) b - 1].second);
            pace.gapEndsMs.push_back (at[(size_t) b].second);
            pace.largestGapMs = std::max (pace.largestGapMs, pace.gapsMs.back());
        }
        pace.seconds = (at[(size_t) last - 1].second - at[(size_t) first - 1].second) / 1000.0;
        pace.inputPerSecond = (at[(size_t) last - 1].first - at[(size_t) first - 1].first) / rate / pace.seconds;
        return pace;
    };
    const auto idle = measure (false);
    const auto scanning = measure (true);
    manager.removeAudioCallback (&reader);

    for (const auto& [what, p] : { std::pair { "idle", idle }, std::pair { "scanning", scanning } })
        std::cout << "[ pace     ] " << serverUnderTest() << ", " << what << ": " << p.scans << " scans, largest gap "
                  << juce::String (p.largestGapMs, 1) << " ms, " << juce::String (p.inputPerSecond, 3)
                  << " s of input per second" << std::endl;
    EXPECT_TRUE (type->getDeviceNames (true).contains ("Test Mic"));
    ASSERT_GT (idle.seconds, 1.0);
    ASSERT_GT (scanning.seconds, 1.0);
    EXPECT_GT (scanning.scans, 10) << "the scans ran the whole time";
    // Blocks of 256 are due every 5.3 ms; the bound leaves room for a busy machine and
    // for a server that hands over larger quanta anyway (PipeWire). One gap beyond it is
    // a hiccup of the machine's (seen: 134 ms once in a few runs); a scan that holds the
    // stream back does it on every scan. A gap in which the machine itself stood still
    // for at least half of it (a virtual machine's host stops it for 100-250 ms now and
    // then) is the machine's, not the scan's.
    const double bound = std::max (100.0, 2.0 * idle.largestGapMs);
    int longGaps = 0, machineGaps = 0;
    for (size_t g = 0; g < scanning.gapsMs.size(); ++g)
    {
        if (scanning.gapsMs[g] < bound)
            continue;
        const double end = scanning.gapEndsMs[g] / 1000.0 + clockOffset;
        const bool machine = stalls.longest (end - scanning.gapsMs[g] / 1000.0, end + 0.005) >= 0.5 * scanning.gapsMs[g] / 1000.0;
        (machine ? machineGaps : longGaps) += 1;
    }
    EXPECT_LE (longGaps, 1) << "gaps of " << bound << " ms or more while scanning (besides " << machineGaps
                            << " in which the machine stalled)";
}

TEST (SoundServer, AVanishedDeviceIsReportedAndLeavesTheList)
{
    SKIP_WITHOUT_SERVER();
    juce::ChildProcess load;
    ASSERT_TRUE (load.start (juce::StringArray { "pactl", "load-module", "module-null-sink", "sink_name=tvp_gone",
                                                 "rate=48000", "channels=2",
                                                 "sink_properties=device.description=Gone" }));
    const auto module = load.readAllProcessOutput().trim();
    ASSERT_TRUE (module.containsOnly ("0123456789") && module.isNotEmpty()) << module;

    struct Watch final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOutputs; ++c)
                std::fill_n (outputs[c], n, 0.0f);
            calls.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        void audioDeviceError (const juce::String& message) override
        {
            // The text first: the test thread reads it once it sees the count.
            text = message;
            errors.fetch_add (1, std::memory_order_release);
        }
        std::atomic<int> calls { 0 }, errors { 0 };
        juce::String text;
    };

    struct Changes final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<PulseAudioDeviceType>());
    Changes changes;
    manager.addChangeListener (&changes);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Gone";
    setup.sampleRate = rate;
    setup.bufferSize = 256;
    ASSERT_EQ (manager.initialise (0, 2, nullptr, false, {}, &setup), juce::String());
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);
    ASSERT_TRUE (type->getDeviceNames (false).contains ("Gone"));
    Watch watch;
    manager.addAudioCallback (&watch);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return watch.calls.load() > 10; }, 10000));
    changes.count = 0;

    juce::ChildProcess unload;
    ASSERT_TRUE (unload.start (juce::StringArray { "pactl", "unload-module", module }));
    unload.waitForProcessToFinish (5000);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return watch.errors.load (std::memory_order_acquire) > 0; }, 5000));
    EXPECT_EQ (watch.text, juce::String::fromUTF8 ("Gerät nicht mehr verfügbar: Gone"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! type->getDeviceNames (false).contains ("Gone"); }, 5000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return changes.count > 0; }, 5000));
    // the manager let go of the vanished device (it may have opened the default instead)
    auto* now = manager.getCurrentAudioDevice();
    EXPECT_TRUE (now == nullptr || now->getName() != "Gone");
    manager.removeAudioCallback (&watch);
    manager.removeChangeListener (&changes);
}

//==============================================================================
// The server the script started, stopped (SIGSTOP) for a scope as a hung server or a stuck
// device holds it, and let go on (SIGCONT) at the scope's end, also when a check failed.
class FrozenServer
{
public:
    explicit FrozenServer (pid_t p) : pid (p) { frozen = pid > 0 && ::kill (pid, SIGSTOP) == 0; }
    ~FrozenServer() { thaw(); }
    FrozenServer (const FrozenServer&) = delete;
    FrozenServer& operator= (const FrozenServer&) = delete;
    void thaw()
    {
        if (std::exchange (frozen, false))
            ::kill (pid, SIGCONT);
    }
    bool frozen = false;

private:
    pid_t pid;
};

pid_t soundServerPid()
{
    const char* s = std::getenv ("TVP_SOUND_SERVER_PID");
    return s != nullptr ? (pid_t) std::atol (s) : 0;
}

// The level of what "CABLE Output" carries over the next `seconds` (its left channel).
double cableLevel (const juce::File& folder, double seconds)
{
    const auto file = folder.getNonexistentChildFile ("cable", ".f32");
    {
        Child recorder ({ "parecord", "--latency-msec=20", "--device=cable_output", "--rate=48000", "--channels=2",
                          "--format=float32le", "--raw", file.getFullPathName() });
        if (! recorder.started)
            return -1.0;
        runMessageLoopFor ((int) (seconds * 1000.0));
    }
    const auto left = readLeftChannel (file);
    // the recorder's first moments may hold what the server had queued before
    const size_t skip = std::min (left.size(), (size_t) (0.2 * rate));
    return left.size() > skip ? rms (left.data() + skip, (int) (left.size() - skip)) : 0.0;
}

// The sound server stops answering (SIGSTOP, as a hung server or a stuck Bluetooth device
// holds it) while the voice flows. The watchdog notices the silent devices and reopens
// them; no tick of it may hold the message thread past the deadline (without one, each
// open waited until libpulse itself gave up, 30 s), the open that met the silence counts
// as failed and says so, and once the server answers again the voice is back on the cable.
TEST (SoundServer, AFrozenServerHoldsNoWatchdogTickAndTheVoiceComesBack)
{
    SKIP_WITHOUT_SERVER();
    const auto server = soundServerPid();
    if (server <= 0)
        GTEST_SKIP() << "the script names no server process (TVP_SOUND_SERVER_PID)";
    const auto tmp = juce::File::createTempFile ("tvp-frozen");
    ASSERT_TRUE (tmp.createDirectory());
    const auto tone = tmp.getChildFile ("tone.f32");
    std::vector<float> sine ((size_t) (rate * 90));
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.3f * (float) std::sin (tau * 440.0 * (double) i / rate);
    ASSERT_TRUE (writeRawFloats (tone, sine));
    Child player ({ "paplay", "--raw", "--device=mic_feed", "--rate=48000", "--channels=1", "--format=float32le",
                    tone.getFullPathName() });
    ASSERT_TRUE (player.started);

    LogCapture log;
    AudioEngine engine;
    engine.stopTimer();   // ticked here, so that each tick is timed
    ASSERT_EQ (engine.getDeviceType(), "PulseAudio");
    ASSERT_EQ (engine.openCableOutput ("CABLE Input"), juce::String());
    ASSERT_EQ (engine.openInput ("Test Mic"), juce::String());
    double longestTick = 0.0;
    const auto tickFor = [&] (double seconds, const std::function<bool()>& done)
    {
        const double end = hiResSeconds() + seconds;
        while (hiResSeconds() < end)
        {
            runMessageLoopFor (1000);
            const double start = hiResSeconds();
            engine.timerCallback();
            longestTick = std::max (longestTick, hiResSeconds() - start);
            if (done && done())
                return true;
        }
        return false;
    };
    const auto flowing = [&]
    {
        const auto s = engine.getStatus();
        return s.inputOpen && s.cableOpen;
    };
    ASSERT_TRUE (tickFor (10.0, flowing));
    tickFor (2.0, {});
    const double before = cableLevel (tmp, 1.5);
    ASSERT_GT (before, 0.01) << "the tone reaches the cable before the freeze";

    double frozenTick = 0.0;
    {
        FrozenServer frozen (server);
        ASSERT_TRUE (frozen.frozen);
        longestTick = 0.0;
        // the input is silent for three ticks, then reopened; the open meets the silence
        tickFor (8.0, {});
        frozenTick = longestTick;
    }
    const double resumed = hiResSeconds();
    const bool back = tickFor (15.0, flowing);
    const double backAfter = hiResSeconds() - resumed;
    const double after = back ? cableLevel (tmp, 1.5) : 0.0;
    std::cout << "[ frozen   ] " << serverUnderTest() << ": longest watchdog tick while frozen "
              << juce::String (frozenTick, 2) << " s, devices back " << juce::String (backAfter, 1)
              << " s after the server resumed; cable level " << juce::String (before, 3) << " before, "
              << juce::String (after, 3) << " after" << std::endl;
    std::cout << log.lines.joinIntoString ("\n") << std::endl;

    // two waits at most in one tick (a reopen and a listing), each of about 2 s
    EXPECT_LT (frozenTick, 10.0) << "a watchdog tick held the message thread";
    const auto said = [&] (const char* text) { return log.lines.joinIntoString ("\n").contains (utf8 (text)); };
    EXPECT_TRUE (said ("reagiert nicht – Gerät wird neu geöffnet.")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (said ("Sound-Server antwortet nicht")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (back) << "the devices did not come back within 15 s";
    EXPECT_GT (after, 0.5 * before) << "the tone is back on the cable";
    engine.openInput ({});
    engine.closeCableOutput();
    tmp.deleteRecursively();
}

//==============================================================================
// The whole road: a file plays into the microphone, the engine (on the device type it
// chooses) processes it with the default preset into "CABLE Input", and an independent
// reader (parecord) records "CABLE Output". The recording must be the offline
// rendering of exactly what the engine received, sample for sample, at one lag.
// TVP_E2E_DUMP=<folder> keeps the signals of a run there (raw float32, 48 kHz).
TEST (SoundServer, CableOutputIsTheOfflineRenderingSampleForSample)
{
    SKIP_WITHOUT_SERVER();
    // Forty seconds of the microphone's silence and five of the signal in which the
    // buffers learn how long this machine stalls, then thirty judged. (A virtual machine
    // may freeze for more than 100 ms now and then; a server catches up on such a stall
    // at once, so only a reserve it already holds bridges it.)
    // (TVP_E2E_SECONDS plays a longer signal, for the latency over time; scripts/soak.sh
    // runs it so. TVP_E2E_PACAT=N judges a plain parec | pacat --latency-msec=N instead of
    // this program, on the same road and by the same measure: the machine's own floor.)
    const double preRollSeconds = 40.0, settleSeconds = 5.0,
                 seconds = std::max (35.5, juce::SystemStats::getEnvironmentVariable ("TVP_E2E_SECONDS", "0").getDoubleValue());
    const int pacatMs = juce::SystemStats::getEnvironmentVariable ("TVP_E2E_PACAT", "0").getIntValue();
    const bool plain = pacatMs > 0;
    const auto signal = speechLikeSignal (seconds, 20261212);
    const auto tmp = juce::File::createTempFile ("tvp-e2e");
    tmp.createDirectory();
    const auto played = tmp.getChildFile ("played.f32"), recorded = tmp.getChildFile ("recorded.f32"),
               control = tmp.getChildFile ("control.f32");
    ASSERT_TRUE (writeRawFloats (played, signal));

    LogCapture log;
    StallWatch stalls;
    const auto watchStart = hiResSeconds();
    const auto params = defaultParamsWithEq();
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<Child> plainRecorder, plainPlayer;
    if (plain)
    {
        // the pair passes the samples through a named pipe, each killed with the test
        const auto pipe = tmp.getChildFile ("plain.pipe");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const juce::StringArray format { "--raw", "--format=float32le", "--channels=1", "--rate=48000" };
        juce::StringArray rec { "parec", "-d", "test_mic", "--latency-msec=10" }, play { "pacat", "-d", "cable_input",
                                                                                           "--latency-msec=" + juce::String (pacatMs) };
        rec.addArray (format), play.addArray (format);
        rec.add (pipe.getFullPathName()), play.add (pipe.getFullPathName());
        plainRecorder = std::make_unique<Child> (rec);
        plainPlayer = std::make_unique<Child> (play);
        ASSERT_TRUE (plainRecorder->started && plainPlayer->started);
    }
    else
    {
        engine = std::make_unique<AudioEngine>();
        ASSERT_EQ (engine->getDeviceType(), "PulseAudio");
        // for comparisons by hand, e.g. TVP_E2E_DEVICE_TYPE=ALSA under with-pulse.sh
        if (const char* type = std::getenv ("TVP_E2E_DEVICE_TYPE"))
            engine->setDeviceType (type);
        engine->liveParams.publish (params);
        engine->startCapture (preRollSeconds + seconds + 20.0);  // from the very first block the chain sees
        ASSERT_EQ (engine->openCableOutput ("CABLE Input"), juce::String());
        ASSERT_EQ (engine->openInput ("Test Mic"), juce::String());
    }
    const auto statusNow = [&] { return engine != nullptr ? engine->getStatus() : EngineStatus {}; };

    // latency probes: the microphone and the cable's output as the server hands them out
    TimedReader micProbe ((int) (rate * (preRollSeconds + seconds + 15))),
        cableProbe ((int) (rate * (preRollSeconds + seconds + 15)));
    juce::AudioDeviceManager micProbeManager, cableProbeManager;
    ASSERT_EQ (openServerInput (micProbeManager, "Test Mic", micProbe), juce::String());
    ASSERT_EQ (openServerInput (cableProbeManager, "CABLE Output", cableProbe), juce::String());

    Child recorder ({ "parecord", "--latency-msec=20", "--device=cable_output", "--rate=48000", "--channels=2",
                      "--format=float32le", "--raw", recorded.getFullPathName() });
    ASSERT_TRUE (recorder.started);
    // the control: the microphone recorded by the server's own tool, beside this program
    Child controlRecorder ({ "parecord", "--latency-msec=20", "--device=test_mic", "--rate=48000", "--channels=1",
                             "--format=float32le", "--raw", control.getFullPathName() });
    ASSERT_TRUE (controlRecorder.started);
    runMessageLoopFor ((int) (preRollSeconds * 1000));
    Child player ({ "paplay", "--raw", "--device=mic_feed", "--rate=48000", "--channels=1", "--format=float32le",
                    played.getFullPathName() });
    ASSERT_TRUE (player.started);
    const auto playStart = hiResSeconds();
    // when the cable's queue ran dry, as the status shows it (polled with the message loop)
    juce::StringArray dryAt;
    int dryCount = statusNow().underruns;
    // the dry queues the server reported on the cable (-1: no cable)
    const auto cableXRunsNow = [&]
    {
        auto* cable = engine != nullptr ? engine->cableManager.getCurrentAudioDevice() : nullptr;
        return cable != nullptr ? cable->getXRunCount() : -1;
    };
    int serverReported = cableXRunsNow();
    std::vector<double> dryTimes;   // from the start of the signal
    // the reserve the delivery held while judged (it falls in the pauses, rises when dry)
    float lowestReserveMs = 1.0e9f, highestReserveMs = 0.0f;
    // what the status showed, at every poll
    struct Shown { double at; float latencyMs, reserveMs; int underruns; };
    std::vector<Shown> shown;
    ASSERT_TRUE (runMessageLoopUntil (
        [&]
        {
            const auto now = statusNow();
            if (const int n = now.underruns; n != dryCount)
            {
                // whether the server reported it, or the stream told it from a request that did not come
                const int reported = cableXRunsNow();
                dryAt.add (juce::String (hiResSeconds() - playStart - settleSeconds, 2) + " s"
                           + (reported != std::exchange (serverReported, reported) ? " (reported)" : " (told)"));
                dryCount = n;
                dryTimes.push_back (hiResSeconds() - playStart);
            }
            shown.push_back ({ hiResSeconds() - playStart, now.latencyMs, now.cableReserveMs, now.underruns });
            if (hiResSeconds() > playStart + settleSeconds)
            {
                lowestReserveMs = std::min (lowestReserveMs, now.cableReserveMs);
                highestReserveMs = std::max (highestReserveMs, now.cableReserveMs);
            }
            return ! player.running();
        },
        (int) (seconds * 1000) + 20000));
    runMessageLoopFor (1500);  // the tail through the chain and the cable
    const auto status = statusNow();
    const int cableXRuns = cableXRunsNow();
    recorder.process.kill();
    controlRecorder.process.kill();
    micProbeManager.closeAudioDevice();
    cableProbeManager.closeAudioDevice();
    // a plain client's input is the signal itself, its reference too
    const auto input = engine != nullptr ? engine->takeCapture() : signal;
    engine.reset();
    plainPlayer.reset();
    plainRecorder.reset();
    const auto recording = readLeftChannel (recorded);
    const auto controlRecording = readRawFloats (control);
    tmp.deleteRecursively();

    EXPECT_TRUE (plain || status.inputOpen);
    EXPECT_TRUE (plain || status.cableOpen);

    if (const char* dump = std::getenv ("TVP_E2E_DUMP"))
    {
        writeRawFloats (juce::File (dump).getChildFile ("signal.f32"), signal);
        writeRawFloats (juce::File (dump).getChildFile ("input.f32"), input);
        writeRawFloats (juce::File (dump).getChildFile ("recording.f32"), recording);
    }

    // 0. A server that loses samples on its own, on a road without this program (a
    // private PipeWire on a heavily loaded machine misses whole cycles of its graph),
    // cannot judge this program's delivery: the test skips once it has said what it
    // measured.
    const size_t leadIn = (size_t) (0.5 * rate);
    long controlLost = 0;
    juce::StringArray controlChangedAt;   // where runs of changed samples begin, in the signal's time
    {
        const long at = findSequence (controlRecording, signal, leadIn, 64);
        controlLost = at < 0 ? (long) signal.size() : 0;
        double lastChange = -1.0;
        for (size_t i = leadIn; at >= 0 && i < signal.size(); ++i)
        {
            const auto j = (size_t) at + i - leadIn;
            if (j < controlRecording.size() && controlRecording[j] == signal[i])
                continue;
            ++controlLost;
            const double t = (double) i / rate;
            if ((lastChange < 0.0 || t - lastChange > 1.0) && controlChangedAt.size() < 20)
                controlChangedAt.add (juce::String (t, 2));
            lastChange = t;
        }
    }

    // 1. The microphone's road: the engine received the file whole, not a sample lost.
    // (The first half second is lead-in: a feed's first milliseconds may be cut by the
    // server as it starts the feeding stream.)
    const long found = findSequence (input, signal, leadIn, 64);
    ASSERT_GE (found, 0) << "the engine never received the file";
    const long start = found - (long) leadIn;  // where the file began in the engine's input (before its lead-in was cut)
    ASSERT_GE ((long) input.size(), start + (long) signal.size()) << "the engine's input ended early";
    long inputMismatches = 0, firstMismatch = -1;
    for (size_t i = leadIn; i < signal.size(); ++i)
        if (input[(size_t) (start + (long) i)] != signal[i])
            inputMismatches += 1, firstMismatch = firstMismatch < 0 ? (long) i : firstMismatch;
    EXPECT_EQ (controlLost > 0 ? 0 : inputMismatches, 0) << "the microphone's samples were lost or changed from "
                                   << (double) firstMismatch / rate << " s on";

    // 2. The cable's road: the offline rendering, at a lag that moves only in the pauses
    // (where the delay comes back down after a stall raised it).
    const auto reference = plain ? input : renderOffline (params, input, rate, nullptr);
    if (const char* dump = std::getenv ("TVP_E2E_DUMP"))
        writeRawFloats (juce::File (dump).getChildFile ("reference.f32"), reference);
    // a rough lag from the first burst, then the exact one where the judging begins (the
    // settling time may have shifted it)
    const long refOnset = firstAbove (reference, 0.01f, (size_t) found);
    const long recOnset = firstAbove (recording, 0.01f);
    ASSERT_GE (refOnset, 0);
    ASSERT_GE (recOnset, 0) << "nothing arrived at CABLE Output (cable stalls " << status.cableStalls << ", underruns "
                            << status.underruns << ", reserve " << status.cableReserveMs << " ms)\n"
                            << log.lines.joinIntoString ("\n");
    const size_t window = 4800;
    const size_t from = (size_t) (start + (long) (settleSeconds * rate)), to = (size_t) (start + (long) signal.size());
    const long lag = bestLag (reference, recording, recOnset - refOnset, (long) (rate / 2), from, window);
    ASSERT_GE ((long) recording.size(), (long) to + lag) << "the recording ended early";
    // Judged in parts of 10 ms: those with voice (above -50 dBFS) each at the lag of the
    // one before, or at a new one when the delay was lowered in the pause between them;
    // within a part only the samples of the voice (the samples of silence before an onset
    // may have been skipped).
    const size_t part = 480;
    const auto voicedResidualDb = [&] (long at, size_t p)
    {
        double voiced = 0.0, error = 0.0;
        for (size_t i = p; i < p + part; ++i)
        {
            if (std::abs (reference[i]) < DriftFifo::quietLevel)
                continue;
            const long j = (long) i + at;
            const double y = j >= 0 && j < (long) recording.size() ? recording[(size_t) j] : 0.0;
            voiced += (double) reference[i] * reference[i];
            error += (reference[i] - y) * (reference[i] - y);
        }
        return 10.0 * std::log10 (std::max (error, 1e-30) / std::max (voiced, 1e-30));
    };
    int windows = 0, slipped = 0, lagSteps = 0;
    long currentLag = lag;
    bool afterPause = false;
    double worstDb = -400.0;
    juce::String slips;
    std::vector<double> slipTimes;   // from the start of the signal
    for (size_t w = from; w + window <= to; w += window)
    {
        ++windows;
        double windowDb = -400.0;
        for (size_t p = w; p < w + window; p += part)
        {
            double energy = 0.0;
            for (size_t i = p; i < p + part; ++i)
                energy += (double) reference[i] * reference[i];
            if (energy < 1.0e-5 * (double) part)
            {
                afterPause = true;
                continue;
            }
            double db = voicedResidualDb (currentLag, p);
            if (db > -60.0 && std::exchange (afterPause, false))
            {
                const long moved = bestLag (reference, recording, currentLag, (long) (0.25 * rate), p, part);
                if (const double there = voicedResidualDb (moved, p); there < db && moved != currentLag)
                {
                    db = there;
                    currentLag = moved;
                    ++lagSteps;
                }
            }
            afterPause = false;
            windowDb = std::max (windowDb, db);
        }
        worstDb = std::max (worstDb, windowDb);
        if (windowDb > -60.0)
        {
            slipTimes.push_back ((double) (w - (size_t) start) / rate);
            ++slipped;
            if (slipped <= 5)
                slips << "\n  at " << juce::String ((double) (w - from) / rate, 2) << " s: " << juce::String (windowDb, 1)
                      << " dB, lag there " << currentLag - lag;
        }
    }
    // What it costs: the time from a sample at "Test Mic" to its processed self at "CABLE
    // Output", both read by probes. The cable's probe started apart from the recorder: its own lag, from its first burst on,
    // followed within a quarter second from window to window.
    const long probeOnset = firstAbove (cableProbe.samples, 0.01f);
    long probeLag = bestLag (reference, cableProbe.samples, probeOnset - refOnset, (long) (rate / 2), (size_t) refOnset, window);
    const auto followProbe = [&] (size_t at)
    {
        probeLag = bestLag (reference, cableProbe.samples, probeLag, (long) (rate / 4), at, window);
        return probeLag;
    };
    // the first window with voice from `at` on
    const auto voicedFrom = [&] (size_t at)
    {
        for (; at + window < to; at += window)
        {
            double energy = 0.0;
            for (size_t i = at; i < at + window; ++i)
                energy += (double) reference[i] * reference[i];
            if (energy > 1.0e-4 * (double) window)
                break;
        }
        return at;
    };
    // The delay over the run, every 5 s of the signal, against what the status showed then.
    // Measured from the time each probe's server took the sample (its arrival less what the
    // server held of the probe's stream, as it reports it), so that neither reader's own
    // latency counts, averaged over ten stretches of voice in 2 s (PipeWire hands a whole
    // quantum over at once); the status as the median of its readings in those 2 s.
    const auto measuredDelay = [&] (double t, double& arrivals)
    {
        double taken = 0.0;
        arrivals = 0.0;
        int n = 0;
        for (int k = 0; k < 10; ++k)
        {
            const auto at = voicedFrom ((size_t) (start + (long) ((t + 0.2 * k) * rate)));
            const long micHere = findSequence (micProbe.samples, input, at, 64);
            if (micHere < 0 || at + window >= to)
                continue;
            const long cableHere = followProbe (at);
            taken += cableProbe.takenAt ((long) at + cableHere) - micProbe.takenAt (micHere);
            arrivals += cableProbe.timeOf ((long) at + cableHere) - micProbe.timeOf (micHere);
            ++n;
        }
        arrivals /= std::max (n, 1);
        return n > 0 ? taken / n : std::numeric_limits<double>::quiet_NaN();
    };
    struct Reading { float median = 0.0f; bool steady = false; float reserveMs = 0.0f; };
    const auto statusIn = [&] (double t)
    {
        std::vector<float> v;
        float lowest = 1.0e9f, highest = 0.0f;
        int fewestDry = 1 << 30, mostDry = 0;
        for (const auto& p : shown)
            if (p.at >= t - 1.0 && p.at < t + 2.0)
            {
                if (p.at >= t)
                    v.push_back (p.latencyMs);
                lowest = std::min (lowest, p.reserveMs);
                highest = std::max (highest, p.reserveMs);
                fewestDry = std::min (fewestDry, p.underruns);
                mostDry = std::max (mostDry, p.underruns);
            }
        Reading r;
        if (v.empty())
            return r;
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        r.median = v[v.size() / 2];
        // the reserve held still and the queue never ran dry: one delay in those 2 s
        r.steady = lowest == highest && fewestDry == mostDry;
        r.reserveMs = highest;
        return r;
    };
    double worstDifference = 0.0;
    int compared = 0;
    // On PipeWire one reading of the delay wanders by several ms around what it holds (each
    // probe's time comes from its own cycle): where the reserve held one value for several
    // readings, their mean is set beside the status's mean as well.
    struct Stretch { float reserveMs = -1.0f; double measured = 0.0, status = 0.0, low = 1.0e9, high = -1.0e9; int n = 0; };
    std::vector<Stretch> stretches;
    for (double t = 2.0; t + 2.0 < seconds; t += seconds > 120.0 ? 30.0 : 5.0)
    {
        double arrivals = 0.0;
        const double delay = measuredDelay (t, arrivals);
        const auto reading = statusIn (t);
        if (std::isnan (delay) || reading.median == 0.0f)
            continue;
        std::cout << "[ timeline ] " << juce::String (t, 0) << " s: measured " << juce::String (delay, 1)
                  << " ms (arrivals " << juce::String (arrivals, 1) << " ms), status " << juce::String (reading.median, 1)
                  << " ms (reserve " << juce::String (reading.reserveMs, 1) << " ms" << (reading.steady ? "" : ", moving or ran dry")
                  << "); longest stall in the 5 s before: "
                  << juce::String (stalls.longest (playStart + t - 5.0, playStart + t) * 1000.0, 0) << " ms" << std::endl;
        if (reading.steady)
        {
            worstDifference = std::max (worstDifference, std::abs (reading.median - delay));
            ++compared;
            if (stretches.empty() || stretches.back().reserveMs != reading.reserveMs)
                stretches.push_back ({ reading.reserveMs });
            auto& s = stretches.back();
            s.measured += delay, s.status += reading.median, ++s.n;
            s.low = std::min (s.low, delay), s.high = std::max (s.high, delay);
        }
    }
    double lateArrivals = 0.0;
    const double measuredMs = measuredDelay (seconds - 3.0, lateArrivals);
    std::cout << "[ latency  ] " << serverUnderTest() << ": " << juce::String (measuredMs, 1)
              << " ms from \"Test Mic\" to \"CABLE Output\" (status: " << juce::String (statusIn (seconds - 3.0).median, 1)
              << " ms, chain " << juce::String (status.chainLatencyMs, 1) << " ms, FIFO "
              << juce::String (status.fifoMs, 1) << " ms); FIFO underruns " << status.underruns
              << ", server underruns on the cable " << cableXRuns << ", overruns on the microphone " << status.xruns
              << std::endl;
    std::cout << "[ match    ] worst window " << juce::String (worstDb, 1) << " dB against the offline rendering; the lag "
              << "moved " << lagSteps << " times, by " << juce::String ((double) (currentLag - lag) * 1000.0 / rate, 1)
              << " ms in all; reserve while judged " << juce::String (lowestReserveMs, 1) << " ... "
              << juce::String (highestReserveMs, 1) << " ms" << std::endl;
    std::cout << "[ status   ] where the delay held still (" << compared << " times), the status differed from the "
              << "measured delay by up to " << juce::String (worstDifference, 1) << " ms" << std::endl;
    {
        double worstMean = 0.0, widest = 0.0;
        int averaged = 0;
        for (const auto& s : stretches)
            if (s.n >= 3)
            {
                worstMean = std::max (worstMean, std::abs (s.status - s.measured) / s.n);
                widest = std::max (widest, s.high - s.low);
                ++averaged;
            }
        if (averaged > 0)
            std::cout << "[ status   ] averaged over each stretch of 3 readings or more at one reserve (" << averaged
                      << "), by up to " << juce::String (worstMean, 1) << " ms; the measured delay spread by up to "
                      << juce::String (widest, 1) << " ms within one" << std::endl;
    }
    // The machine's stalls (their output comes up to a second later), for reading a failure.
    const auto judgedFrom = playStart + settleSeconds, judgedTo = playStart + seconds + 1.0;
    const auto longestBefore = stalls.longest (watchStart, judgedFrom), longestDuring = stalls.longest (judgedFrom, judgedTo);
    std::cout << "[ stalls   ] this machine stalled for up to " << juce::String (longestBefore * 1000.0, 1)
              << " ms before the judged stretch, " << juce::String (longestDuring * 1000.0, 1) << " ms in it; over 40 ms, "
              << "from the judged stretch's start: " << stalls.list (judgedFrom, 0.040) << "; the cable ran dry at "
              << dryAt.joinIntoString (", ") << std::endl;
    {
        // Over a long run (scripts/soak.sh): the dry queues after the first minute, whether
        // every window between them was the rendering itself, and the reserve it settled at.
        // A plain client reports no dry queue: its gaps are the windows off.
        constexpr double firstMinute = 60.0;
        const auto after = [&] (const std::vector<double>& times)
        { return std::count_if (times.begin(), times.end(), [&] (double t) { return t >= firstMinute; }); };
        long unexplained = 0;
        juce::StringArray offAt;
        for (const double t : slipTimes)
        {
            if (offAt.size() < 40)
                offAt.add (juce::String (t, 1));
            const bool nearDry = std::any_of (dryTimes.begin(), dryTimes.end(), [&] (double d)
                                              { return t > d - 1.5 && t < d + 1.5; });
            unexplained += nearDry ? 0 : 1;
        }
        int gaps = 0;   // windows off, in runs (a gap may spoil two)
        for (size_t i = 0; i < slipTimes.size(); ++i)
            gaps += i == 0 || slipTimes[i] - slipTimes[i - 1] > 1.0 ? 1 : 0;
        float lowest = 1.0e9f, highest = 0.0f;
        for (const auto& v : shown)
            if (v.at >= firstMinute)
                lowest = std::min (lowest, v.reserveMs), highest = std::max (highest, v.reserveMs);
        std::vector<double> slipsLate;
        for (const double t : slipTimes)
            if (t >= firstMinute && (slipsLate.empty() || t - slipsLate.back() > 1.0))
                slipsLate.push_back (t);
        std::cout << "[ soak     ] " << serverUnderTest() << ", "
                  << (plain ? "parec | pacat --latency-msec=" + juce::String (pacatMs) : juce::String ("this program"))
                  << ", " << juce::String (seconds, 0) << " s: dry queues " << (int) dryTimes.size() << ", after the first minute "
                  << (int) after (dryTimes) << "; gaps (runs of windows off the rendering) " << gaps
                  << ", after the first minute " << (int) slipsLate.size() << "; windows off " << slipped << " of " << windows
                  << (offAt.isEmpty() ? juce::String() : " at " + offAt.joinIntoString (", ") + " s")
                  << "; every sample between dry queues exact: " << (unexplained == 0 ? "yes" : "no, " + juce::String (unexplained) + " windows")
                  << "; reserve after the first minute " << juce::String (lowest, 1) << " ... " << juce::String (highest, 1)
                  << " ms, at the end " << juce::String (status.cableReserveMs, 1) << " ms; measured delay at the end "
                  << juce::String (measuredMs, 1) << " ms" << std::endl;
    }
    if (controlLost > 0)
        GTEST_SKIP() << "the " << serverUnderTest() << " server itself changed " << controlLost
                     << " samples of the microphone in a recording beside this program (machine too loaded?)"
                     << (controlChangedAt.isEmpty() ? juce::String() : ", from " + controlChangedAt.joinIntoString (", ") + " s of the signal on")
                     << "; this program's input differed in " << inputMismatches << " samples"
                     << (firstMismatch < 0 ? juce::String() : ", from " + juce::String ((double) firstMismatch / rate, 2) + " s on");
    // The watchdog reopens a device that has been silent for 100 ms while the other one
    // went on; only a stall of the machine that long (of one processor, while the others
    // run on) explains that.
    if (std::max (longestBefore, longestDuring) < 0.1)
    {
        EXPECT_EQ (log.count ("Eingang reagiert nicht – Gerät wird neu geöffnet."), 0) << log.lines.joinIntoString ("\n");
        EXPECT_EQ (log.count ("Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet."), 0)
            << log.lines.joinIntoString ("\n");
    }
    EXPECT_GE (windows * (double) window / rate, 30.0);
    // A stall of the machine longer than the reserve held then empties the server's queue,
    // and the server plays a gap: that is this machine, not the delivery, but it is no
    // reason to look away (the test is labelled machine-dependent for it); the stalls are
    // named with the failure.
    EXPECT_EQ (slipped, 0) << slipped << " of " << windows << " windows off the offline rendering" << slips
                           << "\n(this machine stalled for up to " << longestDuring * 1000.0
                           << " ms in the judged stretch, while the reserve held " << lowestReserveMs << " ms at the least)";
    // The status tells the delay the voice has. (pipewire-pulse reports its queues more
    // coarsely, by up to about half its quantum: there the figures are reported above.)
    if (serverUnderTest() == "pulseaudio" && compared > 0)
        EXPECT_LE (worstDifference, 5.0);
}


// A desktop's sound server is late now and then and catches up at once: the program finds
// its small reserve nearly used up and learns that (on PulseAudio the server here stands
// still for 20 ms, twice, 15 s apart; PipeWire's graph stopped so runs the queue dry, which
// is a recurring event of its own, so there the machine's own hiccups are left to come or
// not). A single stall of the whole program after them (the process stopped for 150 ms)
// runs the cable's queue dry and is covered; it does not recur, so a minute later the delay
// is back within 30 ms of where it was before (or lower), in the status and at "CABLE
// Output", also where the queue ran dry before it, less deeply (the start, the server's
// own hiccups), and every sample there is the offline rendering's (only pauses shortened or
// stretched).
TEST (SoundServer, ALoneStallOfTheProgramIsForgottenWithinAMinute)
{
    SKIP_WITHOUT_SERVER();
    const char* serverPid = std::getenv ("TVP_SOUND_SERVER_PID");
    if (serverPid == nullptr)
        GTEST_SKIP() << "the test script names no server process";
    constexpr double hiccupsAt = 70.0, stallAt = 100.0, forgottenBy = stallAt + 60.0, seconds = forgottenBy + 4.0;
    const auto signal = speechLikeSignal (seconds + 2.0, 20261214);
    const auto tmp = juce::File::createTempFile ("tvp-stall");
    tmp.createDirectory();
    const auto played = tmp.getChildFile ("played.f32"), recorded = tmp.getChildFile ("recorded.f32");
    ASSERT_TRUE (writeRawFloats (played, signal));

    LogCapture log;
    const auto params = defaultParamsWithEq();
    auto engine = std::make_unique<AudioEngine>();
    ASSERT_EQ (engine->getDeviceType(), "PulseAudio");
    engine->liveParams.publish (params);
    // the cable recorded from before the chain sees its first block: its index runs ahead
    Child recorder ({ "parecord", "--latency-msec=20", "--device=cable_output", "--rate=48000", "--channels=2",
                      "--format=float32le", "--raw", recorded.getFullPathName() });
    ASSERT_TRUE (recorder.started);
    const auto recordingFrom = hiResSeconds();
    Child player ({ "paplay", "--raw", "--device=mic_feed", "--rate=48000", "--channels=1", "--format=float32le",
                    played.getFullPathName() });
    ASSERT_TRUE (player.started);
    engine->startCapture (seconds + 10.0);
    ASSERT_EQ (engine->openCableOutput ("CABLE Input"), juce::String());
    ASSERT_EQ (engine->openInput ("Test Mic"), juce::String());
    const auto opened = hiResSeconds();
    // (a child stops and resumes this process, or the server, at the given times from now)
    const auto standStill = [] (const juce::String& pid, double at, double length)
    {
        return std::make_unique<Child> (juce::StringArray { "bash", "-c", "sleep " + juce::String (at, 3) + "; kill -STOP " + pid
                                                                          + "; sleep " + juce::String (length, 3) + "; kill -CONT " + pid });
    };
    std::vector<std::unique_ptr<Child>> serverHiccups;
    if (serverUnderTest() == "pulseaudio")
        for (const double at : { hiccupsAt, hiccupsAt + 15.0 })
            serverHiccups.push_back (standStill (serverPid, at, 0.02));
    auto programStall = standStill (juce::String ((int) ::getpid()), stallAt, 0.15);

    // the status's delay and reserve: the median of each 2 s
    std::vector<std::pair<double, EngineStatus>> shown;
    ASSERT_TRUE (runMessageLoopUntil (
        [&]
        {
            shown.emplace_back (hiResSeconds() - opened, engine->getStatus());
            return hiResSeconds() - opened > seconds;
        },
        (int) (seconds * 1000) + 20000));
    const auto statusIn = [&] (double from, double to)
    {
        std::vector<float> latency, reserve;
        for (const auto& [at, status] : shown)
            if (at >= from && at < to)
                latency.push_back (status.latencyMs), reserve.push_back (status.cableReserveMs);
        const auto median = [] (std::vector<float> v)
        {
            std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
            return v.empty() ? 0.0f : v[v.size() / 2];
        };
        return std::pair { median (latency), median (reserve) };
    };
    const auto [latencyBefore, reserveBefore] = statusIn (stallAt - 3.0, stallAt - 1.0);
    // dry queues the machine had before the stall (told)
    int dryBeforeStall = 0;
    for (const auto& [at, status] : shown)
        if (at < stallAt - 0.5)
            dryBeforeStall = std::max (dryBeforeStall, status.underruns);
    const auto [latencyRaised, reserveRaised] = statusIn (stallAt + 1.0, stallAt + 3.0);
    const auto [latencyAfter, reserveAfter] = statusIn (forgottenBy, forgottenBy + 2.0);
    const int dry = engine->getStatus().underruns;
    recorder.process.kill();
    const auto reference = renderOffline (params, engine->takeCapture(), rate, nullptr);
    engine.reset();
    const auto recording = readLeftChannel (recorded);
    tmp.deleteRecursively();

    // The voice at "CABLE Output" against the rendering: where it is the rendering exactly
    // (only pauses shortened), at which lag, before the stall and from just after it on.
    const auto index = [&] (double sinceOpen) { return (size_t) ((sinceOpen + opened - recordingFrom) * rate); };
    const auto judge = [&] (double from, double to)
    {
        const std::vector<float> part (recording.begin(), recording.begin() + (long) std::min (recording.size(), index (to)));
        return followSkips (part, reference, index (from), (long) (10.0 * rate), 14400, DriftFifo::quietLevel, true);
    };
    // (a few seconds apart from the stall: the recorder started a moment after it was asked to;
    // before it, only after the server's hiccups)
    const auto before = judge (stallAt - 8.0, stallAt - 3.0), after = judge (stallAt + 3.0, seconds - 1.0);
    std::cout << "[ stall    ] " << serverUnderTest() << ": status " << latencyBefore << " ms before the stall (reserve "
              << reserveBefore << " ms), " << latencyRaised << " ms after it (" << reserveRaised << " ms), " << latencyAfter
              << " ms a minute after (" << reserveAfter << " ms); the lag at \"CABLE Output\" "
              << before.lastLag * 1000.0 / rate << " ms before, " << after.firstLag * 1000.0 / rate << " ms after, "
              << after.lastLag * 1000.0 / rate << " ms a minute after (" << after.skips << " skips); dry queues " << dry
              << std::endl;
    for (const auto& line : log.lines)
        if (line.startsWith (juce::String::fromUTF8 ("Aussetzer am virtuellen Kabel")))
            std::cout << "           " << line << std::endl;
    ASSERT_TRUE (before.clean()) << "before the stall: " << before.firstProblem;
    EXPECT_TRUE (after.clean()) << "after the stall: " << after.firstProblem;
    EXPECT_GT (after.compared, (long) (30.0 * rate));
    EXPECT_GT (reserveRaised, 150.0f) << "the stall should have run the queue dry and raised the reserve";
    // (a smaller dry queue before it, the start's or the server's, makes it no recurring one;
    // only a higher delay is a fault)
    if (dryBeforeStall > 0)
        std::cout << "           the queue ran dry " << dryBeforeStall << " times before the stall" << std::endl;
    EXPECT_LE (latencyAfter, latencyBefore + 30.0f) << "the status's delay a minute after a lone stall";
    EXPECT_LE ((double) after.lastLag, (double) before.lastLag + 0.030 * rate) << "the delay at \"CABLE Output\"";
}

} // namespace
