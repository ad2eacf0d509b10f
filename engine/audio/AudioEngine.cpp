/*
 * Drives three device managers on one chosen device type: one for the microphone input, one for
 * the virtual-cable output and one for the monitor output. The input callback turns each block
 * into mono, checks it, records it, runs it through the live chain, fills the scope rings and
 * pushes the result into the cable and monitor drift FIFOs. The output callbacks pull from those
 * FIFOs; the monitor plays the A/B player instead while it runs. Device threads pass only atomics
 * and posted errors back. A one-second timer reads them to fill the status, write the log, and
 * reopen an input or cable that stalled or came back.
 */
#include "engine/audio/AudioEngine.h"

#include "engine/audio/JackCaptureClients.h"
#include "engine/audio/OutputsFeedingInput.h"
#include "engine/audio/PulseAudioDeviceType.h"
#include "engine/params/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tvp
{
namespace
{
// The low-latency device type, the desktop's sound server, and the plain fallback.
const char* const lowLatencyTypeName = "JACK";
const char* const soundServerTypeName = PulseAudioDeviceType::typeName;
const char* const fallbackTypeName = "ALSA";

// The texts are UTF-8; a plain char pointer would be read as ASCII.
juce::String text (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

const char* const notOpenedText = "Gerät konnte nicht geöffnet werden.";
const char* const stallLogText = "Eingang reagiert nicht – Gerät wird neu geöffnet.";
const char* const reconnectLogText = "Mikrofon wieder verfügbar – verbinde neu: ";
const char* const cableStallLogText = "Virtuelles Kabel reagiert nicht – Gerät wird neu geöffnet.";
const char* const inputErrorLogText = "Eingangsfehler: ";
const char* const cableErrorLogText = "Fehler am virtuellen Kabel: ";
const char* const cableReconnectLogText = "Virtuelles Kabel wieder verfügbar – verbinde neu: ";

void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

void clearChannels (float* const* outputs, int numOutputs, int n) noexcept
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill_n (outputs[c], n, 0.0f);
}

// The same mono signal goes to every output channel that is not null.
void copyToChannels (const float* source, float* const* outputs, int numOutputs, int n) noexcept
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::copy_n (source, n, outputs[c]);
}

// The device plays and is the one the role wants.
bool isWantedDevicePlaying (juce::AudioIODevice* device, const juce::String& wanted)
{
    // The name must match exactly, so a manager that ended up on some other device counts as not
    // playing for the role.
    return device != nullptr && device->isPlaying() && device->getName() == wanted;
}

double reserveSamples (double milliseconds, double rate) noexcept
{
    // Milliseconds to samples at the producer's rate, never below 64. For example, 2 ms at 48000
    // Hz is 96 samples, while 1 ms at 44100 Hz would be 44.1 and becomes 64.
    return std::max (milliseconds * rate * 0.001, 64.0);
}

// Where the FIFOs' reserves start; each then follows the jitter its pair of devices has.
// The cable starts at the scheduling jitter sound servers show; the monitor, where a
// short delay matters more than a rare click, starts small.
constexpr double cableStartReserveMs = 20.0;
constexpr double monitorStartReserveMs = 2.0;
} // namespace

//==============================================================================
float deviceLatencyMs (int latencySamples, int bufferSize, double rate) noexcept
{
    // The reported latency plus one buffer, in ms: 128 samples plus a 256 buffer at 48000 Hz give
    // 8 ms. Without a rate the result is 0.
    return rate > 0.0 ? (float) ((latencySamples + bufferSize) * 1000.0 / rate) : 0.0f;
}

float fifoReserveMs (float displayFill, double producerRate) noexcept
{
    // A fill counted in producer samples, as ms: 960 samples at 48000 Hz give 20 ms.
    return (float) (displayFill * 1000.0 / std::max (producerRate, 1.0));
}

bool isSilentInput (bool inputOpen, double rate, int zeroRunSamples) noexcept
{
    // More than ten seconds of exact zeros from an open input, which at 48000 Hz is over 480000
    // samples.
    return inputOpen && rate > 0.0 && zeroRunSamples > (int) (rate * 10.0);
}

float limitMonitorVolume (float linearGain) noexcept
{
    // As for the A/B gains, a value that is not finite becomes 0. The range ends at unity gain.
    return std::isfinite (linearGain) ? std::clamp (linearGain, 0.0f, 1.0f) : 0.0f;
}

int extendZeroRun (int run, int zeros) noexcept
{
    // Saturates at maxZeroRunSamples. Comparing run with max minus zeros means the sum is formed
    // only when it stays below the cap, so it cannot overflow.
    return run >= maxZeroRunSamples - zeros ? maxZeroRunSamples : run + zeros;
}

bool isVirtualCableName (const juce::String& name)
{
    // Case-blind substring match, so any name that merely contains one of these counts as a cable.
    for (const char* cable : { "CABLE Input", "CABLE-A Input", "CABLE-B Input", "VB-Audio Virtual Cable" })
        if (name.containsIgnoreCase (cable))
            return true;
    return false;
}

bool isLoudspeakerName (const juce::String& name)
{
    // A speaker marker in either language counts only without a headphone marker, so a name that
    // mentions both is not a loudspeaker.
    const bool speaker = name.containsIgnoreCase ("Lautsprecher") || name.containsIgnoreCase ("Speaker");
    const bool headphone = name.containsIgnoreCase ("Headphone") || name.containsIgnoreCase ("Kopfh");
    return speaker && ! headphone;
}

juce::AudioIODeviceType* findDeviceType (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}

