/*
 * Tests how the app state chooses, restores and switches audio devices through the engine, using a
 * simulated device world from the fixture. Each test adds fake inputs and outputs, builds the
 * state with makeState, then calls restoreAudioSetup or a setter and checks three places together:
 * the stored settings, what the engine reports, and which fake devices are playing. The watchdog
 * is ticked by hand through the engine's timer callback, so status changes happen only at chosen
 * points. startOver clears state, engine, settings file and device world, so each case in a loop
 * starts from nothing. Listener logs count the "setup" and "params" notifications a call sends.
 */
#include "AppStateFixture.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/ParamsJson.h"
#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"

#include <cmath>

namespace tvp
{
namespace
{

using test::LoggingListener;

// The capture side of the cable is offered as an input and its playback side as an output; the
// tests expect only cableIn to be taken as the cable output and never as a monitor.
const juce::String cableOut = "CABLE Output (VB-Audio Virtual Cable)";
const juce::String cableIn = "CABLE Input (VB-Audio Virtual Cable)";
const juce::String speakers = "Lautsprecher (Realtek)";
// Built with fromUTF8 so the umlaut is read from the source bytes as UTF-8 and the name compares
// equal to what the device reports.
const juce::String headphones = juce::String::fromUTF8 ("Kopfhörer (USB)");

class AudioSetup : public test::AppStateFixture
{
protected:
    // A desktop with two microphones, the virtual cable and two outputs.
    void addDesktopDevices()
    {
        // The two inputs added before "USB Mikrofon" come first in the list, so the first test
        // shows the first-microphone choice passes over them.
        addInput (cableOut);
        addInput ("VB-Audio Point");
        addInput ("USB Mikrofon");
        addInput ("Headset Mic");
        // Speakers are added before the cable, so choosing the cable cannot just take the first
        // output.
        addOutput (speakers);
        addOutput (cableIn);
        addOutput (headphones);
    }

    // True only when a fake device of that name exists and is running; an unknown name gives false
    // instead of dereferencing null.
    bool playing (const juce::String& name) const
    {
        auto* device = world->findDevice (name);
        return device != nullptr && device->isPlaying();
    }

    // The engine's status follows its watchdog, which runs once a second.
    void watchdogTick() { engine->timerCallback(); }

    // No state, no engine, no settings, no devices.
    void startOver()
    {
        // The state goes before the engine: destroying the state clears the engine's change
        // callback, so the engine must still exist at that moment.
        state.reset();
        engine.reset();
        // With the settings file gone, the next makeState sees a first start with no stored keys.
        settingsFile().deleteFile();
        // A fresh world drops every fake device the previous case added.
        world = std::make_shared<test::TestDeviceWorld>();
    }

