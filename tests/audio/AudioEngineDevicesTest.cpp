// AudioEngine device handling: names, device types, opening by role with its fallbacks,
// the watchdog and the status snapshot, on virtual devices in simulated time.
#include "EngineFixture.h"

#include "engine/params/FactoryPresets.h"

using namespace tvp;
using namespace tvp::test;

namespace
{

// Checks the two name classifiers case by case. Cable names match without regard to case ("cable
// input"), and "CABLE Output" counts only when the vendor's name follows in parentheses.
// Loudspeaker names match the German "Lautsprecher" or "Speakers", but not "Speaker/Headphone" or
// headphone names. A name can be both, and the empty name is neither.
TEST (DeviceNames, VirtualCableAndLoudspeakerRecognition)
{
    // One row per device name: the name as UTF-8 bytes and the two answers expected for it.
    struct Case { const char* name; bool cable; bool loudspeaker; };
    const Case cases[] = {
        { "CABLE Input (VB-Audio Virtual Cable)", true, false },
        { "cable input", true, false },
        { "CABLE-A Input (VB-Audio Cable A)", true, false },
        { "CABLE-B Input", true, false },
        { "Lautsprecher (VB-Audio Virtual Cable)", true, true },
        { "CABLE Output (VB-Audio Virtual Cable)", true, false },   // the vendor name alone counts
        { "CABLE Output", false, false },
        { "Lautsprecher (Realtek High Definition Audio)", false, true },
        { "Speakers (USB)", false, true },
        { "Kopfhörer (USB)", false, false },
        { "Speaker/Headphone", false, false },
        { "Headphones", false, false },
        { "", false, false },
    };
    for (const auto& c : cases)
    {
        // fromUTF8 is needed because one name holds an umlaut, which a plain const char*
        // constructor would not read as UTF-8. The name is streamed into the failure message so a
        // failing row can be found.
        EXPECT_EQ (isVirtualCableName (juce::String::fromUTF8 (c.name)), c.cable) << c.name;
        EXPECT_EQ (isLoudspeakerName (juce::String::fromUTF8 (c.name)), c.loudspeaker) << c.name;
    }
}

// Traces a full path of input device, chain, cable FIFO and cable device. The input gives 512 /
// 44100 · 1000 = 11.61 ms, the chain 480 / 44100 · 1000 = 10.88 ms, the FIFO 132.3 / 44100 · 1000
// = 3.0 ms and the cable 480 / 48000 · 1000 = 10 ms, for 35.49 ms in all.
TEST (EngineLatency, FiguresOfTheWorkedExample)
{
    // input 44.1 kHz with 512 samples, chain 480 samples, cable FIFO 132.3 samples,
    // cable device 48 kHz with 480 samples
    const float inMs = deviceLatencyMs (0, 512, 44100.0);
    // The chain figure needs no helper: it is just the chain's samples at the input rate.
    const float chainMs = (float) (480 * 1000.0 / 44100.0);
    const float fifoMs = fifoReserveMs (132.3f, 44100.0);
    const float cableMs = deviceLatencyMs (0, 480, 48000.0);
    EXPECT_NEAR (inMs, 11.61f, 0.005f);
    EXPECT_NEAR (chainMs, 10.88f, 0.005f);
    EXPECT_NEAR (fifoMs, 3.0f, 0.0005f);
    EXPECT_FLOAT_EQ (cableMs, 10.0f);
    EXPECT_NEAR (inMs + chainMs + fifoMs + cableMs, 35.49f, 0.005f);

    // The device figure adds the reported latency to the block before dividing: (96 + 160) samples
    // at 48 kHz is 256 / 48 = 5.33 ms.
    EXPECT_FLOAT_EQ (deviceLatencyMs (96, 160, 48000.0), 256 / 48.0f);
    // A zero rate yields 0 ms instead of a division by zero.
    EXPECT_EQ (deviceLatencyMs (96, 160, 0.0), 0.0f);
    EXPECT_FLOAT_EQ (fifoReserveMs (10.0f, 0.0), 10000.0f); // the rate counts as at least 1
}

// Silence needs strictly more than ten seconds of zeros. At 48 kHz 480001 zero samples are silent
// but 480000 are not, and likewise at 44.1 kHz with 441001 and 441000. A closed input or a zero
// rate is never silent, however long the run.
TEST (EngineLatency, SilentInputNeedsMoreThanTenSecondsOfAnOpenInput)
{
    struct Case { bool open; double rate; int zeros; bool silent; };
    const Case cases[] = {
        { true, 48000.0, 480001, true },
        { true, 48000.0, 480000, false },
        { true, 44100.0, 441001, true },
        { true, 44100.0, 441000, false },
        { false, 48000.0, 2000000, false },
        { true, 0.0, 2000000, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSilentInput (c.open, c.rate, c.zeros), c.silent) << c.rate << " " << c.zeros;
}

// extendZeroRun adds the block's zeros to the run but saturates at maxZeroRunSamples instead of
// wrapping. The cases cover a run just below the cap, one already at the cap and a zero-length
// block.
TEST (EngineLatency, ZeroRunStopsGrowingBeforeItCouldOverflow)
{
    struct Case { int run, zeros, expected; };
    const Case cases[] = {
        { 0, 0, 0 },
        { 0, 480, 480 },
        { 480000, 16384, 496384 },
        { maxZeroRunSamples - 16384, 16384, maxZeroRunSamples },
        { maxZeroRunSamples - 100, 16384, maxZeroRunSamples },
        { maxZeroRunSamples, 16384, maxZeroRunSamples },
        { maxZeroRunSamples, 0, maxZeroRunSamples },
    };
    // 480000 + 16384 = 496384 shows the plain sum below the cap.
    for (const auto& c : cases)
        EXPECT_EQ (extendZeroRun (c.run, c.zeros), c.expected) << c.run << " + " << c.zeros;

    // the held run still means silence at the highest rates
    for (double rate : { 44100.0, 192000.0, 768000.0 })
        EXPECT_TRUE (isSilentInput (true, rate, maxZeroRunSamples)) << rate;

    // twelve hours of 192 kHz in the largest blocks: the run never turns negative
    int run = 0;
    // The counter is 64-bit because 12 · 3600 · 192000 = 8,294,400,000 samples exceeds the int
    // range. The same total would overflow an unsaturated int run about 131000 blocks in; the loop
    // runs about 506000 blocks.
    for (std::int64_t done = 0; done < 12LL * 3600 * 192000; done += 16384)
        run = extendZeroRun (run, 16384);
    // After twelve hours the run sits exactly on the cap and still reads as silence at 192 kHz.
    EXPECT_EQ (run, maxZeroRunSamples);
    EXPECT_TRUE (isSilentInput (true, 192000.0, run));
}

//==============================================================================
using EngineDevices = EngineFixture;

// The preferred type is JACK, but only when JACK lists the device; without a JACK server it lists
// nothing. The sound server comes next, again only if it lists the device. ALSA is taken whenever
// it is offered, even if it lists nothing (the "Other"/"ALSA" row). Otherwise the first offered
// type wins, even when a later one lists the device (the "Other"/"Second" row).
TEST_F (EngineDevices, PreferredTypeIsJackWithDevicesThenTheSoundServerThenAlsaThenTheFirst)
{
    // types are the offered type names in order; micListedIn are the types under which the single
    // test microphone appears.
    struct Case { juce::StringArray types; juce::StringArray micListedIn; const char* expected; };
    const Case cases[] = {
        { { "ALSA", "JACK" }, { "ALSA", "JACK" }, "JACK" },
        { { "ALSA", "JACK" }, { "ALSA" }, "ALSA" },          // no JACK server: JACK lists nothing
        { { "PulseAudio", "ALSA", "JACK" }, { "PulseAudio", "ALSA", "JACK" }, "JACK" },
        { { "PulseAudio", "ALSA", "JACK" }, { "PulseAudio", "ALSA" }, "PulseAudio" },
        { { "PulseAudio", "ALSA", "JACK" }, { "ALSA" }, "ALSA" },   // no sound server either
        { { "Other", "ALSA" }, { "Other" }, "ALSA" },
        { { "Other", "Second" }, { "Second" }, "Other" },
    };
    for (const auto& c : cases)
    {
        // A fresh world and engine for each row, so the choice is made from that row's listing
        // alone.
        world = std::make_shared<TestDeviceWorld>();
        world->addDevice ({ .name = "Mic", .numInputChannels = 1, .typeNames = c.micListedIn });
        makeEngine (c.types);
        EXPECT_EQ (engine->getDeviceType(), c.expected) << c.types.joinIntoString (",");
        // The offered names come back unchanged and in the order given.
        EXPECT_EQ (engine->getDeviceTypeNames(), c.types);
    }
}

// A non-empty name opens the input with the audio callback attached, so the virtual device plays
// and delivers steps. The empty name closes it. Each of the two calls sends one change
// notification.
TEST_F (EngineDevices, OpenAttachesTheCallbackAndAnEmptyNameCloses)
{
    sineInput (mic, 440.0, 0.5f);
    EXPECT_EQ (engine->openInput ("Mic"), juce::String());
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (mic.isPlaying());
    EXPECT_EQ (engine->getInputDeviceName(), "Mic");
    EXPECT_EQ (engine->getInputSampleRate(), 48000.0);
    // step returns the number of callbacks delivered, so 3 proves the callback is attached.
    EXPECT_EQ (mic.step (3), 3);

    EXPECT_EQ (engine->openInput (""), juce::String());
    EXPECT_EQ (changes, 2);
    EXPECT_FALSE (mic.isPlaying());
    // After the empty name the manager holds no device at all and the wanted name is cleared.
    EXPECT_EQ (engine->inputManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine->getInputDeviceName(), "");
}

// The open error is returned, kept by getInputOpenError and copied into the status snapshot. The
// wanted name stays so later reopens still know the device. A cable name that is not listed fails
// the same way, and a successful reopen clears the kept error.
TEST_F (EngineDevices, OpenErrorsAreReturnedAndKept)
{
    // utf8 is used because the error text holds a non-ASCII character.
    mic.setOpenError (utf8 ("Gerät belegt"));
    const auto error = engine->openInput ("Mic");
    EXPECT_EQ (error, utf8 ("Gerät belegt"));
    EXPECT_EQ (engine->getInputOpenError(), error);
    EXPECT_EQ (engine->getStatus().inputError, error);
    EXPECT_EQ (engine->getInputDeviceName(), "Mic"); // the wanted name survives

    // A cable name that no device carries is an error, never a silent no-op.
    EXPECT_NE (engine->openCableOutput ("No Such Cable"), juce::String());
    EXPECT_EQ (engine->getStatus().cableError, engine->getCableOpenError());
    EXPECT_NE (engine->getCableOpenError(), juce::String());

    mic.setOpenError ({});
    EXPECT_EQ (engine->openInput ("Mic"), juce::String());
    EXPECT_EQ (engine->getStatus().inputError, juce::String());
}

// The device refuses any open at 48 kHz or with 256-sample blocks. The open still succeeds only
// because the engine falls back to the device's own default of 44100 Hz with 480 samples. The
// status then reports that format rather than the one asked for.
TEST_F (EngineDevices, RefusedRateFallsBackToTheDevicesOwn)
{
    auto& odd = world->addDevice ({ .name = "Odd Mic", .numInputChannels = 1,
                                    .sampleRates = { 44100.0, 48000.0 }, .defaultSampleRate = 44100.0,
                                    .defaultBufferSize = 480 });
    // The open check receives type, rate and block size, and a non-empty return is the open error.
    odd.setOpenCheck ([] (const juce::String&, double rate, int block)
    {
        // Refusing 256 as well means even 44100 Hz with a 256-sample block fails, so the device's
        // default buffer size must also be used.
        return rate == 48000.0 || block == 256 ? juce::String ("format refused") : juce::String();
    });
    EXPECT_EQ (engine->openInput ("Odd Mic"), juce::String());
    tick();
    const auto s = engine->getStatus();
    EXPECT_TRUE (s.inputOpen);
    EXPECT_EQ (s.sampleRate, 44100.0);
    EXPECT_EQ (s.bufferSize, 480);
    EXPECT_EQ (s.inputChannels, 1);
    EXPECT_EQ (s.bitDepth, 24);
}

// When the preferred JACK open fails, exactly one other type is tried. That is the sound server
// where it lists the device, otherwise ALSA. One log line names the device, the JACK error and the
// type used, and the preferred type stays JACK. A failure under ALSA while JACK works logs
// nothing.
TEST_F (EngineDevices, FailedLowLatencyOpenTriesTheSoundServerOrAlsaOnceAndKeepsTheType)
{
    struct Case
    {
        // types are the offered types and micListedIn the types listing the microphone.
        juce::StringArray types, micListedIn;
        // failingType is the one type whose open returns "busy". fallbackLine is null when no
        // fallback is logged, and typeUsed is the type the input manager ends up on.
        const char* failingType; bool opens; const char* fallbackLine; const char* typeUsed;
    };
    // "all" serves both as the offered list and as a listing under every type.
    const juce::StringArray all { "ALSA", "JACK", "PulseAudio" };
    const Case cases[] = {
        { { "ALSA", "JACK" }, all, "JACK", true, "Low-Latency-Modus nicht möglich für Mic (busy) – verwende ALSA.", "ALSA" },
        { { "ALSA", "JACK" }, all, "ALSA", true, nullptr, "JACK" },
        // the sound server takes over where it knows the device
        { all, all, "JACK", true, "Low-Latency-Modus nicht möglich für Mic (busy) – verwende PulseAudio.", "PulseAudio" },
        { all, { "ALSA", "JACK" }, "JACK", true, "Low-Latency-Modus nicht möglich für Mic (busy) – verwende ALSA.", "ALSA" },
    };
    for (const auto& c : cases)
    {
        world = std::make_shared<TestDeviceWorld>();
        auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1, .typeNames = c.micListedIn });
        const juce::String failing = c.failingType;
        m.setOpenCheck ([failing] (const juce::String& type, double, int)
                        { return type == failing ? juce::String ("busy") : juce::String(); });
        makeEngine (c.types);
        // The log is cleared so only lines written by the open below are counted.
        log.lines.clear();

        EXPECT_EQ (engine->openInput ("Mic").isEmpty(), c.opens) << c.failingType;
        // A successful first attempt writes nothing, and a fallback writes exactly one line.
        EXPECT_EQ (log.lines.size(), c.fallbackLine != nullptr ? 1 : 0) << log.lines.joinIntoString ("\n");
        if (c.fallbackLine != nullptr)
        {
            EXPECT_EQ (log.count (c.fallbackLine), 1) << c.failingType;
        }
        EXPECT_EQ (engine->inputManager.getCurrentAudioDeviceType(), c.typeUsed) << c.failingType;
        // The fallback changes only the manager's current type, never the engine's preferred one.
        EXPECT_EQ (engine->getDeviceType(), "JACK");
    }