void addDesktopDeviceTypes (juce::AudioDeviceManager& manager)
{
    // The sound-server type is added first, then the platform's default types; the manager takes
    // ownership of each one.
    manager.addAudioDeviceType (std::make_unique<PulseAudioDeviceType>());
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    for (auto* type : types)
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    // The array is emptied without deleting anything, because the manager now owns the types.
    types.clear (false);
}

juce::String choosePreferredDeviceType (juce::AudioDeviceManager& manager)
{
    const auto hasDevices = [&] (const char* name)
    {
        const auto* type = findDeviceType (manager, name);
        // A type counts only if it lists at least one input or output device.
        return type != nullptr && (! type->getDeviceNames (true).isEmpty() || ! type->getDeviceNames (false).isEmpty());
    };
    // JACK only where a real JACK server runs; the sound server where one answers.
    for (const auto* name : { lowLatencyTypeName, soundServerTypeName })
        if (hasDevices (name))
            return name;
    if (findDeviceType (manager, fallbackTypeName) != nullptr)
        return fallbackTypeName;
    const auto& types = manager.getAvailableDeviceTypes();
    // Without ALSA, the first available type is used; with no types at all, the name is empty.
    return types.isEmpty() ? juce::String() : types[0]->getTypeName();
}

//==============================================================================
void AudioEngine::InputCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                  float* const* outputs, int numOutputs,
                                                                  int numSamples,
                                                                  const juce::AudioIODeviceCallbackContext&)
{
    engine.processInput (inputs, numInputs, outputs, numOutputs, numSamples);
}

void AudioEngine::InputCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        engine.inputAboutToStart (*device);
}

void AudioEngine::InputCallback::audioDeviceStopped()                          { engine.inputStopped(); }
void AudioEngine::InputCallback::audioDeviceError (const juce::String& message) { engine.inputError (message); }

void AudioEngine::OutputCallback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                   int numOutputs, int numSamples,
                                                                   const juce::AudioIODeviceCallbackContext&)
{
    // One callback class serves both outputs; the monitor flag chooses which render runs.
    if (monitor)
        engine.renderMonitor (outputs, numOutputs, numSamples);
    else
        engine.renderCable (outputs, numOutputs, numSamples);
}

void AudioEngine::OutputCallback::audioDeviceStopped()
{
    // Unhooking the paced source and clearing the paced flag sends getStatus back to the FIFO's
    // display fill for this output.
    if (pacing != nullptr)
        pacing->setPacedSource (nullptr);
    pacing = nullptr;
    (monitor ? engine.monitorPaced : engine.cablePaced) = false;
    engine.outputStopped (monitor);
}

void AudioEngine::OutputCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    engine.outputAboutToStart (*device, monitor);
    // A device that is a PacedDevice asks this callback through framesReady how much to take. The
    // paced flag tells getStatus to count only the ring's own fill.
    pacing = dynamic_cast<PacedDevice*> (device);
    if (pacing != nullptr)
        pacing->setPacedSource (this);
    (monitor ? engine.monitorPaced : engine.cablePaced) = pacing != nullptr;
}

int AudioEngine::OutputCallback::framesReady (int queued, int blockFrames, int takeFrames) noexcept
{
    return engine.outputFramesReady (monitor, queued, blockFrames, takeFrames);
}

void AudioEngine::OutputCallback::ranDry (double stallSeconds) noexcept
{
    (monitor ? engine.monitorFifo : engine.cableFifo).pacedRanDry (stallSeconds);
}

void AudioEngine::OutputCallback::requestedLate (double stallSeconds) noexcept
{
    (monitor ? engine.monitorFifo : engine.cableFifo).pacedRequestLate (stallSeconds);
}

void AudioEngine::OutputCallback::audioDeviceError (const juce::String& message)
{
    // Only cable errors are posted; errors on the monitor output are dropped.
    if (! monitor)
        engine.cableError (message);
}

//==============================================================================
AudioEngine::AudioEngine (const ManagerHook& prepareManager)
    : liveParams (defaultParamsWithEq()),
      liveNoiseProfile (NoiseProfileSlot {})
{
    // Every block buffer is allocated once at blockCapacity. The callbacks split or refuse larger
    // blocks rather than allocate.
    processedBuffer.assign (blockCapacity, 0.0f);
    cableFifo.setTimeline (cableTimeline.timeline());
    inputBuffer.assign (blockCapacity, 0.0f);
    cableBuffer.assign (blockCapacity, 0.0f);
    monitorBuffer.assign (blockCapacity, 0.0f);

    // valid before any device starts
    liveChain.setParams (defaultParamsWithEq());
    // Preparing at a nominal 48000 Hz and 512 samples gives the chain, and chainLatencySamples,
    // values before any device starts. inputAboutToStart prepares it again at the real rate.
    liveChain.prepare (48000.0, 512);
    chainLatencySamples = liveChain.getLatencySamples();

    for (auto* manager : { &inputManager, &cableManager, &monitorManager })
    {
        // A hook given to the constructor replaces the desktop device types for all three managers
        // alike.
        if (prepareManager)
            prepareManager (*manager);
        else
            addDesktopDeviceTypes (*manager);
    }

    inputManager.addChangeListener (this);
    cableManager.addChangeListener (this);
    monitorManager.addChangeListener (this);

    // Chosen from the input manager's types; the other two managers were given the same ones.
    deviceType = choosePreferredDeviceType (inputManager);

    refreshOutputDeviceList();
    startTimer (1000);
}

AudioEngine::~AudioEngine()
{
    // The timer stops first so the watchdog cannot reopen a device during tear-down. Devices close
    // before their callbacks are removed.
    stopTimer();
    stopRecording();
    for (auto* manager : { &inputManager, &cableManager, &monitorManager })
    {
        manager->removeChangeListener (this);
        manager->closeAudioDevice();
    }
    inputManager.removeAudioCallback (&inputCallback);
    cableManager.removeAudioCallback (&cableCallback);
    monitorManager.removeAudioCallback (&monitorCallback);
    // the recorder stops its thread as it goes
}

