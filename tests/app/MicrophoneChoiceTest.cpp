// The microphone a first start chooses: never a monitor, never the cable, on any type.
#include "app/MicrophoneChoice.h"

#include "AppStateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using tvp::chooseFirstMicrophone;

// Each case gives a device type, the inputs and outputs that type lists and, for some JACK cases,
// the names reported as capture clients. chooseFirstMicrophone must return the expected name, or
// an empty name where the case expects none. In the three PipeWire cases without capture clients,
// each sink also appears as an input, and the result is the webcam or nothing, never a sink or the
// cable.
TEST (MicrophoneChoice, NeverAMonitorOrTheCableWhateverTheTypeLists)
{
    // what labels the case in the failure output only; captureClients is left empty by every case
    // that does not name it.
    struct Case
    {
        const char* what;
        const char* type;
        juce::StringArray inputs, outputs;
        const char* expected;
        juce::StringArray captureClients {};
    };
    // The sink names shared by the first three cases, in the order their outputs are listed.
    const juce::StringArray pipewireSinks { "Built-in Audio Analog Stereo", "CABLE Input", "HDMI Audio" };
    // In the two cases with capture clients, every input is also an output, so only the client
    // list separates sources from sinks. "CABLE Output" is a capture client but is still passed
    // over as the cable, which leaves "Test Mic" in whichever order the inputs and clients come.
    const Case cases[] = {
        { "JACK under PipeWire: every sink is an input through its merged monitor", "JACK",
          { "Built-in Audio Analog Stereo", "CABLE Input", "HDMI Audio", "CABLE Output", "Webcam C270 Mono" },
          pipewireSinks, "Webcam C270 Mono" },
        { "JACK under PipeWire, monitors as clients of their own", "JACK",
          { "Monitor of Built-in Audio Analog Stereo", "Monitor of CABLE Input", "Webcam C270 Mono" },
          pipewireSinks, "Webcam C270 Mono" },
        { "JACK under PipeWire without a microphone: none rather than a monitor", "JACK",
          { "Built-in Audio Analog Stereo", "CABLE Input", "CABLE Output" }, pipewireSinks, "" },
        // a remapped source has input ports of its own (its capture stream), so every
        // name is an output too; its physical capture ports tell it from a sink
        { "JACK under PipeWire, a source that is an output too", "JACK",
          { "Test Mic", "CABLE Output", "CABLE Input", "Mic Feed" },
          { "CABLE Input", "CABLE Output", "Mic Feed", "Test Mic" }, "Test Mic", { "Test Mic", "CABLE Output" } },
        { "JACK under PipeWire, the sinks first", "JACK", { "CABLE Input", "Mic Feed", "CABLE Output", "Test Mic" },
          { "CABLE Input", "CABLE Output", "Mic Feed", "Test Mic" }, "Test Mic", { "CABLE Output", "Test Mic" } },
        { "a real JACK server: the hardware is duplex", "JACK", { "system" }, { "system" }, "system" },
        { "a real JACK server with a program that has ports both ways", "JACK",
          { "PulseAudio JACK Sink", "system" }, { "PulseAudio JACK Sink", "system" }, "system" },
        { "the sound server's type", "PulseAudio", { "CABLE Output", "Built-in Audio Analog Stereo" },
          { "Built-in Audio Analog Stereo", "CABLE Input" }, "Built-in Audio Analog Stereo" },
        { "ALSA over the sound server's plugin", "ALSA", { "CABLE Output", "Monitor of CABLE Input", "Test Mic" },
          { "CABLE Input" }, "Test Mic" },
        { "ALSA with the server's source names", "ALSA", { "cable_input.monitor", "default" }, { "default" },
          "default" },
        { "ALSA on bare hardware: duplex cards are microphones", "ALSA", { "HDA Intel PCH, ALC3246 Analog" },
          { "HDA Intel PCH, ALC3246 Analog" }, "HDA Intel PCH, ALC3246 Analog" },
        { "the cable's names as VB-Audio gives them", "PulseAudio",
          { "CABLE Output (VB-Audio Virtual Cable)", "VB-Audio Point", "Mikrofon (USB)" }, {}, "Mikrofon (USB)" },
        { "only the cable", "PulseAudio", { "CABLE Output" }, { "CABLE Input" }, "" },
        { "nothing at all", "ALSA", {}, {}, "" },
    };
    // name is empty when no input qualifies; it is compared as a juce::String so that "" and an
    // empty choice match.
    for (const auto& c : cases)
        EXPECT_EQ (chooseFirstMicrophone (c.type, c.inputs, c.outputs, c.captureClients).name, juce::String (c.expected))
            << c.what;
}