    // Counts exact matches in the shared log, such as "a setup" for the listener tagged "a".
    int count (const std::string& entry) const { return (int) std::count (log.begin(), log.end(), entry); }
};

TEST_F (AudioSetup, FirstStartPicksTheFirstMicrophoneAndTheCable)
{
    addDesktopDevices();
    auto& s = makeState();
    s.restoreAudioSetup();

    // No input setting is stored, so the choice is the first microphone after the two earlier
    // entries.
    EXPECT_EQ (s.inputDeviceName(), "USB Mikrofon");
    EXPECT_EQ (s.cableDeviceName(), cableIn);
    // A first start stores no monitor device, which is why speakers and headphones stay closed.
    EXPECT_FALSE (settings().containsKey ("monitorDevice"));
    EXPECT_TRUE (playing ("USB Mikrofon"));
    EXPECT_TRUE (playing (cableIn));
    EXPECT_FALSE (playing (headphones));
    EXPECT_FALSE (playing (speakers));
    EXPECT_TRUE (engine->isCableRouting());
    EXPECT_FALSE (engine->isMonitoring());
    // Without stored values the defaults are 48000 Hz, 256 frames and monitor volume 0.8.
    EXPECT_EQ (engine->getSampleRate(), 48000.0);
    EXPECT_EQ (engine->getBufferSize(), 256);
    EXPECT_FLOAT_EQ (engine->getMonitorVolume(), 0.8f);
    // The engine's live parameters must equal the state's effective ones right after the restore.
    EXPECT_EQ (publishedLive(), s.effectiveParams());
}

// With an empty world nothing is chosen and no device key is written, yet the parameters still
// reach the engine.
TEST_F (AudioSetup, WithoutDevicesNothingIsChosenButParametersArePublished)
{
    auto& s = makeState();
    s.restoreAudioSetup();
    EXPECT_EQ (s.inputDeviceName(), "");
    EXPECT_FALSE (settings().containsKey ("inputDevice"));
    EXPECT_FALSE (settings().containsKey ("cableDevice"));
    EXPECT_TRUE (engine->liveParams.pickUp());
    EXPECT_EQ (engine->liveParams.current(), s.effectiveParams());
}

TEST_F (AudioSetup, StoredSetupIsRestored)
{
    addDesktopDevices();
    auto& s = makeState();
    settings().setValue ("sampleRate", 44100.0);
    settings().setValue ("bufferSize", 512);
    settings().setValue ("monitorVolume", 0.25);
    settings().setValue ("monitorProcessed", false);
    settings().setValue ("cableRouting", false);
    // A device type the world does not know is stored on purpose; the engine keeps its "Test"
    // type.
    settings().setValue ("deviceType", "No Such Type");
    settings().setValue ("inputDevice", "Headset Mic");
    settings().setValue ("cableDevice", cableIn);
    settings().setValue ("monitorDevice", headphones);
    s.restoreAudioSetup();

    EXPECT_EQ (engine->getDeviceType(), "Test") << "an unknown type is ignored";
    EXPECT_EQ (engine->getSampleRate(), 44100.0);
    EXPECT_EQ (engine->getBufferSize(), 512);
    EXPECT_FLOAT_EQ (engine->getMonitorVolume(), 0.25f);
    EXPECT_FALSE (engine->isMonitorProcessed());
    EXPECT_FALSE (engine->isCableRouting());
    EXPECT_FALSE (engine->isMonitoring()) << "every start begins without monitoring";
    EXPECT_TRUE (playing ("Headset Mic"));
    EXPECT_FALSE (playing ("USB Mikrofon"));
    EXPECT_TRUE (playing (cableIn));
    // The stored monitor is opened although monitoring itself starts off.
    EXPECT_TRUE (playing (headphones));
}

TEST_F (AudioSetup, MissingStoredMicrophoneStaysWanted)
{
    addDesktopDevices();
    makeState();
    settings().setValue ("inputDevice", "Gone Mic");
    state->restoreAudioSetup();

    // The stored name stays wanted in both state and engine rather than falling back, so neither
    // present microphone is opened.
    EXPECT_EQ (state->inputDeviceName(), "Gone Mic");
    EXPECT_EQ (engine->getInputDeviceName(), "Gone Mic");
    for (const auto* name : { "USB Mikrofon", "Headset Mic" })
        EXPECT_FALSE (playing (name)) << name;

    // once it is plugged in, the watchdog takes it
    auto& mic = addInput ("Gone Mic");
    // Up to three ticks, stopping as soon as the mic plays, give the watchdog room to notice the
    // new device and open it.
    for (int i = 0; i < 3 && ! mic.isPlaying(); ++i)
        watchdogTick();
    EXPECT_TRUE (mic.isPlaying());
}

TEST_F (AudioSetup, CableDeviceFallsBackToTheFirstCable)
{
    // stored is the cableDevice setting before the restore, "" meaning none; expectedSetting is
    // the setting afterwards and expectedOpen the engine's cable name.
    struct Case { const char* stored; bool cableInstalled; juce::String expectedSetting; juce::String expectedOpen; };
    // A missing stored cable is replaced by the installed one; with no cable installed the stored
    // name is kept but nothing opens, and with neither the setting stays empty.
    const Case cases[] = {
        { "", true, cableIn, cableIn },
        { "Old Cable", true, cableIn, cableIn },
        { "Old Cable", false, "Old Cable", "" },
        { "", false, "", "" },
    };
    for (const auto& c : cases)
    {
        startOver();
        addInput ("Mic");
        addOutput (speakers);
        if (c.cableInstalled)
            addOutput (cableIn);

        makeState();
        // Only a non-empty name is written, so "" really means an absent key.
        if (*c.stored != 0)
            settings().setValue ("cableDevice", c.stored);
        state->restoreAudioSetup();

        // getValue of an absent key gives an empty string, which the last case expects.
        EXPECT_EQ (settings().getValue ("cableDevice"), c.expectedSetting) << c.stored << " " << c.cableInstalled;
        EXPECT_EQ (engine->getCableDeviceName(), c.expectedOpen) << c.stored << " " << c.cableInstalled;
        EXPECT_FALSE (playing (speakers));
    }
}

TEST_F (AudioSetup, MissingMonitorDeviceIsKeptInTheSettings)
{
    addDesktopDevices();
    makeState();
    settings().setValue ("monitorDevice", "Old Headphones");
    state->restoreAudioSetup();
    EXPECT_EQ (settings().getValue ("monitorDevice"), "Old Headphones");
    // The missing monitor stays in the settings but is not opened, so the engine's monitor name is
    // empty.
    EXPECT_EQ (engine->getMonitorDeviceName(), "");
}

TEST_F (AudioSetup, MonitoringIntoTheCableIsRefused)
{
    addDesktopDevices();
    auto& s = makeState();
    s.restoreAudioSetup();

    s.setMonitorDevice (headphones);
    s.setMonitoring (true);
    ASSERT_TRUE (engine->isMonitoring());

    // Making the cable the monitor switches monitoring off, and a later switch-on is refused.
    s.setMonitorDevice (cableIn);
    EXPECT_FALSE (engine->isMonitoring()) << "switched off when the cable becomes the monitor";
    s.setMonitoring (true);
    EXPECT_FALSE (engine->isMonitoring());
    // No "monitoring" key is written by these calls, not even by the refused switch-on.
    EXPECT_FALSE (settings().containsKey ("monitoring"));

    // With a real output as monitor again, monitoring switches on and the headphones play.
    s.setMonitorDevice (headphones);
    s.setMonitoring (true);
    EXPECT_TRUE (engine->isMonitoring());
    EXPECT_TRUE (playing (headphones));
}

TEST_F (AudioSetup, SettersStoreTheirKeysAndNotifyAsTheySay)
{
    addDesktopDevices();
    auto& s = makeState();
    s.restoreAudioSetup();
    LoggingListener listener (log, "a");
    s.addListener (&listener);

    // Each case is one setter call with the key it should store (nullptr for none), the stored
    // value, a check on the engine and how many setup notices the setter sends itself.
    struct Case
    {
        const char* name;
        std::function<void()> run;
        const char* key;
        juce::var stored;
        std::function<bool()> engineHasIt;
        int notifications;   // audioSetupChanged besides those of device opens
    };
    // Cases run in order on one state, so each starts from what the previous one left;
    // setDeviceType stores "Other" while the engine keeps "Test", as the world has no such type.
    const Case cases[] = {
        { "setCableRouting", [&] { s.setCableRouting (false); }, "cableRouting", false, [&] { return ! engine->isCableRouting(); }, 1 },
        { "setMonitorProcessed", [&] { s.setMonitorProcessed (false); }, "monitorProcessed", false, [&] { return ! engine->isMonitorProcessed(); }, 0 },
        { "setMonitorVolume", [&] { s.setMonitorVolume (0.5f); }, "monitorVolume", 0.5, [&] { return engine->getMonitorVolume() == 0.5f; }, 0 },
        { "setMonitoring", [&] { s.setMonitoring (false); }, nullptr, {}, [&] { return ! engine->isMonitoring(); }, 1 },
        { "setAudioFormat", [&] { s.setAudioFormat (44100.0, 128); }, "bufferSize", 128, [&] { return engine->getSampleRate() == 44100.0 && engine->getBufferSize() == 128; }, 0 },
        { "setDeviceType", [&] { s.setDeviceType ("Other"); }, "deviceType", "Other", [&] { return engine->getDeviceType() == "Test"; }, 0 },
    };
    for (const auto& c : cases)
    {
        log.clear();
        // setAudioFormat reopens devices, and each open sends its own report, so its notification
        // count is not checked.
        const bool opensDevices = std::string (c.name) == "setAudioFormat";
        c.run();
        if (c.key != nullptr)
        {
            // Settings hold text, so the expected var is compared through its text form.
            EXPECT_EQ (settings().getValue (c.key), c.stored.toString()) << c.name;
        }
        EXPECT_TRUE (c.engineHasIt()) << c.name;
        if (! opensDevices)
        {
            EXPECT_EQ (count ("a setup"), c.notifications) << c.name;
        }
    }
    // setAudioFormat also stores sampleRate, though its case only names bufferSize.
    EXPECT_EQ (settings().getDoubleValue ("sampleRate"), 44100.0);
    s.removeListener (&listener);
}

TEST_F (AudioSetup, EveryDeviceOpenIsReportedAndTheCallbackGoesWithTheState)
{
    addDesktopDevices();
    auto& s = makeState();
    LoggingListener listener (log, "a");
    s.addListener (&listener);

    s.restoreAudioSetup();
    // The count of five covers three reopened roles and then the input and the cable.
    EXPECT_EQ (count ("a setup"), 5) << "three roles reopened at the stored format, then the input and the cable";

    log.clear();
    s.setCableDevice (cableIn);
    EXPECT_EQ (log, std::vector<std::string> { "a setup" }) << "only the engine's own report";

    log.clear();
    // An empty name closes the cable without any notice and stores an empty value rather than
    // removing the key, which the "x" default shows.
    s.setCableDevice ({});
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (engine->getCableDeviceName(), "");
    EXPECT_FALSE (playing (cableIn));
    EXPECT_EQ (settings().getValue ("cableDevice", "x"), "");

    s.removeListener (&listener);
    // The engine outlives the state here, so a callback left behind would call into a destroyed
    // object.
    state.reset();
    EXPECT_FALSE (engine->changeCallback) << "cleared before the engine could call a dead state";
}

// ---- switching microphones ----------------------------------------------------------------

struct Snapshot
{
    ChainParams params;
    juce::String preset;
    bool modified;
    float noiseFloor;
    std::vector<float> noiseProfile;
    double noiseRate;