    // the next open tries JACK first again; a failure on both reports the ALSA attempt's text
    world = std::make_shared<TestDeviceWorld>();
    auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1 });
    // Every type refuses with a text naming itself, so the returned error shows which attempt
    // produced it.
    m.setOpenCheck ([] (const juce::String& type, double, int) { return "refused by " + type; });
    makeEngine ({ "ALSA", "JACK" });
    log.lines.clear();
    EXPECT_EQ (engine->openInput ("Mic"), "refused by ALSA");
    EXPECT_EQ (engine->openInput ("Mic"), "refused by ALSA");
    // Two opens give two fallback lines, so each open starts with JACK again instead of
    // remembering ALSA.
    EXPECT_EQ (log.count ("Low-Latency-Modus nicht möglich für Mic (refused by JACK) – verwende ALSA."), 2);
}

// setDeviceType ignores the current type, a type not offered and a name differing only in case,
// with no notification. An offered new type reopens each of the three opened roles under that
// type, one notification each, and the microphone keeps playing.
TEST_F (EngineDevices, DeviceTypeChangeReopensEveryRoleOnlyForAnOfferedNewType)
{
    makeEngine ({ "Test", "Other" });
    openAll();
    changes = 0;

    engine->setDeviceType ("Test");    // the current one
    engine->setDeviceType ("Missing"); // not offered
    engine->setDeviceType ("test");    // names compare exactly
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (engine->getDeviceType(), "Test");

    engine->setDeviceType ("Other");
    // Three notifications, one for each role reopened under the new type.
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (engine->getDeviceType(), "Other");
    EXPECT_EQ (engine->inputManager.getCurrentAudioDeviceType(), "Other");
    EXPECT_EQ (engine->cableManager.getCurrentAudioDeviceType(), "Other");
    EXPECT_EQ (engine->monitorManager.getCurrentAudioDeviceType(), "Other");
    EXPECT_TRUE (mic.isPlaying());
}