// Why none was taken names the type, each input and the reason it was passed over; a
// stored microphone that is missing or does not open says so instead.
TEST (MicrophoneChoice, SaysWhyNoMicrophonePlays)
{
    // Three inputs, each passed over for a different reason: "Built-in Audio" is also an output,
    // the second is a monitor by its name, the third is the cable.
    const juce::StringArray inputs { "Built-in Audio", "Monitor of Speakers", "CABLE Output" };
    // Called without capture clients, so nothing marks "Built-in Audio" as taking sound from
    // outside.
    const auto choice = chooseFirstMicrophone ("JACK", inputs, { "Built-in Audio" });
    EXPECT_EQ (choice.name, juce::String());
    // The arguments are the type, the stored microphone, its open error, the listed inputs and the
    // choice. With no stored name and an empty choice, the message counts the inputs and gives
    // each quoted name with its reason in parentheses, in list order.
    EXPECT_EQ (tvp::explainNoMicrophone ("JACK", {}, {}, inputs, choice),
               juce::String::fromUTF8 ("JACK: kein Mikrofon unter 3 Eingängen – „Built-in Audio“ (Ausgang oder Programm, "
                                       "nimmt nichts von außen auf), „Monitor of Speakers“ (Monitor eines Ausgangs), "
                                       "„CABLE Output“ (virtuelles Kabel)."));
    // No inputs at all gives a one-sentence message that names only the type.
    EXPECT_EQ (tvp::explainNoMicrophone ("ALSA", {}, {}, {}, {}), juce::String::fromUTF8 ("ALSA listet keine Eingänge."));
    // A stored microphone that is not among the inputs: the message names it and lists what the
    // type does offer.
    EXPECT_EQ (tvp::explainNoMicrophone ("PulseAudio", "USB Mic", {}, { "Test Mic" }, {}),
               juce::String::fromUTF8 ("„USB Mic“ fehlt – PulseAudio listet nur Test Mic."));
    // A stored microphone that is listed but failed to open: the message carries the open error
    // text after the name and the type.
    EXPECT_EQ (tvp::explainNoMicrophone ("PulseAudio", "Test Mic", juce::String::fromUTF8 ("Gerät belegt"), { "Test Mic" }, {}),
               juce::String::fromUTF8 ("„Test Mic“ (PulseAudio) lässt sich nicht öffnen: Gerät belegt"));
    // Stored, listed and opened without error: there is nothing to explain, so the result is
    // empty.
    EXPECT_EQ (tvp::explainNoMicrophone ("PulseAudio", "Test Mic", {}, { "Test Mic" }, {}), juce::String());
    // No stored microphone, but the choice found one: again an empty explanation.
    EXPECT_EQ (tvp::explainNoMicrophone ("PulseAudio", {}, {}, { "Test Mic" },
                                         chooseFirstMicrophone ("PulseAudio", { "Test Mic" }, {})),
               juce::String());
}

// The fixture provides the world of simulated devices, the engine slot and makeState used by the
// tests below.
class MicrophoneChoiceAtFirstStart : public tvp::test::AppStateFixture
{
};

