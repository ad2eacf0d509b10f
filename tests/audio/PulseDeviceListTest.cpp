// What the sound server's device type offers users, from the server's raw lists.
#include "engine/audio/PulseAudioDeviceType.h"

#include "engine/audio/FeedingSinks.h"

#include "EngineFixture.h"

using namespace tvp;

namespace
{

juce::StringArray shown (const std::vector<ServerDevice>& devices, bool inputs)
{
    juce::StringArray names;
    for (const auto& l : PulseAudioDeviceType::listForUsers (devices, inputs))
        names.add (l.displayName);
    return names;
}

TEST (PulseDeviceList, MonitorsAreNeverInputsAndDescriptionsAreTheNames)
{
    // A desktop with a sound card, the cable and a remapped cable output (PipeWire and
    // PulseAudio both list a monitor source for every sink).
    const std::vector<ServerDevice> devices {
        { "alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo", 2, 48000, true, false },
        { "alsa_output.pci.analog-stereo.monitor", "Monitor of Built-in Audio Analog Stereo", 2, 48000, true, true },
        { "cable_input.monitor", "Monitor of CABLE Input", 2, 48000, true, true },
        { "cable_output", "CABLE Output", 2, 48000, true, false },
        { "usb_mic", "", 1, 44100, true, false },
        { "alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo", 2, 48000, false, false },
        { "cable_input", "CABLE Input", 2, 48000, false, false },
    };
    EXPECT_EQ (shown (devices, true),
               (juce::StringArray { "Built-in Audio Analog Stereo", "CABLE Output", "usb_mic" }));
    EXPECT_EQ (shown (devices, false), (juce::StringArray { "Built-in Audio Analog Stereo", "CABLE Input" }));

    const auto inputs = PulseAudioDeviceType::listForUsers (devices, true);
    ASSERT_EQ (inputs.size(), 3u);
    EXPECT_EQ (inputs[1].device.name, "cable_output");  // opened by the server's own name
}

TEST (PulseDeviceList, EqualDescriptionsGetANumberSoEveryNameOpensOneDevice)
{
    const std::vector<ServerDevice> devices {
        { "usb_a", "USB Headset", 1, 48000, true, false },
        { "usb_b", "USB Headset", 1, 48000, true, false },
        { "usb_c", "USB Headset", 1, 48000, true, false },
        { "umlaut", "Mikrofon (Gerät) – vorn", 1, 48000, true, false },
    };
    EXPECT_EQ (shown (devices, true),
               (juce::StringArray { "USB Headset", "USB Headset (2)", "USB Headset (3)",
                                    juce::String::fromUTF8 ("Mikrofon (Gerät) – vorn") }));
    EXPECT_TRUE (shown (devices, false).isEmpty());
}

// Which sinks play into a microphone: the graph of a desktop with a sound card, the
// cable, a test sink remapped into a microphone, a loopback from a music sink into that
// test sink, a remap sink onto it, and a chain of two remapped sources.
TEST (PulseDeviceList, SinksFeedingASourceFollowMonitorsRemapsAndLoopbacks)
{
    constexpr auto none = ServerDevice::noIndex;
    const std::vector<ServerDevice> devices {
        { "alsa_input.pci", "Built-in Mic", 2, 48000, true, false, "", 0, none },
        { "alsa_output.pci.monitor", "Monitor of Speakers", 2, 48000, true, true, "alsa_output.pci", 1, none },
        { "cable_input.monitor", "Monitor of CABLE Input", 2, 48000, true, true, "cable_input", 2, 10 },
        { "cable_output", "CABLE Output", 2, 48000, true, false, "cable_input.monitor", 3, 11 },
        { "mic_feed.monitor", "Monitor of Mic Feed", 1, 48000, true, true, "mic_feed", 4, 12 },
        { "test_mic", "Test Mic", 1, 48000, true, false, "mic_feed.monitor", 5, 13 },
        { "music.monitor", "Monitor of Music", 2, 48000, true, true, "music", 6, 14 },
        { "second_remap", "Second Remap", 1, 48000, true, false, "test_mic", 7, 16 },
        { "alsa_output.pci", "Speakers", 2, 48000, false, false, "", 0, none },
        { "cable_input", "CABLE Input", 2, 48000, false, false, "", 1, 10 },
        { "mic_feed", "Mic Feed", 1, 48000, false, false, "", 2, 12 },
        { "music", "Music", 2, 48000, false, false, "", 3, 14 },
        { "voice_remap", "Voice Remap", 1, 48000, false, false, "mic_feed", 4, 17 },
    };
    // module 15 is a loopback from "music.monitor" (source 6) into "mic_feed" (sink 2);
    // the remapped source "test_mic" (module 13) reads "mic_feed.monitor" (source 4)
    const std::vector<ServerStream> streams {
        { 6, true, 15 }, { 2, false, 15 }, { 4, true, 13 }, { 0, false, none },
    };
    struct Case { const char* source; std::vector<std::string> sinks; };
    const Case cases[] {
        { "test_mic", { "mic_feed", "music", "voice_remap" } },
        { "second_remap", { "mic_feed", "music", "voice_remap" } },
        { "cable_output", { "cable_input" } },
        { "mic_feed.monitor", { "mic_feed", "music", "voice_remap" } },
        { "alsa_input.pci", {} },
        { "no_such_source", {} },
        { "mic_feed", {} },   // a sink's name is no source
    };
    for (const auto& c : cases)
        EXPECT_EQ (sinksFeeding (devices, streams, c.source), c.sinks) << c.source;

    // without the loopback, the music sink no longer reaches the microphone
    EXPECT_EQ (sinksFeeding (devices, { { 4, true, 13 } }, "test_mic"),
               (std::vector<std::string> { "mic_feed", "voice_remap" }));
}

} // namespace