// A new rate and block size reopens the roles, with three notifications, and the monitor follows
// the new rate. The cable, never named here, stays without a device.
TEST_F (EngineDevices, NewFormatReopensEveryRoleAndLeavesAnUnnamedCableClosed)
{
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    ASSERT_EQ (engine->openMonitorOutput ("Headphones"), juce::String());
    changes = 0;

    engine->setSampleRateAndBufferSize (44100.0, 512);
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (engine->getSampleRate(), 44100.0);
    EXPECT_EQ (engine->getBufferSize(), 512);
    // With no wanted cable name the reopen leaves its manager empty.
    EXPECT_EQ (engine->cableManager.getCurrentAudioDevice(), nullptr);
    tick();
    const auto s = engine->getStatus();
    EXPECT_EQ (s.sampleRate, 44100.0);
    EXPECT_EQ (s.bufferSize, 512);
    EXPECT_EQ (s.monitorSampleRate, 44100.0);
    EXPECT_FALSE (s.cableOpen);

    engine->closeCableOutput();
    EXPECT_EQ (changes, 3); // closing the cable does not notify
}

// The input list holds only the microphone, and the outputs hold the cable and the headphones.
// findCableOutputName scans the device lists on each call. The snapshot's cableInstalled changes
// only when the watchdog ticks.
TEST_F (EngineDevices, DeviceListsAndTheCable)
{
    EXPECT_EQ (engine->getInputDeviceNames(), juce::StringArray ("Mic"));
    EXPECT_EQ (engine->getOutputDeviceNames(), juce::StringArray (cableName, "Headphones"));
    EXPECT_EQ (engine->findCableOutputName(), cableName);
    EXPECT_TRUE (engine->getStatus().cableInstalled);

    cable.disappear();
    EXPECT_EQ (engine->findCableOutputName(), juce::String());
    EXPECT_TRUE (engine->getStatus().cableInstalled); // the snapshot never scans...
    tick();
    EXPECT_FALSE (engine->getStatus().cableInstalled); // ...the watchdog's second does
}