// The webcam is added last, after two duplex sinks, so a choice that simply took the first listed
// input would open a sink's monitor.
TEST_F (MicrophoneChoiceAtFirstStart, JackUnderPipeWireOpensTheMicrophoneNotASinksMonitor)
{
    // listed in PipeWire's order: the sinks (with their monitors) before the sources
    world->addDevice ({ .name = "Built-in Audio Analog Stereo", .numInputChannels = 2, .numOutputChannels = 2 });
    // Listed with inputs and outputs like the built-in sink; it must not be chosen as the
    // microphone, but it must still be found as the cable.
    world->addDevice ({ .name = "CABLE Input", .numInputChannels = 2, .numOutputChannels = 2 });
    // Input channels only: the one device here that is no output.
    world->addDevice ({ .name = "Webcam C270 Mono", .numInputChannels = 1 });
    // The engine's device manager is attached to the simulated world under the type "JACK"; the
    // lambda keeps its own copy of world.
    engine = std::make_unique<tvp::AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m, "JACK"); });
    ASSERT_EQ (engine->getDeviceType(), "JACK");

    // restoreAudioSetup with no stored setup runs the first-start choice; both the state and the
    // engine must report the webcam.
    auto& s = makeState();
    s.restoreAudioSetup();
    EXPECT_EQ (s.inputDeviceName(), "Webcam C270 Mono");
    EXPECT_EQ (engine->getInputDeviceName(), "Webcam C270 Mono");
    // The cable is still recognised by its name for routing, though it is never taken as a
    // microphone.
    EXPECT_EQ (s.cableDeviceName(), "CABLE Input");
}

// Routing on and nothing to open: the reason is logged once and shown where the dashboard
// says "Kein Mikrofon aktiv".
TEST_F (MicrophoneChoiceAtFirstStart, NoMicrophoneIsExplainedAndLoggedOnce)
{
    // One duplex device: its only input is also an output.
    world->addDevice ({ .name = "Built-in Audio", .numInputChannels = 2, .numOutputChannels = 2 });
    engine = std::make_unique<tvp::AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m, "JACK"); });
    // The probe reports no capture clients, so the device counts as an output or a program and is
    // passed over.
    engine->captureClientProbe = [] { return juce::StringArray(); };
    // The logger installs itself on construction and removes itself on destruction, so every
    // message logged during the test lands in lines and none goes to a destroyed logger.
    struct Lines final : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    } logged;
    auto& s = makeState();
    s.restoreAudioSetup();
    EXPECT_EQ (engine->getInputDeviceName(), juce::String());
    // The same wording as the direct call above, but in the singular form for a single input.
    const auto reason = juce::String::fromUTF8 ("JACK: kein Mikrofon unter 1 Eingang – „Built-in Audio“ (Ausgang oder "
                                                "Programm, nimmt nichts von außen auf).");
    // The state holds the reason that the dashboard shows next to "Kein Mikrofon aktiv".
    EXPECT_EQ (s.noMicrophoneReason(), reason);
    // Two timer ticks with the same reason must log the line once, not once per tick.
    s.timerCallback();
    s.timerCallback();
    // Counts whole lines equal to the prefix plus the reason; the joined log is printed when the
    // count is wrong.
    EXPECT_EQ (std::count (logged.lines.begin(), logged.lines.end(), juce::String::fromUTF8 ("Kein Mikrofon aktiv: ") + reason), 1)
        << logged.lines.joinIntoString ("\n");
}

// Under PipeWire's JACK the microphone is the client that captures from outside.
TEST_F (MicrophoneChoiceAtFirstStart, JackCaptureClientIsTheMicrophone)
{
    // A duplex sink listed first, so choosing by order alone would pick the cable.
    world->addDevice ({ .name = "CABLE Input", .numInputChannels = 2, .numOutputChannels = 2 });
    world->addDevice ({ .name = "Test Mic", .numInputChannels = 2, .numOutputChannels = 1 });
    engine = std::make_unique<tvp::AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m, "JACK"); });
    // The probe names "Test Mic" as a capture client, which makes it the microphone even though it
    // also has an output channel.
    engine->captureClientProbe = [] { return juce::StringArray { "Test Mic" }; };
    auto& s = makeState();
    s.restoreAudioSetup();
    EXPECT_EQ (engine->getInputDeviceName(), "Test Mic");
    // With a microphone open, no reason is shown.
    EXPECT_EQ (s.noMicrophoneReason(), juce::String());
}

} // namespace