//==============================================================================
juce::String AudioEngine::openInput (const juce::String& name)
{
    // The name is kept even when opening fails, so the timer keeps retrying it.
    inputDeviceName = name;
    status.inputLost = false;
    const auto error = openDevice (inputManager, name, Role::input, inputCallback);
    inputOpenError = error;
    // Only a successful open resets the reconnect note, so the next return of a lost device is
    // logged again.
    if (error.isEmpty())
        reconnectLogged = false;
    recorder.stopIfRateChanged();
    if (changeCallback)
        changeCallback();
    return error;
}

juce::String AudioEngine::openCableOutput (const juce::String& name)
{
    cableDeviceName = name;
    const auto error = openDevice (cableManager, name, Role::output, cableCallback);
    status.cableError = error;
    if (changeCallback)
        changeCallback();
    return error;
}

juce::String AudioEngine::openMonitorOutput (const juce::String& name)
{
    monitorDeviceName = name;
    const auto error = openDevice (monitorManager, name, Role::output, monitorCallback);
    if (changeCallback)
        changeCallback();
    return error;
}

void AudioEngine::closeCableOutput()
{
    // Clearing the name first keeps the watchdog from reopening the cable. An empty name makes
    // openDevice only close the device.
    cableDeviceName = {};
    openDevice (cableManager, {}, Role::output, cableCallback);
}

void AudioEngine::setDeviceType (const juce::String& typeName)
{
    // Unknown types and the current type are ignored. A change reopens every role on the new type
    // and rescans the output list.
    if (typeName == deviceType || ! getDeviceTypeNames().contains (typeName))
        return;
    deviceType = typeName;
    reopenAllRoles();
    refreshOutputDeviceList();
}

void AudioEngine::setSampleRateAndBufferSize (double rate, int newBufferSize)
{
    // Both values take effect only through the reopen. tryOpenDevice falls back to the device's
    // own values when these fail.
    bufferSize = newBufferSize;
    sampleRate = rate;
    reopenAllRoles();
}

void AudioEngine::reopenAllRoles()
{
    openInput (inputDeviceName);
    openCableOutput (cableDeviceName);
    openMonitorOutput (monitorDeviceName);
}

juce::String AudioEngine::openDevice (juce::AudioDeviceManager& manager, const juce::String& name, Role role,
                                      juce::AudioIODeviceCallback& callback)
{
    // The callback is detached before the device closes. An empty name leaves the role closed and
    // reports no error.
    manager.removeAudioCallback (&callback);
    manager.closeAudioDevice();
    if (name.isEmpty())
        return {};

    auto error = tryOpenDevice (manager, name, role, deviceType);
    // Only a failed JACK open falls back. It uses the sound server when that type lists this name
    // in the role's direction, else ALSA, provided that type exists.
    if (error.isNotEmpty() && deviceType == lowLatencyTypeName)
    {
        // the sound server where it knows the device, else ALSA; the wanted type stays,
        // and the next open tries the low-latency type again
        const auto* server = findDeviceType (manager, soundServerTypeName);
        const char* fallback = server != nullptr && server->getDeviceNames (role == Role::input).contains (name)
                                   ? soundServerTypeName
                                   : fallbackTypeName;
        if (findDeviceType (manager, fallback) != nullptr)
        {
            writeLog (text ("Low-Latency-Modus nicht möglich für ") + name + " (" + error + text (") – verwende ")
                      + fallback + ".");
            error = tryOpenDevice (manager, name, role, fallback);
        }
    }

    if (error.isEmpty())
    {
        // An open that reported no error yet left no current device still counts as failed.
        if (manager.getCurrentAudioDevice() != nullptr)
            manager.addAudioCallback (&callback);
        else
            error = text (notOpenedText);
    }
    return error;
}