//==============================================================================
// The audio paths

TEST_F (EngineDevices, RoutingAndMonitorFlagsChooseWhatEachOutputPlays)
{
    // +6 dB on an otherwise transparent chain tells processed from unprocessed
    engine->liveParams.publish (transparentParams (6.0206f));
    // The +6.0206 dB gain is 20·log10(2), so the processed signal is exactly twice the input.
    sineInput (mic, 1000.0, 0.25f);
    openAll();
    // RMS of a sine with peak 0.25: 0.25 / √2 ≈ 0.177. Processed paths expect 2 · 0.177 ≈ 0.354,
    // times the monitor volume on the monitor.
    const double in = 0.25 / std::sqrt (2.0);

    // Each row sets the four controls and gives the RMS expected on the cable and on the monitor.
    struct Case { bool routing, monitoring, processed; float volume; double cableLevel, monitorLevel; };
    const Case cases[] = {
        { true, false, true, 0.8f, 2.0 * in, 0.0 },
        { false, false, true, 0.8f, 0.0, 0.0 },
        { true, true, true, 0.8f, 2.0 * in, 2.0 * in * 0.8 },
        { true, true, false, 0.8f, 2.0 * in, in * 0.8 },
        { false, true, false, 0.5f, 0.0, in * 0.5 },
    };
    for (const auto& c : cases)
    {
        engine->setCableRouting (c.routing);
        engine->setMonitoring (c.monitoring);
        engine->setMonitorProcessed (c.processed);
        engine->setMonitorVolume (c.volume);
        EXPECT_EQ (engine->isCableRouting(), c.routing);
        EXPECT_EQ (engine->isMonitoring(), c.monitoring);
        // The first half-second lets the new flags take effect and its capture is thrown away.
        // Only the second half-second is measured.
        world->advance (0.5);
        cable.takeCapturedOutput();
        phones.takeCapturedOutput();
        world->advance (0.5);
        const auto cableOut = cable.takeCapturedOutput();
        const auto monitorOut = phones.takeCapturedOutput();
        // With routing off the cable carries 0. The monitor carries 0 unless monitoring is on, and
        // uses the unprocessed level when processed is false.
        EXPECT_NEAR (tailRms (cableOut, 0.5), c.cableLevel, 0.01) << c.routing << c.monitoring << c.processed;
        EXPECT_NEAR (tailRms (monitorOut, 0.5), c.monitorLevel, 0.01) << c.routing << c.monitoring << c.processed;
        // every channel carries the same mono signal
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (cableOut.getReadPointer (1), cableOut.getNumSamples()),
                   juce::FloatVectorOperations::findMaximum (cableOut.getReadPointer (0), cableOut.getNumSamples()));
    }
    // Switching routing and monitoring on the fly never drains either FIFO.
    EXPECT_EQ (engine->getStatus().underruns, 0);
}

