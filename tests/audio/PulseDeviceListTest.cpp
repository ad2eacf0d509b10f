// What the sound server's device type offers users, from the server's raw lists.
#include "engine/audio/PulseAudioDeviceType.h"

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

} // namespace
