#pragma once

#include "engine/audio/OutputsFeedingInput.h"
#include "engine/audio/PulseConnection.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace tvp
{

// The desktop's sound server as a device type: PulseAudio, and PipeWire through
// pipewire-pulse. Sources and sinks appear by their descriptions ("CABLE Input");
// a sink's monitor is never offered as an input, a proper source made from one
// (such as "CABLE Output") is. Each device is one low-latency stream whose
// callbacks run on the connection's thread.
class PulseAudioDeviceType final : public juce::AudioIODeviceType,
                                   public OutputsFeedingInput,
                                   private juce::AsyncUpdater
{
public:
    static constexpr const char* typeName = "PulseAudio";

    PulseAudioDeviceType();
    ~PulseAudioDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
    juce::StringArray outputsFeeding (const juce::String& inputName) const override;

    // The inputs and outputs a device list shows: monitors left out, descriptions
    // made unique by a number. Pure, for tests.
    struct Listed
    {
        juce::String displayName;
        ServerDevice device;
    };
    static std::vector<Listed> listForUsers (const std::vector<ServerDevice>& devices, bool inputs);

private:
    void handleAsyncUpdate() override;
    bool ensureConnected();
    bool rescan();   // false when the server could not be asked

    std::shared_ptr<PulseConnection> connection;
    // A connection the server has not answered yet: looked at again at each scan, waited
    // for no more while the server is known not to answer.
    std::shared_ptr<PulseConnection> pending;
    bool serverSilent = false;
    std::vector<Listed> inputs, outputs;
    std::vector<ServerDevice> allDevices;   // monitors too: how devices feed each other
    std::vector<ServerStream> moduleStreams;
    std::string defaultSource, defaultSink;
};

} // namespace tvp