// When the cable's manager opens a device other than the wanted one, the attached callback fills
// it with exact zeros. The next change notification then closes that device and leaves the manager
// empty.
TEST_F (EngineDevices, AnOutputThatIsNotTheWantedDevicePlaysSilence)
{
    auto& other = world->addDevice ({ .name = "Other Out", .numOutputChannels = 2 });
    sineInput (mic, 1000.0, 0.25f);
    openAll (false);

    // the manager opens some other device by itself; the callback stays attached to it
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Other Out";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    ASSERT_EQ (engine->cableManager.setAudioDeviceSetup (setup, false), juce::String());
    world->advance (0.5);
    const auto out = other.takeCapturedOutput();
    ASSERT_GT (out.getNumSamples(), 0);
    // A magnitude of exactly 0 means every captured sample was written as silence, not merely
    // quiet.
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    // and the change notification closes it
    ASSERT_TRUE (flushMessageLoop());
    // The device stops playing only after the message loop has delivered the change.
    EXPECT_FALSE (other.isPlaying());
    EXPECT_EQ (engine->cableManager.getCurrentAudioDevice(), nullptr);
}

// Channel choice 0 averages both channels: (0.5 − 0.25) / 2 = 0.125, and (1 − 1) / 2 = 0. Choice 1
// takes the left channel and 2 the right. A mono device always uses its only channel. With
// transparent parameters both scope rings hold the same value.
TEST_F (EngineDevices, InputChannelChoice)
{
    // channels is the device's input count, left and right the constant values per channel, choice
    // the input.channel parameter and expected the scope value.
    struct Case { int channels; float left, right; int choice; float expected; };
    const Case cases[] = {
        { 2, 0.5f, -0.25f, 0, 0.125f },
        { 2, 1.0f, -1.0f, 0, 0.0f },
        { 2, 0.5f, -0.25f, 1, 0.5f },
        { 2, 0.5f, -0.25f, 2, -0.25f },
        { 1, 0.5f, -0.25f, 2, 0.5f },   // only one channel: it is used whatever the choice
        { 1, 0.5f, -0.25f, 0, 0.5f },
    };
    for (const auto& c : cases)
    {
        world = std::make_shared<TestDeviceWorld>();
        auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = c.channels });
        // The generator copies the row, so each channel returns its constant for every frame.
        m.setInputGenerator ([c] (int channel, std::int64_t) { return channel == 0 ? c.left : c.right; });
        makeEngine();
        auto p = transparentParams();
        p.input.channel = c.choice;
        engine->liveParams.publish (p);
        ASSERT_EQ (engine->openInput ("Mic"), juce::String());
        m.step (20);

        std::vector<float> unprocessed (AudioEngine::scopeCopyLength), processed (AudioEngine::scopeCopyLength);
        engine->copyScope (unprocessed.data(), false);
        engine->copyScope (processed.data(), true);
        // Sampling every 511th position checks the whole ring without testing each sample.
        for (size_t i = 0; i < unprocessed.size(); i += 511)
        {
            ASSERT_EQ (unprocessed[i], c.expected) << c.channels << " " << c.choice << " at " << i;
            ASSERT_EQ (processed[i], c.expected) << c.channels << " " << c.choice << " at " << i;
        }
    }
}

// One callback delivers 20000 frames, more than the engine processes at once. Each frame's value
// is its index times 1e-5, so any reordering or gap between sub-blocks shows in the scope. An
// output block of that length gets silence instead of a partial fill.
TEST_F (EngineDevices, LongBlocksAreProcessedInSubBlocksInOrder)
{
    world = std::make_shared<TestDeviceWorld>();
    auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1, .bufferSizes = { 256, 20000 } });
    m.setInputGenerator ([] (int, std::int64_t frame) { return (float) frame * 1.0e-5f; });
    makeEngine();
    engine->liveParams.publish (transparentParams());
    // Asking for the 20000 the device offers makes a single callback carry the whole long block.
    engine->setSampleRateAndBufferSize (48000.0, 20000);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    EXPECT_EQ (m.step (1), 1);

    // the rings hold the end of the block in order, through both sub-blocks
    std::vector<float> unprocessed (AudioEngine::scopeCopyLength), processed (AudioEngine::scopeCopyLength);
    engine->copyScope (unprocessed.data(), false);
    engine->copyScope (processed.data(), true);
    for (int i = 0; i < AudioEngine::scopeCopyLength; ++i)
    {
        // Position i holds frame 20000 − scopeCopyLength + i, so the last ring entry is frame
        // 19999 at 0.19999.
        const float expected = (float) (20000 - AudioEngine::scopeCopyLength + i) * 1.0e-5f;
        ASSERT_EQ (unprocessed[(size_t) i], expected) << i;
        ASSERT_EQ (processed[(size_t) i], expected) << i;
    }

    // an output block longer than the work buffers plays silence
    std::vector<float> left (20000, 1.0f), right (20000, 1.0f);
    float* outs[] = { left.data(), right.data() };
    // The callbacks are driven directly with no input channels. The buffers are prefilled with 1.0
    // so any sample left unwritten would show.
    engine->monitorCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 20000, {});
    engine->cableCallback.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 20000, {});
    // A range of 0..0 means every one of the 20000 samples was zeroed.
    EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (left.data(), 20000), juce::Range<float> (0.0f, 0.0f));
    EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (right.data(), 20000), juce::Range<float> (0.0f, 0.0f));
}

//==============================================================================
// Watchdog

