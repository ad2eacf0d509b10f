// The microphone a first start chooses: never a monitor, never the cable, on any type.
#include "app/MicrophoneChoice.h"

#include "AppStateFixture.h"

#include <gtest/gtest.h>

namespace
{

using tvp::chooseFirstMicrophone;

TEST (MicrophoneChoice, NeverAMonitorOrTheCableWhateverTheTypeLists)
{
    struct Case
    {
        const char* what;
        const char* type;
        juce::StringArray inputs, outputs;
        const char* expected;
    };
    const juce::StringArray pipewireSinks { "Built-in Audio Analog Stereo", "CABLE Input", "HDMI Audio" };
    const Case cases[] = {
        { "JACK under PipeWire: every sink is an input through its merged monitor", "JACK",
          { "Built-in Audio Analog Stereo", "CABLE Input", "HDMI Audio", "CABLE Output", "Webcam C270 Mono" },
          pipewireSinks, "Webcam C270 Mono" },
        { "JACK under PipeWire, monitors as clients of their own", "JACK",
          { "Monitor of Built-in Audio Analog Stereo", "Monitor of CABLE Input", "Webcam C270 Mono" },
          pipewireSinks, "Webcam C270 Mono" },
        { "JACK under PipeWire without a microphone: none rather than a monitor", "JACK",
          { "Built-in Audio Analog Stereo", "CABLE Input", "CABLE Output" }, pipewireSinks, "" },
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
    for (const auto& c : cases)
        EXPECT_EQ (chooseFirstMicrophone (c.type, c.inputs, c.outputs), juce::String (c.expected)) << c.what;
}

class MicrophoneChoiceAtFirstStart : public tvp::test::AppStateFixture
{
};

TEST_F (MicrophoneChoiceAtFirstStart, JackUnderPipeWireOpensTheMicrophoneNotASinksMonitor)
{
    // listed in PipeWire's order: the sinks (with their monitors) before the sources
    world->addDevice ({ .name = "Built-in Audio Analog Stereo", .numInputChannels = 2, .numOutputChannels = 2 });
    world->addDevice ({ .name = "CABLE Input", .numInputChannels = 2, .numOutputChannels = 2 });
    world->addDevice ({ .name = "Webcam C270 Mono", .numInputChannels = 1 });
    engine = std::make_unique<tvp::AudioEngine> ([w = world] (juce::AudioDeviceManager& m) { w->attachTo (m, "JACK"); });
    ASSERT_EQ (engine->getDeviceType(), "JACK");

    auto& s = makeState();
    s.restoreAudioSetup();
    EXPECT_EQ (s.inputDeviceName(), "Webcam C270 Mono");
    EXPECT_EQ (engine->getInputDeviceName(), "Webcam C270 Mono");
    EXPECT_EQ (s.cableDeviceName(), "CABLE Input");
}

} // namespace
