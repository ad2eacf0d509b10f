#pragma once

#include "engine/audio/AbPlayer.h"
#include "engine/audio/EngineStatus.h"
#include "engine/audio/PacedOutput.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/ReserveTimelineFile.h"
#include "engine/dsp/DriftFifo.h"
#include "engine/dsp/GarbageGuard.h"
#include "engine/dsp/ProcessingChain.h"
#include "engine/dsp/TripleBuffer.h"
#include "engine/params/ChainParams.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tvp
{

// The virtual-cable output ("CABLE Input" and its relatives), by containment ignoring case.
bool isVirtualCableName (const juce::String& deviceName);
// "… Monitor of …" (ALSA through the sound server) or "….monitor" (the server's own name).
bool isSinkMonitorName (const juce::String& deviceName);

// A loudspeaker output, on which monitoring would feed back into the microphone.
bool isLoudspeakerName (const juce::String& deviceName);

// The manager's device type of exactly this name (the manager scans its types first).
juce::AudioIODeviceType* findDeviceType (juce::AudioDeviceManager& manager, const juce::String& typeName);

// Adds the device types of a Linux desktop: the sound server's (PulseAudio or PipeWire),
// then JUCE's own (ALSA, JACK). What the engine's managers get when no hook is given.
void addDesktopDeviceTypes (juce::AudioDeviceManager& manager);

// The type the engine starts with: JACK where a JACK server offers devices, else the
// sound server where one offers devices, else ALSA, else the first type there is.
juce::String choosePreferredDeviceType (juce::AudioDeviceManager& manager);

// The headphone volume the engine plays at: 0 ... 1, anything not finite is silence.
float limitMonitorVolume (float linearGain) noexcept;

// Owns the three audio devices (microphone, virtual cable, monitor), each on its own
// device manager and clock, and everything their audio threads touch: the live chain,
// the FIFOs between the devices, the spectrum rings; and the recorder (raw capture and
// recording) and the A/B player, whose calls it passes on. Every public operation runs
// on the message thread unless it says otherwise.
class AudioEngine : public juce::Timer, public juce::ChangeListener
{
    AbPlayer abPlayer;   // first: abParams below refers into it

public:
    // Called once for each device manager before anything scans it (tests add their own
    // device types there); without one, each manager gets addDesktopDeviceTypes.
    using ManagerHook = std::function<void (juce::AudioDeviceManager&)>;

    explicit AudioEngine (const ManagerHook& prepareManager = {});
    ~AudioEngine() override;

    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

    class InputCallback final : public juce::AudioIODeviceCallback
    {
    public:
        explicit InputCallback (AudioEngine& e) : engine (e) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;

    private:
        AudioEngine& engine;
    };

    // Feeds a cable or monitor output; paces it where the device lets its server keep
    // the reserve (the sound server's device type).
    class OutputCallback final : public juce::AudioIODeviceCallback, public PacedSource
    {
    public:
        OutputCallback (AudioEngine& e, bool isMonitor) : engine (e), monitor (isMonitor) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        int framesReady (int queued, int blockFrames, int takeFrames) noexcept override;
        void ranDry (double stallSeconds) noexcept override;
        void requestedLate (double stallSeconds) noexcept override;
        void audioDeviceError (const juce::String& message) override;

    private:
        AudioEngine& engine;
        const bool monitor;
        PacedDevice* pacing = nullptr;
    };

    //==== devices ===========================================================================
    std::function<void()> changeCallback;   // after every open and every manager change
    juce::AudioDeviceManager inputManager, cableManager, monitorManager;

    // The callback objects the managers call (public so that tests can drive them directly).
    InputCallback inputCallback { *this };
    OutputCallback cableCallback { *this, false };
    OutputCallback monitorCallback { *this, true };

    juce::String openInput (const juce::String& name);
    juce::String openCableOutput (const juce::String& name);
    juce::String openMonitorOutput (const juce::String& name);
    void closeCableOutput();
    void setDeviceType (const juce::String& typeName);
    void setSampleRateAndBufferSize (double rate, int newBufferSize);

    juce::StringArray getDeviceTypeNames();
    juce::StringArray getInputDeviceNames();
    juce::StringArray getOutputDeviceNames();
    juce::String findCableOutputName();
    // The outputs whose sound reaches the open microphone (a sink whose monitor it is),
    // as of the last getOutputDeviceNames; empty where the device type cannot tell.
    juce::StringArray getOutputsFeedingInput();
    // Where A/B playback goes when no monitor output was chosen: the device type's
    // default output, unless that is the virtual cable, the cable output in use or an
    // output that feeds the microphone; then none (empty).
    juce::String choosePlaybackOutput();
    // Under JACK: the clients that capture from outside (see jackCaptureClients); empty
    // on the other types, whose lists name sources and sinks apart.
    juce::StringArray getCaptureClientNames();
    // What getCaptureClientNames asks under JACK (tests put their own answer here).
    std::function<juce::StringArray()> captureClientProbe;

    const juce::String& getDeviceType() const noexcept        { return deviceType; }
    const juce::String& getInputDeviceName() const noexcept   { return inputDeviceName; }
    const juce::String& getCableDeviceName() const noexcept   { return cableDeviceName; }
    const juce::String& getMonitorDeviceName() const noexcept { return monitorDeviceName; }
    double getSampleRate() const noexcept                     { return sampleRate; }
    int getBufferSize() const noexcept                        { return bufferSize; }
    // Rate of the running input; 0 before the first start.
    double getInputSampleRate() const noexcept                { return inputSampleRate.load(); }
    const juce::String& getInputOpenError() const noexcept    { return inputOpenError; }
    const juce::String& getCableOpenError() const noexcept    { return status.cableError; }

    void setCableRouting (bool on) noexcept                   { cableRouting = on; }
    bool isCableRouting() const noexcept                      { return cableRouting.load(); }
    void setMonitoring (bool on) noexcept                     { monitoring = on; }
    bool isMonitoring() const noexcept                        { return monitoring.load(); }
    void setMonitorProcessed (bool on) noexcept               { monitorProcessed = on; }
    bool isMonitorProcessed() const noexcept                  { return monitorProcessed.load(); }
    void setMonitorVolume (float linearGain) noexcept         { monitorVolume = limitMonitorVolume (linearGain); }
    float getMonitorVolume() const noexcept                   { return monitorVolume.load(); }

    //==== status and watchdog ===============================================================
    // The clock (seconds) that both sides of the FIFOs and the cable watchdog read; tests
    // put simulated time here. Set before any device opens.
    using Clock = std::function<double()>;
    void setClock (Clock newClock)                            { clock = std::move (newClock); }

    // A cable output that has not called back for longer than this is reopened.
    static constexpr double cableStallSeconds = 0.1;
    // The first seconds of the voice on a paced cable are its start (the devices opening,
    // the first blocks, and at the program's start its window and pages being built): what
    // stalls then is covered, and not learnt as what this machine does.
    static constexpr double cableStartSeconds = 10.0;

    EngineStatus getStatus();
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    bool closeIfDeviceChanged (juce::AudioDeviceManager& manager, const juce::String& wanted);

    //==== live chain ========================================================================
    // AppState publishes every parameter change here, live first, then A/B.
    TripleBuffer<ChainParams> liveParams;
    TripleBuffer<ChainParams>& abParams { abPlayer.params };

    // Publishes a noise profile (at most kMaxNoiseBins bins) to the live and the A/B chain.
    void setNoiseProfile (const std::vector<float>& bins);

    // The live chain's meters; the input thread writes them once per block.
    ChainMeters& meters() noexcept { return liveChain.meters; }

    // The newest 4,096 samples of the unprocessed or processed voice, oldest first.
    void copyScope (float* destination, bool processed) const noexcept;
    static constexpr int scopeCopyLength = 4096;

    //==== raw capture and recording (the recorder's) =======================================
    void startCapture (double seconds)                        { recorder.startCapture (seconds, inputRateOrDefault()); }
    float getCaptureProgress() const                          { return recorder.getCaptureProgress(); }
    bool isCaptureArmed() const noexcept                      { return recorder.isCaptureArmed(); }
    bool isCapturing() const noexcept                         { return recorder.isCaptureArmed(); }
    std::vector<float> takeCapture()                          { return recorder.takeCapture(); }

    juce::String startRecording (const juce::File& folder)
    {
        return recorder.startRecording (folder, status.inputOpen, inputSampleRate.load());
    }
    void stopRecording()                                      { recorder.stopRecording(); }
    void setRecordingPaused (bool paused) noexcept            { recorder.setPaused (paused); }
    bool isRecording() const noexcept                         { return recorder.isRecording(); }
    bool isRecordingPaused() const noexcept                   { return recorder.isPaused(); }
    double getRecordedSeconds() const noexcept                { return recorder.getRecordedSeconds (inputRateOrDefault()); }
    // Samples of the current (or last) recording that were lost because the writers
    // could not take them; both files miss the same spans.
    std::int64_t getRecordingDroppedSamples() const noexcept  { return recorder.getDroppedSamples(); }
    // Samples handed over but not yet passed to the file writers.
    int getRecordingBacklog() const noexcept                  { return recorder.getBacklog(); }
    // Why the watchdog ended the last recording by itself; empty while none was ended.
    const juce::String& getRecordingError() const noexcept    { return recorder.getError(); }
    const juce::File& getOriginalFile() const noexcept        { return recorder.getOriginalFile(); }
    const juce::File& getProcessedFile() const noexcept       { return recorder.getProcessedFile(); }

    //==== A/B playback (the A/B player's) ===================================================
    void loadAbTest (std::vector<float> original, std::vector<float> processed, double rate)
    {
        abPlayer.load (std::move (original), std::move (processed), rate);
    }
    // Opens a monitor output first when none plays: the chosen one, else
    // choosePlaybackOutput().
    void startAbPlayback (bool loop);
    void stopAbPlayback() noexcept                            { abPlayer.stop(); }
    void setAbMode (int mode) noexcept                        { abPlayer.setMode (mode); }
    int getAbMode() const noexcept                            { return abPlayer.getMode(); }
    void setAbGains (float gainA, float gainB) noexcept       { abPlayer.setGains (gainA, gainB); }
    float getAbGainA() const noexcept                         { return abPlayer.getGainA(); }
    float getAbGainB() const noexcept                         { return abPlayer.getGainB(); }
    void setAbPlaybackPosition (double fraction) noexcept     { abPlayer.setPosition (fraction); }
    double getAbPlaybackPosition() const noexcept             { return abPlayer.getPosition(); }
    bool isAbPlaying() const noexcept                         { return abPlayer.isPlaying(); }

    static constexpr int blockCapacity = 16384;
    static constexpr int scopeRingSize = 8192;
    static constexpr int recorderFifoSamples = Recorder::recorderFifoSamples;

private:
    enum class Role { input, output };

    // audio threads and device notifications (through the callback objects)
    void processInput (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int n) noexcept;
    void renderCable (float* const* outputs, int numOutputs, int n) noexcept;
    int outputFramesReady (bool monitor, int queued, int blockFrames, int takeFrames) noexcept;
    void renderMonitor (float* const* outputs, int numOutputs, int n) noexcept;
    void inputAboutToStart (juce::AudioIODevice& device);
    void outputAboutToStart (juce::AudioIODevice& device, bool monitor);
    void outputStopped (bool monitor) noexcept;
    void inputStopped() noexcept;
    void inputError (const juce::String& message) noexcept;

    juce::String openDevice (juce::AudioDeviceManager& manager, const juce::String& name, Role role,
                             juce::AudioIODeviceCallback& callback);
    juce::String tryOpenDevice (juce::AudioDeviceManager& manager, const juce::String& name, Role role,
                                const juce::String& typeName);
    void reopenAllRoles();
    // the wanted type's input or output names on that manager, freshly scanned
    juce::StringArray scanDeviceNames (juce::AudioDeviceManager& manager, bool inputs);
    juce::StringArray outputsFeedingInput (juce::AudioDeviceManager& manager);
    void refreshOutputDeviceList();
    // A device error that arrived on a device thread waits here for the watchdog, which
    // logs it on the message thread. Only the first until then is kept.
    class PendingError
    {
    public:
        void post (const juce::String& message) noexcept;
        // The waiting text, or empty; the slot is free again afterwards.
        juce::String take();

    private:
        std::atomic<int> state { 0 };   // 0 free, 1 being written, 2 ready
        std::array<char, 512> text {};
    };
    void cableError (const juce::String& message) noexcept;
    void logPendingErrors();
    // Logs the error of an open the watchdog made once for each absence of the device.
    static void logReopenError (const char* what, const juce::String& error, juce::String& logged);
    void logFifoTrouble (const DriftFifo& fifo, const char* what, int& loggedUnderruns, int& loggedOverflows,
                         int& ticksSinceLog);
    double now() const noexcept                               { return clock ? clock() : hiResSeconds(); }
    void playAb (float* const* outputs, int numOutputs, int n) noexcept;
    // the running input's rate, 48 kHz before the first start
    double inputRateOrDefault() const noexcept
    {
        return inputSampleRate.load() > 0.0 ? inputSampleRate.load() : 48000.0;
    }
    void monoInput (const float* first, const float* second, int choice, int offset, int m) noexcept;

    juce::String deviceType;
    juce::String inputDeviceName, cableDeviceName, monitorDeviceName;
    double sampleRate = 48000.0;
    int bufferSize = 256;

    EngineStatus status;                              // message thread only
    std::atomic<double> inputSampleRate { 0.0 };      // the status's rate, written at input start
    juce::String inputOpenError;
    juce::StringArray outputDeviceNames;              // refreshed by the watchdog while the cable is missing
    bool reconnectLogged = false;                     // "wieder verfügbar" said for this absence

    std::atomic<bool> inputRunning { false }, inputErrorFlag { false };
    // The running input has handed over its first block. A device may start long before
    // that (a sound server's idle source wakes up only seconds later): until then a paced
    // output is kept at its reserve with silence, as while nothing flows.
    std::atomic<bool> inputDelivered { false };
    std::atomic<bool> cableDeviceOk { false }, monitorDeviceOk { false };
    std::atomic<bool> monitorIsCable { false };
    std::atomic<std::uint64_t> inputCallbackCount { 0 };
    std::uint64_t lastSeenCallbackCount = 0;
    int stallTicks = 0;
    std::uint64_t inputRescanTicks = 0, cableRetryTicks = 0;

    PendingError pendingInputError, pendingCableError;
    bool cableReconnectLogged = false;                // "wieder verfügbar" said for this absence
    juce::String loggedInputOpenError, loggedCableOpenError;   // said for this absence

    ProcessingChain liveChain;
    std::atomic<int> chainLatencySamples { 0 };       // the live chain's, for the status
    TripleBuffer<NoiseProfileSlot> liveNoiseProfile;
    std::vector<float> processedBuffer, inputBuffer;
    GarbageGuard inputGuard; // input thread only
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<int> zeroRunSamples { 0 };

    DriftFifo cableFifo, monitorFifo;
    ReserveTimelineFile cableTimeline;   // what the paced cable meets, when asked for
    std::atomic<bool> cableRouting { true }, monitoring { false }, monitorProcessed { true };
    std::atomic<float> monitorVolume { 0.8f };
    std::vector<float> cableBuffer, monitorBuffer;
    std::atomic<double> cableOutputRate { 48000.0 }, monitorOutputRate { 48000.0 };
    Clock clock;
    std::atomic<double> lastCableCallback { 0.0 };    // clock time of the cable's last block, 0: none yet
    std::atomic<double> lastInputCallback { 0.0 };    // clock time of the microphone's last block
    std::atomic<double> inputResumedAt { 0.0 };       // ... and of its first after a pause
    double cableReserveToKeep = 0.0;                   // while the watchdog reopens a stalled cable
    std::atomic<bool> cablePaced { false };            // the cable's server holds its reserve
    std::atomic<bool> monitorPaced { false };          // ... and the monitor's
    int loggedCableUnderruns = 0, loggedCableOverflows = 0;
    int loggedMonitorUnderruns = 0, loggedMonitorOverflows = 0;
    // Trouble that repeats is logged at most once in this many watchdog ticks.
    static constexpr int troubleLogTicks = 10;
    int ticksSinceStallLog = troubleLogTicks;
    int ticksSinceCableFifoLog = troubleLogTicks, ticksSinceMonitorFifoLog = troubleLogTicks;

    std::array<std::array<std::atomic<float>, scopeRingSize>, 2> scopeRings {};
    std::atomic<int> scopeWriteIndex { 0 };

    Recorder recorder;

    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
};

} // namespace tvp