TEST_F (EngineDevices, StalledInputIsReopenedAtTheThirdSilentTick)
{
    // The first tick sees callbacks, so the silent count starts from a known state. After the
    // stall, two ticks do nothing and the third logs once and reopens, which is one notification.
    // Once callbacks resume, three more ticks reopen nothing.
    openAll();
    mic.step (10);
    tick();                       // sees callbacks
    mic.setStalled (true);
    changes = 0;
    tick (2);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (log.lines.size(), 0);
    tick();
    EXPECT_EQ (log.lines, utf8Lines ({ "Eingang reagiert nicht – Gerät wird neu geöffnet." }));
    EXPECT_EQ (changes, 1);       // the reopen

    mic.setStalled (false);
    EXPECT_EQ (mic.step (2), 2);
    tick (3);                     // callbacks again: no further reopen
    EXPECT_EQ (changes, 1);
}

// An error reported by the device is only stored; the watchdog's next tick logs it and reopens,
// even though callbacks keep arriving. That tick writes the error line and the reopen line in that
// order. The reopen clears the stored error, so the following tick neither reopens nor logs.
TEST_F (EngineDevices, InputErrorIsLoggedByTheWatchdogWhichReopens)
{
    openAll();
    mic.step (4);
    tick();
    mic.injectError ("Puffer verloren");
    EXPECT_EQ (log.lines.size(), 0); // nothing written on the reporting thread
    changes = 0;
    mic.step (4);                    // callbacks still arrive
    tick();
    EXPECT_EQ (log.lines, utf8Lines ({ "Eingangsfehler: Puffer verloren",
                                       "Eingang reagiert nicht – Gerät wird neu geöffnet." }));
    EXPECT_EQ (changes, 1);
    mic.step (4);
    tick();
    EXPECT_EQ (changes, 1);          // the reopen cleared the error
    EXPECT_EQ (log.lines.size(), 2);
}

// The stored error is cut to whole characters, 255 two-byte ones or 510 bytes, since a 256th would
// need bytes 511 and 512. A second error before the tick is dropped.
TEST_F (EngineDevices, LongInputErrorIsShortenedBetweenCharacters)
{
    openAll();
    juce::String longText;
    // 400 two-byte characters make 800 bytes, well past the stored limit.
    for (int i = 0; i < 400; ++i)
        longText += utf8 ("ä"); // two bytes each
    mic.injectError (longText);
    mic.injectError ("second"); // before the watchdog looked: only the first text is kept
    log.lines.clear();
    tick();
    ASSERT_GE (log.lines.size(), 1);
    const auto logged = log.lines[0].fromFirstOccurrenceOf ("Eingangsfehler: ", false, false);
    EXPECT_EQ (logged, longText.substring (0, 255)); // 510 bytes of the 511 the buffer holds
}

// Covers one and two ticks of absence. After an unplug the status shows the input closed and lost,
// and the device's own removal text is logged once. After it returns, the watchdog reopens within
// two ticks and logs one announcement. The open clears inputLost, but inputOpen turns true only at
// the next tick.
TEST_F (EngineDevices, UnpluggedInputIsLostAndReconnectedWithinTwoTicksOfReturning)
{
    for (int ticksAbsent = 1; ticksAbsent <= 2; ++ticksAbsent)
    {
        openAll();
        mic.step (4);
        tick();
        ASSERT_TRUE (engine->getStatus().inputOpen);

        mic.disappear();
        ASSERT_TRUE (flushMessageLoop());
        tick (ticksAbsent);
        auto s = engine->getStatus();
        EXPECT_FALSE (s.inputOpen);
        EXPECT_TRUE (s.inputLost);
        // the device's own error, handed over by the watchdog
        EXPECT_EQ (log.lines, utf8Lines ({ "Eingangsfehler: Device removed: Mic" }));
        log.lines.clear();

        mic.reappear();
        ASSERT_TRUE (flushMessageLoop());
        int ticks = 0;
        // The cap of five ticks keeps a broken reconnect from looping forever, while the check
        // below requires at most two.
        while (! mic.isPlaying() && ticks < 5)
        {
            tick();
            ++ticks;
        }
        EXPECT_LE (ticks, 2) << ticksAbsent;
        EXPECT_EQ (log.lines, utf8Lines ({ "Mikrofon wieder verfügbar – verbinde neu: Mic" }));
        EXPECT_FALSE (engine->getStatus().inputLost); // the open cleared it
        tick();
        EXPECT_TRUE (engine->getStatus().inputOpen);
        log.lines.clear();
    }
}

// A device that is listed again but refuses to open is retried every second tick: ten ticks give
// five attempts. The announcement is logged only once for that return, and the open error reaches
// the status. Unplugging and returning again counts as a new return and is announced again.
TEST_F (EngineDevices, ListedButUnopenableInputIsAnnouncedOncePerReturn)
{
    openAll();
    mic.step (2);
    tick();
    mic.disappear();
    mic.setOpenError ("belegt");
    mic.reappear();
    ASSERT_TRUE (flushMessageLoop());
    changes = 0;
    tick (10);
    EXPECT_EQ (changes, 5); // tried every second tick...
    EXPECT_EQ (log.count ("Mikrofon wieder verfügbar – verbinde neu: Mic"), 1); // ...said once
    EXPECT_EQ (engine->getStatus().inputError, "belegt");

    // gone and back again is a new return
    mic.disappear();
    ASSERT_TRUE (flushMessageLoop());
    // Two ticks while gone, so the watchdog registers the loss before the device comes back.
    tick (2);
    mic.setOpenError ({});
    mic.reappear();
    ASSERT_TRUE (flushMessageLoop());
    tick (2);
    EXPECT_TRUE (mic.isPlaying());
    EXPECT_EQ (log.count ("Mikrofon wieder verfügbar – verbinde neu: Mic"), 2);
}