juce::String AudioEngine::tryOpenDevice (juce::AudioDeviceManager& manager, const juce::String& name, Role role,
                                         const juce::String& typeName)
{
    manager.getAvailableDeviceTypes(); // the type switch below only sees scanned types
    if (manager.getCurrentAudioDeviceType() != typeName)
    {
        manager.setCurrentAudioDeviceType (typeName, true);
        manager.closeAudioDevice(); // the switch may have opened some device
    }

    const bool input = role == Role::input;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Each manager opens one direction only: the input role asks for 2 input channels and no
    // outputs, the output roles for the reverse.
    setup.inputDeviceName = input ? name : juce::String();
    setup.outputDeviceName = input ? juce::String() : name;
    setup.sampleRate = sampleRate;
    setup.bufferSize = bufferSize;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;

    // The requested rate and buffer size are tried first. An error or a missing device leads to
    // one more attempt below.
    auto error = manager.initialise (input ? 2 : 0, input ? 0 : 2, nullptr, false, {}, &setup);
    if (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
    {
        // the device's own rate and buffer size
        setup.sampleRate = 0.0;
        setup.bufferSize = 0;
        error = manager.setAudioDeviceSetup (setup, true);
    }
    if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
        error = text (notOpenedText);
    return error;
}

juce::StringArray AudioEngine::getDeviceTypeNames()
{
    juce::StringArray names;
    // The input manager's types stand for all three managers, which were given the same ones.
    for (auto* type : inputManager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    return names;
}

bool isSinkMonitorName (const juce::String& name)
{
    // A sink's monitor source, in either its descriptive form or its device-name form.
    return name.containsIgnoreCase ("Monitor of ") || name.endsWithIgnoreCase (".monitor");
}

juce::StringArray AudioEngine::getInputDeviceNames()
{
    // A sink's monitor only hears what plays (the voice itself, once it plays into the
    // cable): no microphone, on whichever type lists it.
    auto names = scanDeviceNames (inputManager, true);
    names.strings.removeIf (isSinkMonitorName);
    return names;
}

juce::StringArray AudioEngine::getOutputDeviceNames()
{
    // Output names come from the cable manager; choosePlaybackOutput scans the monitor manager on
    // its own.
    return scanDeviceNames (cableManager, false);
}

juce::StringArray AudioEngine::scanDeviceNames (juce::AudioDeviceManager& manager, bool inputs)
{
    auto* type = findDeviceType (manager, deviceType);
    if (type == nullptr)
        return {};
    // Each call rescans the type, so the lists are fresh but every call pays for a scan.
    type->scanForDevices();
    return type->getDeviceNames (inputs);
}

juce::StringArray AudioEngine::getOutputsFeedingInput()
{
    return outputsFeedingInput (cableManager);
}

juce::StringArray AudioEngine::outputsFeedingInput (juce::AudioDeviceManager& manager)
{
    // Only a device type that implements OutputsFeedingInput can say which outputs loop back into
    // the microphone; any other type gives an empty list.
    const auto* feeds = dynamic_cast<const OutputsFeedingInput*> (findDeviceType (manager, deviceType));
    if (feeds == nullptr || inputDeviceName.isEmpty())
        return {};
    return feeds->outputsFeeding (inputDeviceName);
}

juce::String AudioEngine::choosePlaybackOutput()
{
    const auto names = scanDeviceNames (monitorManager, false);
    const auto feeding = outputsFeedingInput (monitorManager);
    const auto usable = [&] (const juce::String& name)
    {
        // An output is unusable if it is a cable by name, the chosen cable, or one that feeds the
        // microphone, so A/B playback neither enters the call nor loops back.
        return name.isNotEmpty() && ! isVirtualCableName (name) && name != cableDeviceName && ! feeding.contains (name);
    };
    if (auto* type = findDeviceType (monitorManager, deviceType))
        if (const auto preferred = names[std::max (0, type->getDefaultDeviceIndex (false))]; usable (preferred))
            return preferred;
    return {};
}

juce::String AudioEngine::findCableOutputName()
{
    for (const auto& name : getOutputDeviceNames())
        if (isVirtualCableName (name))
            return name;
    return {};
}

juce::StringArray AudioEngine::getCaptureClientNames()
{
    // Capture clients exist only on JACK. A probe set on the engine answers in place of the real
    // query.
    if (deviceType != lowLatencyTypeName)
        return {};
    return captureClientProbe ? captureClientProbe() : jackCaptureClients();
}

void AudioEngine::refreshOutputDeviceList()
{
    outputDeviceNames = getOutputDeviceNames();
}

//==============================================================================
EngineStatus AudioEngine::getStatus()
{
    // A copy of the status the timer keeps, completed here with live values from the atomics, the
    // FIFOs and the open devices.
    EngineStatus s = status;
    s.sampleRate = inputSampleRate.load();
    s.cableInstalled = std::any_of (outputDeviceNames.begin(), outputDeviceNames.end(),
                                    [] (const juce::String& name) { return isVirtualCableName (name); });
    s.inputError = inputOpenError;
    s.load = (float) juce::jlimit (0.0, 1.0, loadMeasurer.getLoadAsProportion());
    s.underruns = cableFifo.getUnderruns() + monitorFifo.getUnderruns();
    s.overflows = cableFifo.getOverflows() + monitorFifo.getOverflows();
    s.silentInput = isSilentInput (s.inputOpen, s.sampleRate, zeroRunSamples.load());

    // Until the input reports a rate, 48000 Hz is used for the conversions to ms.
    const double rate = s.sampleRate > 0.0 ? s.sampleRate : 48000.0;
    float inMs = 0.0f;
    if (auto* d = inputManager.getCurrentAudioDevice())
    {
        inMs = deviceLatencyMs (d->getInputLatencyInSamples(), d->getCurrentBufferSizeSamples(), rate);
        // The xrun count is overwritten only when the device reports some, so a device reporting
        // none leaves the copied value.
        if (d->getXRunCount() > 0)
            s.xruns = d->getXRunCount();
    }
    s.chainLatencyMs = (float) (chainLatencySamples.load() * 1000.0 / rate);
    // Paced, the reserve lives partly in the server's queue, which the output device reports
    // with its latency: here only what the ring holds now, so that each sample counts once.
    const auto fifoMs = [] (const DriftFifo& fifo, bool paced)
    { return fifoReserveMs (paced ? fifo.getFill() : fifo.getDisplayFill(), fifo.getProducerRate()); };
    s.fifoMs = fifoMs (cableFifo, cablePaced.load());
    s.cableReserveMs = fifoReserveMs (cableFifo.getReserve(), cableFifo.getProducerRate());

    const auto outputMs = [] (juce::AudioDeviceManager& manager)
    {
        auto* d = manager.getCurrentAudioDevice();
        return d == nullptr ? 0.0f
                            : deviceLatencyMs (d->getOutputLatencyInSamples(), d->getCurrentBufferSizeSamples(),
                                               d->getCurrentSampleRate());
    };
    // Cable latency is input plus chain plus FIFO plus cable output; for example 8 + 5 + 20 + 10
    // ms give 43 ms. The monitor sum uses its own FIFO and output.
    s.latencyMs = inMs + s.chainLatencyMs + s.fifoMs + outputMs (cableManager);
    s.monitorLatencyMs = fifoMs (monitorFifo, monitorPaced.load()) + inMs + s.chainLatencyMs + outputMs (monitorManager);
    return s;
}

void AudioEngine::logPendingErrors()
{
    // take empties each slot, so every posted error is written once.
    if (const auto text = pendingInputError.take(); text.isNotEmpty())
        writeLog (juce::String::fromUTF8 (inputErrorLogText) + text);
    if (const auto text = pendingCableError.take(); text.isNotEmpty())
        writeLog (juce::String::fromUTF8 (cableErrorLogText) + text);
}

void AudioEngine::logReopenError (const char* what, const juce::String& error, juce::String& logged)
{
    // Each distinct reopen error is logged once. Repeats of the same text stay silent, and success
    // forgets it, so a later failure is logged again.
    if (error.isEmpty())
        logged.clear();
    else if (error != logged)
        writeLog (juce::String::fromUTF8 (what) + (logged = error));
}

void AudioEngine::logFifoTrouble (const DriftFifo& fifo, const char* what, int& loggedUnderruns,
                                  int& loggedOverflows, int& ticksSinceLog)
{
    const int underruns = fifo.getUnderruns(), overflows = fifo.getOverflows();
    // The counts are cumulative. While fewer than troubleLogTicks ticks have passed, the logged
    // counts are left as they are, so the next line reports every change since the last line.
    if (underruns == loggedUnderruns && overflows == loggedOverflows)
        return;
    if (ticksSinceLog < troubleLogTicks)
        return; // counted on, said with the next line
    ticksSinceLog = 0;
    writeLog (text (what) + ": " + juce::String (underruns - loggedUnderruns) + text ("× leergelaufen, ")
              + juce::String (overflows - loggedOverflows) + text ("× übergelaufen; Reserve jetzt ")
              + juce::String (fifoReserveMs (fifo.getReserve(), fifo.getProducerRate()), 1) + " ms");
    loggedUnderruns = underruns;
    loggedOverflows = overflows;
}

void AudioEngine::timerCallback()
{
    // Each counter ages by one per tick; the code that logs resets it.
    ++ticksSinceStallLog;
    ++ticksSinceCableFifoLog;
    ++ticksSinceMonitorFifoLog;
    logPendingErrors();
    logFifoTrouble (cableFifo, "Aussetzer am virtuellen Kabel", loggedCableUnderruns, loggedCableOverflows,
                    ticksSinceCableFifoLog);
    logFifoTrouble (monitorFifo, "Aussetzer beim Mithören", loggedMonitorUnderruns, loggedMonitorOverflows,
                    ticksSinceMonitorFifoLog);
    recorder.stopIfRateChanged();
    recorder.stopIfWriteFailed();
    cableTimeline.writePending();

    // input
    auto* input = inputManager.getCurrentAudioDevice();
    if (isWantedDevicePlaying (input, inputDeviceName))
    {
        status.inputOpen = true;
        status.inputLost = false;
        status.inputName = input->getName();
        inputSampleRate = input->getCurrentSampleRate();
        status.bufferSize = input->getCurrentBufferSizeSamples();
        status.bitDepth = input->getCurrentBitDepth();
        status.inputChannels = input->getActiveInputChannels().countNumberOfSetBits();
        reconnectLogged = false;

        // A callback count that has not moved for three ticks in a row, or an error posted by the
        // device thread, reopens the input.
        const auto count = inputCallbackCount.load();
        stallTicks = count == lastSeenCallbackCount ? stallTicks + 1 : 0;
        lastSeenCallbackCount = count;
        if (stallTicks >= 3 || inputErrorFlag.load())
        {
            writeLog (text (stallLogText));
            stallTicks = 0;
            logReopenError (inputErrorLogText, openInput (inputDeviceName), loggedInputOpenError);
        }
    }
    else
    {
        // Lost only if the input was open and a device is wanted, so an input that never opened is
        // not reported lost.
        if (status.inputOpen && inputDeviceName.isNotEmpty())
            status.inputLost = true;
        status.inputOpen = false;

        // Every second tick while the input is missing, the list is rescanned and the device
        // reopened if it is listed again.
        if (inputDeviceName.isNotEmpty() && ++inputRescanTicks % 2 == 0)
        {
            if (getInputDeviceNames().contains (inputDeviceName))
            {
                // said once per return of the device, not at every failing attempt
                if (! reconnectLogged)
                    writeLog (text (reconnectLogText) + inputDeviceName);
                reconnectLogged = true;
                logReopenError (inputErrorLogText, openInput (inputDeviceName), loggedInputOpenError);
            }
            else
            {
                reconnectLogged = false;
            }
        }
    }

    // cable output
    auto* cable = cableManager.getCurrentAudioDevice();
    status.cableOpen = isWantedDevicePlaying (cable, cableDeviceName);
    status.cableName = cableDeviceName;
    status.cableSampleRate = status.cableOpen ? cable->getCurrentSampleRate() : 0.0;
    // The output list (getStatus's answer to whether a cable is installed) is scanned here,
    // so that getStatus never scans; but a scan can cost a connection to the sound server
    // or a probe of every device, so only while the cable is missing: while the wanted
    // cable plays, it is installed. A cable that goes away stops playing.
    if (! status.cableOpen || ! outputDeviceNames.contains (cableDeviceName))
        refreshOutputDeviceList();
    const auto lastCable = lastCableCallback.load();
    // A paced cable's server plays what it holds meanwhile: silent for less than that, it is not lost.
    const double pacedQueueSeconds = fifoReserveMs (cableFifo.getReserve(), cableFifo.getProducerRate()) / 1000.0;
    // Paced, the limit grows to at least the reserve in seconds: with a 200 ms reserve, the cable
    // may fall silent for 0.2 s before it counts as stalled.
    const double stallLimit = cablePaced.load() ? std::max (cableStallSeconds, pacedQueueSeconds) : cableStallSeconds;
    // lastCable > 0 passes over a cable that has not called back yet. The input must have
    // delivered since the cable's last block. The gap runs from the later of that block and the
    // input's resumption.
    if (status.cableOpen && cableDeviceOk.load() && lastCable > 0.0 && lastInputCallback.load() > lastCable
        && now() - std::max (lastCable, inputResumedAt.load()) > stallLimit)
    {
        // It claims to play but has stopped asking for samples (a driver that waits out a
        // time-out after an xrun): the listeners hear nothing until it is reopened. Only
        // while the microphone goes on: when both have paused, the machine or the sound
        // server stalled, and the cable catches up by itself once both resume (it gets as
        // long as after its own last block).
        // A driver that keeps doing it would fill the log: at most one line in ten ticks;
        // the status counts every time.
        if (ticksSinceStallLog >= troubleLogTicks)
        {
            writeLog (text (cableStallLogText));
            ticksSinceStallLog = 0;
        }
        ++status.cableStalls;
        // the reserve this machine's stalls have taught stays: the reopened cable needs it as much
        cableReserveToKeep = cableFifo.getReserve();
        logReopenError (cableErrorLogText, openCableOutput (cableDeviceName), loggedCableOpenError);
        // Cleared right after the reopen, so other opens start from the default reserve.
        cableReserveToKeep = 0.0;
    }
    else if (! status.cableOpen && cableDeviceName.isNotEmpty() && ++cableRetryTicks % 3 == 0)
    {
        if (outputDeviceNames.contains (cableDeviceName))
        {
            // said once per return of the device, as for the microphone
            if (! cableReconnectLogged)
                writeLog (text (cableReconnectLogText) + cableDeviceName);
            cableReconnectLogged = true;
            logReopenError (cableErrorLogText, openCableOutput (cableDeviceName), loggedCableOpenError);
        }
        else
        {
            cableReconnectLogged = false;
        }
    }
    // While the cable plays, the note is cleared, so its next loss and return are logged again.
    if (status.cableOpen)
        cableReconnectLogged = false;

    // monitor output: never reopened here
    auto* monitor = monitorManager.getCurrentAudioDevice();
    status.monitorOpen = isWantedDevicePlaying (monitor, monitorDeviceName);
    status.monitorName = monitorDeviceName;
    status.monitorSampleRate = status.monitorOpen ? monitor->getCurrentSampleRate() : 0.0;
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A manager that has moved to some device other than the wanted one is closed. For the input
    // that counts as a loss, and the callback count restarts from zero.
    if (source == &inputManager && closeIfDeviceChanged (inputManager, inputDeviceName))
    {
        status.inputLost = true;
        inputCallbackCount = 0;
    }
    if (source == &cableManager)
        closeIfDeviceChanged (cableManager, cableDeviceName);
    if (source == &monitorManager)
        closeIfDeviceChanged (monitorManager, monitorDeviceName);
    if (changeCallback)
        changeCallback();
}

bool AudioEngine::closeIfDeviceChanged (juce::AudioDeviceManager& manager, const juce::String& wanted)
{
    auto* device = manager.getCurrentAudioDevice();
    const auto name = device != nullptr ? device->getName() : juce::String();
    // No device, or the wanted device: nothing to close.
    if (name.isEmpty() || name == wanted)
        return false;
    manager.closeAudioDevice();
    return true;
}

//==============================================================================
void AudioEngine::setNoiseProfile (const std::vector<float>& bins)
{
    // One slot goes to both the live chain and the A/B chain; each picks it up at its own next
    // block.
    const auto slot = makeNoiseProfileSlot (bins);
    liveNoiseProfile.publish (slot);
    abPlayer.noiseProfile.publish (slot);
}

void AudioEngine::copyScope (float* destination, bool processed) const noexcept
{
    const auto& ring = scopeRings[processed ? 1 : 0];
    // Masking wraps the index, and the copy ends at the last written sample. With a ring of 16, a
    // write index of 5 and a copy length of 8, start is (5 − 8) & 15 = 13, so slots 13 to 15, then
    // 0 to 4, are copied.
    const int start = (scopeWriteIndex.load (std::memory_order_relaxed) - scopeCopyLength) & (scopeRingSize - 1);
    for (int i = 0; i < scopeCopyLength; ++i)
        destination[i] = ring[(size_t) ((start + i) & (scopeRingSize - 1))].load (std::memory_order_relaxed);
}

//==============================================================================
void AudioEngine::inputAboutToStart (juce::AudioIODevice& device)
{
    const double rate = device.getCurrentSampleRate();
    const int block = device.getCurrentBufferSizeSamples();
    inputErrorFlag = false;
    inputSampleRate = rate;

    // Runs before the new input's first block. Everything the input callback reads is set up here
    // for the input's rate and block size.
    recorder.inputStarting (rate);
    inputGuard.prepare (rate);

    liveParams.pickUp();
    liveChain.setParams (liveParams.current());
    liveChain.prepare (rate, block);
    liveNoiseProfile.pickUp();
    liveChain.setNoiseProfile (liveNoiseProfile.current().bins.data(), liveNoiseProfile.current().count);
    chainLatencySamples = liveChain.getLatencySamples();

    loadMeasurer.reset (rate, block);
    // Both FIFOs restart at the input rate against the output rates last seen, with the starting
    // reserves converted to samples.
    cableFifo.configure (rate, cableOutputRate.load(), reserveSamples (cableStartReserveMs, rate), 0.0, cableStartSeconds);
    monitorFifo.configure (rate, monitorOutputRate.load(), reserveSamples (monitorStartReserveMs, rate));
    zeroRunSamples = 0;
    inputDelivered = false;
    // The callback processes audio only for the wanted device; a device the manager picked by
    // itself feeds nothing.
    inputRunning = device.getName() == inputDeviceName;
}

void AudioEngine::outputAboutToStart (juce::AudioIODevice& device, bool monitor)
{
    const double rate = device.getCurrentSampleRate();
    // The input rate, or 48000 Hz before any input started, sets each FIFO's producer side.
    const double inRate = inputSampleRate.load() > 0.0 ? inputSampleRate.load() : 48000.0;
    const auto name = device.getName();
    if (monitor)
    {
        monitorDeviceOk = name == monitorDeviceName;
        // A monitor that is a cable, by name or as the chosen cable, is flagged so playAb plays
        // nothing into it.
        monitorIsCable = isVirtualCableName (name) || (cableDeviceName.isNotEmpty() && name == cableDeviceName);
        monitorOutputRate = rate;
        monitorFifo.configure (inRate, rate, reserveSamples (monitorStartReserveMs, inRate));
    }
    else
    {
        cableDeviceOk = name == cableDeviceName;
        cableOutputRate = rate;
        // Not watched until its first block: some drivers take seconds to start calling back.
        lastCableCallback = 0.0;
        // cableReserveToKeep is set only during the watchdog's reopen; at any other time it is 0.
        cableFifo.configure (inRate, rate, reserveSamples (cableStartReserveMs, inRate), cableReserveToKeep,
                             cableStartSeconds);
    }
}

void AudioEngine::outputStopped (bool monitor) noexcept
{
    (monitor ? monitorDeviceOk : cableDeviceOk) = false;
}

void AudioEngine::inputStopped() noexcept
{
    inputRunning = false;
    inputDelivered = false;
}

void AudioEngine::inputError (const juce::String& message) noexcept
{
    inputErrorFlag = true;
    // No logging here (this may be a device thread): the watchdog says it.
    pendingInputError.post (message);
}

void AudioEngine::cableError (const juce::String& message) noexcept
{
    pendingCableError.post (message);
}

void AudioEngine::PendingError::post (const juce::String& message) noexcept
{
    // A second error before the watchdog took the first is not kept; the flag is what matters.
    int expected = 0;
    // State 0 is empty, 1 is being written and 2 is ready. Only the caller that moves it from 0 to
    // 1 copies, and take sets it back to 0.
    if (! state.compare_exchange_strong (expected, 1))
        return;
    const char* utf8 = message.toRawUTF8(); // the string's own UTF-8: no copy
    const auto full = std::strlen (utf8);
    // Cut to the fixed buffer, leaving room for the terminator.
    auto length = std::min (full, text.size() - 1);
    // Backs off over continuation bytes (10xxxxxx) until the cut lands on the start of a
    // character, so a cut inside the two bytes of "ö" drops the whole character.
    while (length > 0 && length < full && (utf8[length] & 0xC0) == 0x80)
        --length; // never cut a character in half
    std::memcpy (text.data(), utf8, length);
    text[length] = 0;
    state.store (2, std::memory_order_release);
}

juce::String AudioEngine::PendingError::take()
{
    if (state.load (std::memory_order_acquire) != 2)
        return {};
    const auto message = juce::String::fromUTF8 (text.data());
    state.store (0, std::memory_order_release);
    return message;
}

//==============================================================================
void AudioEngine::monoInput (const float* first, const float* second, int choice, int offset, int m) noexcept
{
    float* dst = inputBuffer.data();
    // No channel gives silence. One channel, or both pointers the same, gives that channel. Choice
    // 1 or 2 picks the first or second channel, and any other choice averages them: 0.4 and 0.2
    // give 0.3.
    if (first == nullptr && second == nullptr)
    {
        std::fill_n (dst, m, 0.0f);
        return;
    }
    if (first == nullptr || second == nullptr || first == second)
    {
        std::copy_n ((first != nullptr ? first : second) + offset, m, dst);
        return;
    }
    if (choice == 1 || choice == 2)
    {
        std::copy_n ((choice == 1 ? first : second) + offset, m, dst);
        return;
    }
    for (int i = 0; i < m; ++i)
        dst[i] = (first[offset + i] + second[offset + i]) * 0.5f;
}

void AudioEngine::processInput (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int n) noexcept
{
    // The input device's own outputs are silent whatever happens.
    clearChannels (outputs, numOutputs, n);
    if (! inputRunning.load())
        return;
    // Set once per start; the check avoids a store on every block.
    if (! inputDelivered.load (std::memory_order_relaxed))
        inputDelivered.store (true);

    // the stages' smoothing states decay into denormals in silence
    const juce::ScopedNoDenormals noDenormals;
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    inputCallbackCount.fetch_add (1);

    if (liveParams.pickUp())
    {
        liveChain.setParams (liveParams.current());
        chainLatencySamples.store (liveChain.getLatencySamples(), std::memory_order_relaxed);
    }
    if (liveNoiseProfile.pickUp())
        liveChain.setNoiseProfile (liveNoiseProfile.current().bins.data(), liveNoiseProfile.current().count);

    const double blockTime = now();
    // A gap of more than half the stall limit between input blocks marks a resumption. The cable
    // watchdog then measures from there, so a pause shared by both devices is not taken for a
    // cable stall.
    if (blockTime - lastInputCallback.exchange (blockTime) > 0.5 * cableStallSeconds)
        inputResumedAt.store (blockTime);
    const int choice = liveChain.getParams().input.channel;
    const float* first = numInputs > 0 ? inputs[0] : nullptr;
    const float* second = numInputs > 1 ? inputs[1] : nullptr;

    // Device blocks larger than blockCapacity are processed in pieces, so the preallocated buffers
    // always suffice.
    for (int offset = 0; offset < n;)
    {
        const int m = std::min (blockCapacity, n - offset);
        monoInput (first, second, choice, offset, m);
        const float* in = inputBuffer.data();
        float* processed = processedBuffer.data();

        // The zero run is judged on the mono samples before the guard and sanitise touch them.
        if (std::all_of (in, in + m, [] (float x) { return x == 0.0f; }))
            zeroRunSamples.store (extendZeroRun (zeroRunSamples.load(), m)); // only this thread adds
        else
            zeroRunSamples.store (0);

        // Garbage from the driver ends here: the scope, the monitor, the recordings and
        // the calibration take these samples as they are.
        inputGuard.process (inputBuffer.data(), m);
        for (int i = 0; i < m; ++i)
            inputBuffer[(size_t) i] = sanitise (in[i]);

        recorder.captureBlock (in, m);

        // The chain works in place on a copy, so inputBuffer stays unprocessed for the scope, the
        // dry monitor and the recorder.
        std::copy_n (in, m, processed);
        liveChain.process (processed, m);

        // Both rings share one write index; it is published once per piece, after both rings are
        // written.
        int w = scopeWriteIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < m; ++i)
        {
            scopeRings[0][(size_t) w].store (in[i], std::memory_order_relaxed);
            scopeRings[1][(size_t) w].store (processed[i], std::memory_order_relaxed);
            w = (w + 1) & (scopeRingSize - 1);
        }
        scopeWriteIndex.store (w, std::memory_order_relaxed);

        // Only towards an output that runs: without one the ring would only overflow.
        if (cableRouting.load() && cableDeviceOk.load())
            cableFifo.push (processed, m, blockTime);
        if (monitoring.load() && monitorDeviceOk.load())
            monitorFifo.push (monitorProcessed.load() ? processed : in, m, blockTime);

        recorder.recordBlock (in, processed, m);
        offset += m;
    }

    // Load is measured over the whole device block, not over each piece.
    loadMeasurer.registerRenderTime (juce::Time::getMillisecondCounterHiRes() - t0, n);
}

void AudioEngine::renderCable (float* const* outputs, int numOutputs, int n) noexcept
{
    const double blockTime = now();
    // Stamped on every block, silent ones too, so the watchdog sees the cable is still calling.
    lastCableCallback.store (blockTime);
    // A block larger than blockCapacity would overrun cableBuffer, so it is played as silence.
    if (cableRouting.load() && inputRunning.load() && cableDeviceOk.load() && n <= blockCapacity)
    {
        cableFifo.pull (cableBuffer.data(), n, blockTime);
        copyToChannels (cableBuffer.data(), outputs, numOutputs, n);
    }
    else
    {
        clearChannels (outputs, numOutputs, n);
    }
}

int AudioEngine::outputFramesReady (bool monitor, int queued, int blockFrames, int takeFrames) noexcept
{
    const double t = now();
    if (! monitor)
        lastCableCallback.store (t);
    // (the voice flows once the microphone delivers: an output that waited for its first
    // block would run dry before it, and take the wait for a stall of its own)
    const bool delivering = inputRunning.load() && inputDelivered.load();
    // The monitor counts as flowing only while A/B is not playing. While A/B plays, the FIFO is
    // kept idle.
    const bool flowing = monitor ? monitoring.load() && delivering && monitorDeviceOk.load() && ! abPlayer.isPlaying()
                                 : cableRouting.load() && delivering && cableDeviceOk.load();
    auto& fifo = monitor ? monitorFifo : cableFifo;
    // Flowing, the FIFO says how many frames to take; idle, it only tracks the queue the device
    // reports.
    return flowing ? fifo.pacedReady (queued, blockFrames, t, takeFrames) : fifo.pacedIdle (queued, t);
}

void AudioEngine::renderMonitor (float* const* outputs, int numOutputs, int n) noexcept
{
    clearChannels (outputs, numOutputs, n);
    // Outputs are cleared first, so every early return plays silence.
    if (n > blockCapacity || ! monitorDeviceOk.load())
        return;

    const juce::ScopedNoDenormals noDenormals;
    if (abPlayer.isPlaying())
    {
        playAb (outputs, numOutputs, n);
        return;
    }
    if (monitoring.load() && inputRunning.load())
    {
        monitorFifo.pull (monitorBuffer.data(), n, now());
        juce::FloatVectorOperations::multiply (monitorBuffer.data(), monitorVolume.load(), n);
        copyToChannels (monitorBuffer.data(), outputs, numOutputs, n);
    }
}

//==============================================================================
void AudioEngine::startAbPlayback (bool loop)
{
    if (! isWantedDevicePlaying (monitorManager.getCurrentAudioDevice(), monitorDeviceName))
    {
        // The chosen monitor device, or with none chosen, the type's default output when it
        // qualifies.
        const auto candidate = monitorDeviceName.isNotEmpty() ? monitorDeviceName : choosePlaybackOutput();
        // never the virtual cable: that would play into the user's call
        if (candidate.isNotEmpty() && ! isVirtualCableName (candidate) && candidate != cableDeviceName)
            openMonitorOutput (candidate);
    }
    abPlayer.start (loop);
}

void AudioEngine::playAb (float* const* outputs, int numOutputs, int n) noexcept
{
    if (monitorIsCable.load())
        return; // A/B never goes into the call

    const int produced = abPlayer.render (monitorBuffer.data(), n, monitorVolume.load(), monitorOutputRate.load());
    if (produced > 0)
    {
        // Past the produced part the block is zeroed. When nothing was produced, the outputs
        // cleared by renderMonitor stay silent.
        std::fill (monitorBuffer.begin() + produced, monitorBuffer.begin() + n, 0.0f);
        copyToChannels (monitorBuffer.data(), outputs, numOutputs, n);
    }
}

} // namespace tvp