    // Copies every per-microphone value, so two snapshots are equal only when params, preset name,
    // modified flag and the whole noise measurement match.
    explicit Snapshot (const AppState& s)
        : params (s.params), preset (s.presetName), modified (s.modified), noiseFloor (s.noiseFloor),
          noiseProfile (s.noiseProfile), noiseRate (s.noiseRate) {}

    // Defaulted equality compares member by member, including each element of the noise profile.
    bool operator== (const Snapshot&) const = default;
};

TEST_F (AudioSetup, EachMicrophoneComesBackWithItsOwnProfile)
{
    addInput ("Mic A");
    addInput ("Mic B");
    auto& s = makeState();
    s.restoreAudioSetup();
    ASSERT_EQ (s.inputDeviceName(), "Mic A");

    CalibrationResult calibration;
    calibration.ok = true;
    calibration.suggested = factoryPresets()[5].params;
    calibration.suggestedGainDb = 4.0f;
    calibration.noiseFloorDb = -72.5f;
    calibration.noiseProfile.assign (129, 12.5f);   // an FFT of 256
    // A tiny, a mid-sized and an odd value show the profile is stored without rounding, since the
    // switch back must match it exactly.
    calibration.noiseProfile[0] = 3.0e-11f;
    calibration.noiseProfile[1] = 4.7e-7f;
    calibration.noiseProfile[2] = 0.001234567f;
    s.applyCalibration (calibration);
    // Edits made after calibration belong to Mic A's profile as well.
    s.updateParams ([] (ChainParams& p) { p.input.gainDb = 6.5f; p.input.channel = 2; p.macros.bass = 70.0f; });
    const Snapshot a (s);

    LoggingListener listener (log, "a");
    s.addListener (&listener);
    s.setInputDevice ("Mic B");
    EXPECT_EQ (log, (std::vector<std::string> { "a params", "a setup", "a setup" }))
        << "the reset gain is announced; then the open and the switch";
    s.removeListener (&listener);

    // no profile for B: gain 0 dB and no noise measurement, the rest as it was
    auto expected = a.params;
    // Mic B has no profile: only the gain is reset to 0 dB, while channel 2 and bass 70 carry
    // over.
    expected.input.gainDb = 0.0f;
    EXPECT_EQ (s.params, expected);
    EXPECT_EQ (s.noiseFloor, 0.0f);
    EXPECT_TRUE (s.noiseProfile.empty());
    EXPECT_EQ (publishedLive(), s.effectiveParams());
    EXPECT_TRUE (playing ("Mic B"));
    EXPECT_FALSE (playing ("Mic A"));

    // A change made on B, so B's snapshot differs from A's.
    s.updateParams ([] (ChainParams& p) { p.comp.ratio = 2.0f; });
    const Snapshot b (s);

    s.setInputDevice ("Mic A");
    // Switching back restores A's params and noise measurement as they were when A was left.
    EXPECT_TRUE (Snapshot (s) == a);
    EXPECT_EQ (s.noiseProfile, calibration.noiseProfile) << "quiet bins survive exactly";
    s.setInputDevice ("Mic B");
    EXPECT_TRUE (Snapshot (s) == b);
    EXPECT_EQ (s.inputDeviceName(), "Mic B");
}

TEST_F (AudioSetup, NoNoiseMeasurementMeansAFreshNoiseEstimate)
{
    // Mic A was calibrated in a loud room: its profile takes everything for noise. When
    // the state has no noise measurement any more, the engine must forget that profile:
    // after some silence a tone then passes, which A's profile would hold at the
    // suppressor's floor (about -26 dB).
    struct Case
    {
        // path names the case in the trace; dropMeasurement is how the state loses its noise
        // measurement.
        const char* path;
        std::function<void (AppState&)> dropMeasurement;
    };
    const Case cases[] = {
        { "switch to a microphone without profile", [] (AppState& s) { s.setInputDevice ("Mic B"); } },
        { "load a profile without measurement while the input runs", [this] (AppState& s)
          {
              // Stores a profile under another name holding only params, so loading it leaves no
              // noise measurement.
              settings().setValue (profileKey ("Other"), juce::String (R"({"params": )")
                                                             + toJsonLine (paramsToJson (s.params)) + "}");
              ASSERT_TRUE (s.loadMicProfile ("Other"));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        startOver();

        // The flag is shared because the generator is copied into both devices; one store turns
        // the tone on for whichever mic is open.
        auto tone = std::make_shared<std::atomic<bool>> (false);
        const auto generator = [tone] (int, std::int64_t frame)
        {
            // 1031.25 Hz is 48000 × 22 / 1024, so the tone sits exactly on a bin; amplitude 0.1
            // gives a mean square of 0.005.
            return tone->load() ? 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1031.25 * (double) frame / 48000.0)
                                : 0.0f;
        };
        addInput ("Mic A").setInputGenerator (generator);
        addInput ("Mic B").setInputGenerator (generator);

        auto& s = makeState();
        s.restoreAudioSetup();
        ASSERT_EQ (s.inputDeviceName(), "Mic A");

        CalibrationResult loudRoom;
        loudRoom.ok = true;
        loudRoom.suggested = s.params;
        loudRoom.suggested.noise = { 2, 0 };              // balanced, spectral
        loudRoom.suggested.gate.enabled = false;
        loudRoom.suggested.comp.enabled = false;
        loudRoom.suggested.deEsser.enabled = false;
        loudRoom.suggested.enhancer.enabled = false;
        loudRoom.suggested.eq.enabled = false;
        // 257 bins match a 512-point FFT, and a value of 1e8 in each makes the suppressor treat
        // all input as noise.
        loudRoom.noiseProfile.assign (257, 1.0e8f);
        s.applyCalibration (loudRoom);
        // Ten blocks are processed with the loud profile in place before it is dropped.
        world->findDevice ("Mic A")->step (10);

        c.dropMeasurement (s);
        ASSERT_TRUE (s.noiseProfile.empty());
        // The open mic is A or B depending on the case.
        auto& mic = *world->findDevice (s.inputDeviceName());
        mic.step (40);            // about 0.2 s of silence
        tone->store (true);
        mic.step (60);            // about 0.3 s of tone

        std::vector<float> processed (AudioEngine::scopeCopyLength);
        engine->copyScope (processed.data(), true);
        double sum = 0.0;
        for (const auto x : processed)
            sum += (double) x * x;
        // The mean square is divided by 0.005, that of a 0.1-amplitude sine (0.1² / 2), so an
        // untouched tone reads 0 dB; above -6 dB allows some loss but not a hold near -26 dB.
        const double levelDb = 10.0 * std::log10 (sum / (double) processed.size() / 0.005);
        EXPECT_GT (levelDb, -6.0) << "the tone passes: the noise estimate started afresh";
    }
}

TEST_F (AudioSetup, SelectingTheOpenMicrophoneAgainDoesNothing)
{
    auto& mic = addInput ("Mic");
    auto& s = makeState();
    s.restoreAudioSetup();
    // One tick so the status reports the input as open.
    watchdogTick();
    ASSERT_TRUE (engine->getStatus().inputOpen);

    s.updateParams ([] (ChainParams& p) { p.input.gainDb = 5.0f; });
    LoggingListener listener (log, "a");
    s.addListener (&listener);
    s.setInputDevice ("Mic");
    EXPECT_TRUE (log.empty());
    EXPECT_FALSE (settings().containsKey (profileKey ("Mic"))) << "no profile saved";
    EXPECT_EQ (s.params.input.gainDb, 5.0f);

    // not open: the same name reopens it and reloads its profile
    mic.fail ("unplugged for a moment");
    watchdogTick();
    mic.setOpenError ("busy");
    watchdogTick();
    ASSERT_FALSE (engine->getStatus().inputOpen);
    // With the error cleared, the next explicit open can succeed.
    mic.setOpenError ({});

    // As the input is not open, the same name takes the full switch: the current params are saved
    // as Mic's profile and loaded back, so the gain stays 5 dB.
    s.setInputDevice ("Mic");
    EXPECT_TRUE (settings().containsKey (profileKey ("Mic")));
    EXPECT_EQ (s.params.input.gainDb, 5.0f) << "its own profile, saved on the way";
    EXPECT_TRUE (mic.isPlaying());
    EXPECT_EQ (log.back(), "a setup");
    s.removeListener (&listener);
}

// ---- monitor and cable helpers -----------------------------------------------------------

TEST_F (AudioSetup, EnsureMonitorDeviceChoosesHeadphonesBeforeOtherOutputs)
{
    struct Case
    {
        // The outputs are added in list order; stored is the monitorDevice setting, "" meaning
        // none.
        std::vector<juce::String> outputs;
        juce::String stored;
        juce::String chosen;   // empty: none
    };
    // Name hints match regardless of case, a cable-like name is passed over even with "Headset" in
    // it, a stored output that exists wins over headphones, a stored missing one does not, and the
    // cable alone gives no monitor.
    const Case cases[] = {
        { { speakers, cableIn, headphones }, "", headphones },
        { { "Speakers", "HyperX Cloud II" }, "", "HyperX Cloud II" },
        { { "Speakers", "USB headset" }, "", "USB headset" },
        { { "Speakers", "Studio HEADPHONES" }, "", "Studio HEADPHONES" },
        { { "VB-Audio Virtual Cable Headset", "Speakers" }, "", "Speakers" },
        { { speakers, cableIn, headphones }, speakers, speakers },
        { { speakers, headphones }, "Gone", headphones },
        { { cableIn }, "", "" },
        { {}, "", "" },
    };
    for (const auto& c : cases)
    {
        startOver();
        for (const auto& name : c.outputs)
            addOutput (name);

        makeState();
        if (c.stored.isNotEmpty())
            settings().setValue ("monitorDevice", c.stored);

        const bool found = state->ensureMonitorDevice();
        EXPECT_EQ (found, c.chosen.isNotEmpty()) << c.chosen;
        EXPECT_EQ (engine->getMonitorDeviceName(), c.chosen);
        // On success the choice is both stored and opened.
        if (found)
        {
            EXPECT_EQ (settings().getValue ("monitorDevice"), c.chosen);
            EXPECT_TRUE (playing (c.chosen));
        }
    }
}

TEST_F (AudioSetup, EnsureMonitorDeviceKeepsAnOpenMonitor)
{
    addDesktopDevices();
    auto& s = makeState();
    s.setMonitorDevice (speakers);
    // A tick so the status reports the monitor as open before the call.
    watchdogTick();
    ASSERT_TRUE (engine->getStatus().monitorOpen);
    EXPECT_TRUE (s.ensureMonitorDevice());
    EXPECT_EQ (engine->getMonitorDeviceName(), speakers);
}

TEST_F (AudioSetup, ConnectVirtualCable)
{
    addInput ("Mic");
    addOutput (speakers);
    auto& s = makeState();

    // Without any cable output the call returns an explanatory message and writes no setting.
    EXPECT_EQ (s.connectVirtualCable(),
               juce::String::fromUTF8 ("Kein virtuelles Kabel gefunden. Bitte zuerst ein Ausgabegerät „CABLE Input“ "
                                       "einrichten (z. B. einen PipeWire- oder PulseAudio-Null-Sink)."));
    EXPECT_TRUE (settings().getAllProperties().getAllKeys().isEmpty()) << "no setting changed";

    // Routing is switched off first, to show that connecting switches it back on.
    s.setCableRouting (false);
    // An output with a different cable-style name is accepted, so matching does not need one exact
    // name.
    addOutput ("CABLE-A Input (VB-Audio Cable A)");
    EXPECT_EQ (s.connectVirtualCable(), "");
    EXPECT_EQ (s.cableDeviceName(), "CABLE-A Input (VB-Audio Cable A)");
    EXPECT_TRUE (settings().getBoolValue ("cableRouting", false));
    EXPECT_TRUE (engine->isCableRouting());
    EXPECT_TRUE (playing ("CABLE-A Input (VB-Audio Cable A)"));

    // With an open error on the cable, connect returns the same text the engine holds as its cable
    // error.
    world->findDevice ("CABLE-A Input (VB-Audio Cable A)")->setOpenError ("besetzt");
    const auto error = s.connectVirtualCable();
    EXPECT_NE (error, "");
    EXPECT_EQ (error, engine->getStatus().cableError);
}

} // namespace
} // namespace tvp