// With no input ever named, six ticks neither mark it lost, open anything, notify nor log.
TEST_F (EngineDevices, WithoutAWantedInputNothingIsLookedFor)
{
    tick (6);
    const auto s = engine->getStatus();
    EXPECT_FALSE (s.inputLost);
    EXPECT_FALSE (s.inputOpen);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (log.lines.size(), 0);
}

// When the input manager switches to a device the engine did not ask for, the change notification
// closes it. The input is marked lost and the change is passed on as an engine notification.
TEST_F (EngineDevices, ADeviceTheManagerOpenedByItselfIsClosed)
{
    world->addDevice ({ .name = "Other Mic", .numInputChannels = 1 });
    openAll();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = "Other Mic";
    ASSERT_EQ (engine->inputManager.setAudioDeviceSetup (setup, false), juce::String());
    changes = 0;
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (engine->inputManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine->getStatus().inputLost);
    EXPECT_GE (changes, 1); // the engine passes the change on
}

// While the cable is missing, the watchdog reopens it only on every third tick, counted from the
// first tick after the loss. The status keeps the wanted name and reports a rate of 0 while
// closed. The open status and rate show one tick after the cable plays again.
TEST_F (EngineDevices, MissingCableIsRetriedEveryThirdTick)
{
    openAll();
    cable.disappear();
    ASSERT_TRUE (flushMessageLoop());
    tick(); // retry count 1
    EXPECT_FALSE (engine->getStatus().cableOpen);
    EXPECT_EQ (engine->getStatus().cableName, cableName);
    EXPECT_EQ (engine->getStatus().cableSampleRate, 0.0);
    cable.reappear();
    ASSERT_TRUE (flushMessageLoop());
    tick(); // 2: no retry yet
    EXPECT_FALSE (cable.isPlaying());
    tick(); // 3: retried
    EXPECT_TRUE (cable.isPlaying());
    tick();
    EXPECT_TRUE (engine->getStatus().cableOpen);
    EXPECT_EQ (engine->getStatus().cableSampleRate, 48000.0);
    EXPECT_EQ (engine->getStatus().cableError, juce::String());
}

// Device lists are rescanned only while the cable is missing or has stopped playing. The helper
// steps the microphone before each tick so no tick takes it for stalled.
TEST_F (EngineDevices, WatchdogScansForDevicesOnlyWhileTheCableIsMissing)
{
    // the microphone keeps delivering, so no tick takes it for stalled
    const auto tickWithInput = [this] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            mic.step (1);
            tick();
        }
    };
    openAll();
    tickWithInput (1);
    int scans = world->getScanCount();
    tickWithInput (6);
    EXPECT_EQ (world->getScanCount(), scans); // everything plays: nothing to look for

    // Unplugged without the driver announcing it: the cable stops playing, the next tick
    // looks again and sees it gone.
    cable.disappear (false);
    // The cable was removed without the driver announcing it, so only this tick's look at the
    // playing state notices. It scans and marks the cable both closed and not installed.
    tickWithInput (1);
    EXPECT_GT (world->getScanCount(), scans);
    EXPECT_FALSE (engine->getStatus().cableOpen);
    EXPECT_FALSE (engine->getStatus().cableInstalled);

    cable.reappear (false);
    int ticks = 0;
    while (! cable.isPlaying() && ticks < 6)
    {
        tickWithInput (1);
        ++ticks;
    }
    EXPECT_LE (ticks, 3); // the retry every third tick still finds it
    tickWithInput (1);
    EXPECT_TRUE (engine->getStatus().cableOpen);
    EXPECT_TRUE (engine->getStatus().cableInstalled);
    scans = world->getScanCount();
    tickWithInput (6);
    EXPECT_EQ (world->getScanCount(), scans);
}

// The monitor is never reopened by the watchdog, even after its device returns. The status reports
// it closed but still names the wanted device.
TEST_F (EngineDevices, MonitorIsNeverReopenedByTheWatchdog)
{
    openAll();
    EXPECT_TRUE (engine->getStatus().monitorOpen);
    phones.disappear();
    ASSERT_TRUE (flushMessageLoop());
    phones.reappear();
    ASSERT_TRUE (flushMessageLoop());
    // Six ticks, twice the cable's retry interval, still bring no monitor reopen.
    tick (6);
    EXPECT_FALSE (phones.isPlaying());
    EXPECT_FALSE (engine->getStatus().monitorOpen);
    EXPECT_EQ (engine->getStatus().monitorName, "Headphones");
}

//==============================================================================
// Status

TEST_F (EngineDevices, SilentInputIsReportedAfterTenSeconds)
{
    // Zero input at 48 kHz in 256-sample blocks: 1875 blocks are 480000 zeros, exactly ten
    // seconds, which is not yet silent. One more block makes 480256, which is.
    mic.setInputGenerator ([] (int, std::int64_t) { return 0.0f; });
    openAll (false);
    mic.step (1875 - 1);                   // 1875 blocks of 256: exactly 10 s
    mic.step (1);
    // At exactly ten seconds the run is not long enough, since silence needs strictly more.
    EXPECT_FALSE (engine->getStatus().silentInput);
    mic.step (1);
    EXPECT_TRUE (engine->getStatus().silentInput);

    // A single sample of 1e-6 per block ends the run, so any non-zero value, however small, counts
    // as signal.
    mic.setInputGenerator ([] (int, std::int64_t frame) { return frame % 256 == 100 ? 1.0e-6f : 0.0f; });
    mic.step (1);
    EXPECT_FALSE (engine->getStatus().silentInput);

    mic.setInputGenerator ([] (int, std::int64_t) { return 0.0f; });
    // 1900 blocks is over 486000 zeros, past ten seconds again.
    mic.step (1900);
    EXPECT_TRUE (engine->getStatus().silentInput);
    engine->openInput ("");
    tick();
    // After closing, the tick clears the flag, because a closed input is never silent.
    EXPECT_FALSE (engine->getStatus().silentInput); // not open: never silent
}

// Stalling the input for 0.2 s drains both the cable FIFO and the monitor FIFO, at least one
// underrun each. After it resumes the FIFOs prime again and the total stays where it was, so the
// counter is never reset.
TEST_F (EngineDevices, UnderrunsOfBothFifosAreCounted)
{
    sineInput (mic, 500.0, 0.2f);
    openAll();
    engine->setMonitoring (true);
    world->advance (1.0);
    EXPECT_EQ (engine->getStatus().underruns, 0);

    mic.setStalled (true);
    world->advance (0.2);
    const auto afterStall = engine->getStatus().underruns;
    EXPECT_GE (afterStall, 2); // cable and monitor ran dry

    mic.setStalled (false);
    world->advance (1.0);
    EXPECT_EQ (engine->getStatus().underruns, afterStall); // primed again, no more
}

// The microphone offers only 44100 Hz with 512 samples and 64 samples of latency, so it runs there
// despite the 48 kHz/480 request. Its figure is (64 + 512) / 44.1 = 13.06 ms. The cable is (96 +
// 480) / 48 = 12 ms, and the headphones are (32 + 480) / 48 = 10.67 ms.
TEST_F (EngineDevices, LatencyFiguresComeFromTheDevicesAndTheChain)
{
    world = std::make_shared<TestDeviceWorld>();
    world->addDevice ({ .name = "Mic", .numInputChannels = 1, .sampleRates = { 44100.0 },
                        .bufferSizes = { 512 }, .defaultSampleRate = 44100.0, .inputLatencySamples = 64 });
    world->addDevice ({ .name = cableName, .numOutputChannels = 2, .outputLatencySamples = 96 });
    world->addDevice ({ .name = "Headphones", .numOutputChannels = 2, .outputLatencySamples = 32 });
    makeEngine();
    engine->setSampleRateAndBufferSize (48000.0, 480); // the microphone only offers 512
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    ASSERT_EQ (engine->openCableOutput (cableName), juce::String());
    ASSERT_EQ (engine->openMonitorOutput ("Headphones"), juce::String());
    engine->setMonitoring (true);
    world->advance (1.0);
    tick();

    // No parameters are published here. The engine's chain latency is expected to equal that of a
    // chain set to defaultParamsWithEq at the input's format.
    ProcessingChain reference;
    reference.setParams (defaultParamsWithEq());
    reference.prepare (44100.0, 512);

    const auto s = engine->getStatus();
    ASSERT_EQ (s.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (s.chainLatencyMs, (float) (reference.getLatencySamples() * 1000.0 / 44100.0));
    EXPECT_GT (s.fifoMs, 0.0f);
    const float inMs = (64 + 512) * 1000.0f / 44100.0f;
    // The cable path total is input + chain + FIFO + cable device, the same sum as in the worked
    // example above.
    EXPECT_NEAR (s.latencyMs, inMs + s.chainLatencyMs + s.fifoMs + (96 + 480) / 48.0f, 1.0e-3f);
    // the monitor path: its own FIFO reserve (2 ms plus the blocks of both sides) and device
    const float monitorFifoMs = s.monitorLatencyMs - inMs - s.chainLatencyMs - (32 + 480) / 48.0f;
    // The monitor FIFO share is whatever remains after subtracting the other parts; it must lie
    // between 2 and 40 ms.
    EXPECT_GT (monitorFifoMs, 2.0f);
    EXPECT_LT (monitorFifoMs, 40.0f);
    EXPECT_GT (s.load, 0.0f);
    EXPECT_LE (s.load, 1.0f);
}

// Xruns come straight from the input device's count, and a count of −1 is reported as 0.
TEST_F (EngineDevices, XrunsAreReportedWhenTheDeviceCountsThem)
{
    openAll();
    EXPECT_EQ (engine->getStatus().xruns, 0);
    mic.setXRunCount (-1); // the device keeps no count
    EXPECT_EQ (engine->getStatus().xruns, 0);
    mic.setXRunCount (7);
    EXPECT_EQ (engine->getStatus().xruns, 7);
}

} // namespace

// A sink's monitor is never offered as a microphone, whichever type lists it: JUCE's ALSA
// type shows the sound server's monitors as "Monitor of …", PipeWire's own names end in
// ".monitor". The cable's proper capture side and real microphones stay.
TEST_F (EngineDevices, SinkMonitorsAreNeverOfferedAsMicrophones)
{
    // Named with the "Monitor of " prefix that the ALSA type uses, so it must be hidden.
    world->addDevice ({ .name = "Monitor of Built-in Audio Analog Stereo", .numInputChannels = 2 });
    world->addDevice ({ .name = "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", .numInputChannels = 2 });
    // Starts with "Monitor" but has neither the prefix "Monitor of " nor the ".monitor" suffix, so
    // it stays listed.
    world->addDevice ({ .name = "Monitorlautsprecher-Mikro", .numInputChannels = 1 });
    const auto names = engine->getInputDeviceNames();
    EXPECT_FALSE (names.contains ("Monitor of Built-in Audio Analog Stereo")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"));
    EXPECT_TRUE (names.contains ("Monitorlautsprecher-Mikro"));
    // The fixture's own microphone stays listed beside the added devices.
    EXPECT_TRUE (names.contains ("Mic"));
}
