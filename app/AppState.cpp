/*
 * Implements the application model: it opens the settings store, restores the saved "state", and
 * sends every edit through normalisation, publication to the engine and listener notification. A
 * one-second timer writes a dirty "state", checks the app rules every third tick and logs a
 * missing microphone once. Each input device has a microphone profile in the settings, which is
 * stored and loaded when the input changes. saveAll writes the user's own state even while an app
 * rule's preset runs. Audio-setup setters store each choice in the settings before handing it to
 * an engine that may be null.
 */
#include "app/AppState.h"

#include "app/AppFolders.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/MicrophoneChoice.h"
#include "app/ParamsJson.h"
#include "app/SettingsFile.h"
#include "app/UnreadableFile.h"
#include "app/platform/Autostart.h"
#include "app/platform/PulseDefaultSource.h"
#include "engine/audio/AudioEngine.h"
#include "engine/dsp/CalibrationAnalysis.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/Macros.h"
#include "engine/params/NormaliseParams.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto enterName = juce::String::fromUTF8 ("Bitte einen Namen eingeben.");
        const auto factoryNameTaken = juce::String::fromUTF8 (
            "Werkspresets können nicht überschrieben werden – bitte einen anderen Namen wählen.");
        const auto saveFailed = juce::String::fromUTF8 ("Speichern fehlgeschlagen: ");   // + the file
        const auto noVirtualCable = juce::String::fromUTF8 (
            "Kein virtuelles Kabel gefunden. Bitte zuerst ein Ausgabegerät „CABLE Input“ "
            "einrichten (z. B. einen PipeWire- oder PulseAudio-Null-Sink).");
        const auto calibratedPresetName = juce::String::fromUTF8 ("Kalibriert");
        const auto profileUnreadable = juce::String::fromUTF8 ("Das Mikrofonprofil von „");   // + name
        const auto profileUnreadableEnd = juce::String::fromUTF8 (
            "“ konnte nicht gelesen werden; das Mikrofon beginnt ohne sein gespeichertes Profil.");
    }

    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tamsovox Pro";
        // JUCE would put the file into ~/<folderName> on Linux: name the data folder
        // itself, so the file lies beside the log and the presets.
        options.folderName = tvp::appDataFolder().getFullPathName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Several setValue calls within one second reach the disk in one write.
        options.millisecondsBeforeSaving = 1000;
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        return options;
    }

    // Builds a JSON object from key/value pairs in the given order; a repeated key keeps its last
    // value, since setProperty overwrites.
    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        for (const auto& [key, value] : members)
            object->setProperty (key, value);
        return juce::var (object.get());
    }

    // Empty text, text that does not give an object, and an array all come back as a void var, so
    // callers only need to test isVoid().
    juce::var parseObject (const juce::String& text)
    {
        if (text.isEmpty())
            return {};
        auto json = parseJsonWithin (text);
        return json.getDynamicObject() != nullptr && ! json.isArray() ? json : juce::var();
    }

    // True when any of the words occurs anywhere in text, ignoring case; an empty word list gives
    // false.
    bool containsAnyIgnoreCase (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (const auto* word : words)
            if (text.containsIgnoreCase (word))
                return true;
        return false;
    }
}

//==============================================================================
AppState::AppState (AudioEngine* engineToDrive,
                    std::unique_ptr<ProcessList> processListToUse,
                    std::unique_ptr<DefaultSource> defaultSourceToUse)
    : engine (engineToDrive),
      params (factoryPresets().front().params),
      processList (processListToUse != nullptr ? std::move (processListToUse)
                                               : std::make_unique<ProcfsProcessList>()),
      defaultSource (defaultSourceToUse != nullptr ? std::move (defaultSourceToUse)
                                                   : std::make_unique<PulseDefaultSource>())
{
    // Opened alone, without the framework's all-users file: with the data folder named
    // absolutely, that would be this very file read a second time, and as a fallback it
    // would bring back keys removed since start.
    settingsStore = openSettingsStore (settingsOptions());

    // A missing or unreadable "state" keeps the first factory preset's parameters and the default
    // preset name.
    if (const auto state = parseObject (userSettings().getValue (settingsKeys::state, {})); ! state.isVoid())
        readStateObject (state);

    // Engine device changes reach the listeners as audioSetupChanged; the destructor clears the
    // callback so the engine cannot call into a destroyed model.
    if (engine != nullptr)
        engine->changeCallback = [this] { notifyAudioSetupChanged(); };

    // createDirectory also makes missing parent folders, so the data folder exists from the start.
    presetsFolder().createDirectory();
    // One-second ticks drive the delayed "state" write, the rule checks and the microphone log.
    startTimer (1000);
}

AppState::~AppState()
{
    // The timer stops first; saveAll then writes whatever the last tick had not yet stored.
    stopTimer();
    saveAll();
    if (engine != nullptr)
        engine->changeCallback = nullptr;
}

juce::String AppState::saveAll()
{
    // A rule's preset is not the user's: store what the user had before it, then go on
    // with what runs.
    const auto own = ruleSwitch.userStateWhileActive();
    // The running state is copied before it is swapped out so it can be put back after both
    // writes. For example, with a rule's preset "Stream" active, "state" and the microphone
    // profile get the user's own preset while the model goes on with "Stream".
    const AppRuleSwitch::UserState running { params, presetName, modified };
    if (own)
        takeUserState (*own);
    saveState();
    saveMicProfile (inputDeviceName());
    if (own)
        takeUserState (running);
    // Flushes all pending setValue calls at once instead of waiting for the save delay.
    return settingsStore->saveChanges();
}

juce::PropertiesFile& AppState::userSettings()
{
    return *settingsStore;
}

void AppState::addListener (Listener* listener)     { listeners.add (listener); }
void AppState::removeListener (Listener* listener)  { listeners.remove (listener); }

void AppState::notifyParamsChanged()
{
    tellParamsChanged (nullptr);
}

void AppState::tellParamsChanged (const Listener* origin)
{
    // restored afterwards: a listener may change the parameters in turn while it is told
    const juce::ScopedValueSetter<const Listener*> told (editOrigin, origin);
    listeners.call ([] (Listener& l) { l.paramsChanged(); });
}

void AppState::notifyAudioSetupChanged()
{
    listeners.call ([] (Listener& l) { l.audioSetupChanged(); });
}

//==============================================================================
ChainParams AppState::effectiveParams() const
{
    // effectiveParams is const, so params keeps its values before the macros; only the engine ever
    // sees the macro result.
    return applyMacros (params, params.macros);
}

void AppState::publishParams()
{
    if (engine == nullptr)
        return;
    // The live and A/B chains receive the same effective parameters.
    const auto effective = effectiveParams();
    engine->liveParams.publish (effective);
    engine->abParams.publish (effective);
}

void AppState::updateParams (const std::function<void (ChainParams&)>& mutator, const Listener* origin)
{
    // A null mutator asserts in debug builds and is ignored in release, leaving modified and dirty
    // untouched.
    jassert (mutator != nullptr);
    if (mutator == nullptr)
        return;

    mutator (params);
    // Normalised after every mutator and before publication, so the engine and the listeners only
    // see normalised parameters.
    normaliseParams (params);
    // Any edit marks the preset as modified and sets dirty, so the next tick stores "state".
    modified = true;
    dirty = true;
    publishParams();
    tellParamsChanged (origin);
}

void AppState::setMuted (bool muted)
{
    updateParams ([muted] (ChainParams& p) { p.input.mute = muted; });
}

void AppState::setMacros (const MacroParams& macros)
{
    // Written directly instead of through updateParams, so the modified mark stays; dirty still
    // makes the next tick store "state".
    params.macros = macros;
    normaliseParams (params);
    dirty = true;
    publishParams();
    notifyParamsChanged();
}

void AppState::setParamsKeepInput (const ChainParams& newParams, const juce::String& name)
{
    // Kept from before, so a preset does not change this microphone's level, channel or mute, nor
    // the user's macro positions.
    const auto input = params.input;
    const auto macros = params.macros;

    params = newParams;
    params.input.gainDb = input.gainDb;
    params.input.channel = input.channel;
    params.input.mute = input.mute;
    params.macros = macros;
    normaliseParams (params);

    presetName = name;
    modified = false;
    dirty = true;
    publishParams();
    notifyParamsChanged();
}

void AppState::readStateObject (const juce::var& state)
{
    params = paramsFromJson (state.getProperty ("params", {}));
    // A missing "preset" gives an empty name, and a missing "modified" gives false.
    presetName = state.getProperty ("preset", {}).toString();
    modified = static_cast<bool> (state.getProperty ("modified", false));
}

AppRuleSwitch::UserState AppState::userState() const
{
    return { params, presetName, modified };
}

void AppState::takeUserState (const AppRuleSwitch::UserState& state)
{
    params = state.params;
    presetName = state.presetName;
    modified = state.modified;
}

void AppState::saveState()
{
    // Only the settings value changes here; the file itself is written by the store's save delay
    // or by saveAll.
    userSettings().setValue (settingsKeys::state, toJsonLine (makeObject ({
        { "params", paramsToJson (params) },
        { "preset", presetName },
        { "modified", modified },
    })));
}

void AppState::timerCallback()
{
    // Several edits within one second lead to a single write of "state".
    if (dirty)
    {
        dirty = false;
        saveState();
    }
    // tickCount is incremented before the test, so ticks 3, 6, 9 and so on check the rules, once
    // every three seconds.
    if (++tickCount % 3 == 0)
        checkAppRules();
    logMissingMicrophone();
}

void AppState::explainMicrophone()
{
    if (engine == nullptr)
        return;
    const auto type = engine->getDeviceType();
    const auto inputs = engine->getInputDeviceNames();
    const auto choice = chooseFirstMicrophone (type, inputs, engine->getOutputDeviceNames(),
                                               engine->getCaptureClientNames());
    // The reason is recomputed from the device type, the input list and the open error, and the
    // one-time log is rearmed.
    microphoneReason = explainNoMicrophone (type, inputDeviceName(), engine->getInputOpenError(), inputs, choice);
    microphoneReasonLogged = false;
}

void AppState::logMissingMicrophone()
{
    // Logs only while cable routing is on and the current reason has not been logged yet.
    if (engine == nullptr || microphoneReason.isEmpty() || microphoneReasonLogged || ! engine->isCableRouting())
        return;
    // An input that has opened in the meantime skips the log without setting the flag, so a later
    // failure of the same reason is still logged.
    if (engine->getStatus().inputOpen)
        return;
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Kein Mikrofon aktiv: ") + microphoneReason);
    microphoneReasonLogged = true;
}

//==============================================================================
void AppState::applyPreset (const Preset& preset)
{
    setParamsKeepInput (preset.params, preset.name);
}

juce::String AppState::saveUserPreset (const juce::String& name, const juce::String& description)
{
    // Trimmed before both checks and before naming the file, so " Voice " is checked and saved as
    // "Voice".
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return texts::enterName;
    if (isFactoryPresetName (trimmed))
        return texts::factoryNameTaken;

    const auto target = presetFileForSaving (trimmed);
    if (! writeJsonFile (toJsonDocument (makePresetObject (trimmed, description, params)), target))
        return texts::saveFailed + target.getFullPathName();

    // Only a successful write renames the model; params are unchanged, so the engine gets nothing
    // new and only the listeners are told.
    presetName = trimmed;
    modified = false;
    dirty = true;
    notifyParamsChanged();
    return {};
}

//==============================================================================
void AppState::saveMicProfile (const juce::String& deviceName)
{
    // With no input device chosen there is no profile key, and nothing is stored.
    if (deviceName.isEmpty())
        return;

    // The noise measurement is stored along with the parameters, so going back to this microphone
    // brings both back together.
    userSettings().setValue (profileKey (deviceName), toJsonLine (makeObject ({
        { "mic", deviceName },
        { "params", paramsToJson (params) },
        { "preset", presetName },
        { "modified", modified },
        { "noiseFloor", static_cast<double> (noiseFloor) },
        { "noiseRate", noiseRate },
        { "noiseProfile", formatNoiseProfile (noiseProfile) },
    })));
}

bool AppState::loadMicProfile (const juce::String& deviceName)
{
    // Stored by an earlier version or brought by a backup: checked as the cloud's are.
    const auto key = profileKey (deviceName);
    const auto text = userSettings().getValue (key, {});
    const auto profile = parseObject (text);
    // Empty text, text that is not an object, and an object that isValidMicProfile rejects all end
    // here with the model unchanged.
    if (profile.isVoid() || ! isValidMicProfile (profile))
    {
        // Leaving the microphone would store a new profile over it: kept first, once.
        if (text.isNotEmpty()
            && keepUnreadableText (userSettings().getFile().getParentDirectory(), key, text,
                                   texts::profileUnreadable + deviceName + texts::profileUnreadableEnd,
                                   userSettings().getFile())
                   != juce::File())
            userSettings().removeValue (key);
        // The entry is removed only when keepUnreadableText gave back a file; an entry it could
        // not keep stays in the settings.
        return false;
    }

    readStateObject (profile);
    // Missing noise fields read as 0 and an empty profile, the values meaning that nothing was
    // measured.
    noiseFloor = static_cast<float> (static_cast<double> (profile.getProperty ("noiseFloor", 0.0)));
    noiseRate = static_cast<double> (profile.getProperty ("noiseRate", 0.0));
    noiseProfile = parseNoiseProfile (profile.getProperty ("noiseProfile", {}).toString());

    // Order: the engine gets the noise profile first, then the parameters, and only then are the
    // listeners told.
    handNoiseProfileToEngine();
    publishParams();
    notifyParamsChanged();
    return true;
}

void AppState::handNoiseProfileToEngine()
{
    // Also when empty: that clears the engine's estimate, so a microphone without a
    // measurement never runs on the previous microphone's noise.
    if (engine != nullptr)
        engine->setNoiseProfile (noiseProfile);
}

//==============================================================================
juce::String AppState::inputDeviceName()  { return userSettings().getValue (settingsKeys::inputDevice, {}); }
juce::String AppState::cableDeviceName()  { return userSettings().getValue (settingsKeys::cableDevice, {}); }

void AppState::restoreAudioSetup()
{
    if (engine == nullptr)
        return;
    auto& settings = userSettings();

    // An empty stored type keeps the engine's current device type.
    if (const auto type = settings.getValue (settingsKeys::deviceType, {}); type.isNotEmpty())
        engine->setDeviceType (type);
    // A first start uses 48000 Hz and 256 samples.
    engine->setSampleRateAndBufferSize (settings.getDoubleValue (settingsKeys::sampleRate, 48000.0),
                                        settings.getIntValue (settingsKeys::bufferSize, 256));

    engine->setMonitorVolume (static_cast<float> (settings.getDoubleValue (settingsKeys::monitorVolume, 0.8)));
    engine->setMonitorProcessed (settings.getBoolValue (settingsKeys::monitorProcessed, true));
    engine->setCableRouting (settings.getBoolValue (settingsKeys::cableRouting, true));
    // Monitoring starts off on every run, whatever it was before.
    engine->setMonitoring (false);

    // A stored microphone that is missing stays wanted: the watchdog opens it once it
    // is back. Only a first start picks one.
    auto input = inputDeviceName();
    if (input.isEmpty())
        input = chooseFirstMicrophone (engine->getDeviceType(), engine->getInputDeviceNames(),
                                       engine->getOutputDeviceNames(), engine->getCaptureClientNames())
                    .name;

    // The profile is loaded before the input opens, so the device starts on its own parameters; a
    // name chosen just now is stored as well.
    if (input.isNotEmpty())
    {
        loadMicProfile (input);
        settings.setValue (settingsKeys::inputDevice, input);
        engine->openInput (input);
    }

    // Published in every case, since the constructor publishes nothing; without a profile this
    // hands the engine the restored "state".
    publishParams();

    auto cable = cableDeviceName();
    // A stored cable that is no longer listed is replaced by whatever findCableOutputName finds,
    // and that name is then stored.
    if (cable.isEmpty() || ! engine->getOutputDeviceNames().contains (cable))
        cable = engine->findCableOutputName();
    if (cable.isNotEmpty())
    {
        settings.setValue (settingsKeys::cableDevice, cable);
        engine->openCableOutput (cable);
    }

    const auto monitor = settings.getValue (settingsKeys::monitorDevice, {});
    // A stored monitor is opened only while it is still listed; otherwise it stays stored but
    // unopened.
    if (monitor.isNotEmpty() && engine->getOutputDeviceNames().contains (monitor))
        engine->openMonitorOutput (monitor);
    explainMicrophone();
    logMissingMicrophone();
}

void AppState::setInputDevice (const juce::String& name)
{
    const auto current = inputDeviceName();
    // Choosing the device that is already open does nothing; choosing one that failed to open
    // tries again.
    if (name == current && engine != nullptr && engine->getStatus().inputOpen)
        return;

    // The outgoing device's profile is written before the setting changes, because inputDeviceName
    // reads that setting.
    saveMicProfile (current);
    userSettings().setValue (settingsKeys::inputDevice, name);

    // Without a profile only the noise measurement and the input gain go back to zero; every other
    // parameter stays as it was.
    if (! loadMicProfile (name))
    {
        noiseFloor = 0.0f;
        noiseProfile.clear();
        params.input.gainDb = 0.0f;
        handNoiseProfileToEngine();
        publishParams();
        notifyParamsChanged();
    }

    if (engine != nullptr)
        engine->openInput (name);
    explainMicrophone();
    notifyAudioSetupChanged();
}

void AppState::setCableDevice (const juce::String& name)
{
    userSettings().setValue (settingsKeys::cableDevice, name);
    if (engine == nullptr)
        return;
    // An empty name closes the cable output instead of opening one.
    if (name.isNotEmpty())
        engine->openCableOutput (name);
    else
        engine->closeCableOutput();
}

void AppState::setMonitorDevice (const juce::String& name)
{
    userSettings().setValue (settingsKeys::monitorDevice, name);
    // Choosing the cable as monitor switches monitoring off before the output opens.
    if (name.isNotEmpty() && name == cableDeviceName())
        setMonitoring (false);
    if (engine != nullptr)
        engine->openMonitorOutput (name);
}

void AppState::setMonitoring (bool on)
{
    // Monitoring into the cable would feed the voice back into the virtual microphone.
    const auto monitor = userSettings().getValue (settingsKeys::monitorDevice, {});
    // The on/off choice is never written to the settings; only the engine receives it.
    if (monitor.isNotEmpty() && monitor == cableDeviceName())
        on = false;

    if (engine != nullptr)
        engine->setMonitoring (on);
    notifyAudioSetupChanged();
}

void AppState::setCableRouting (bool on)
{
    userSettings().setValue (settingsKeys::cableRouting, on);
    if (engine != nullptr)
        engine->setCableRouting (on);
    notifyAudioSetupChanged();
}

void AppState::setMonitorProcessed (bool on)
{
    userSettings().setValue (settingsKeys::monitorProcessed, on);
    if (engine != nullptr)
        engine->setMonitorProcessed (on);
}

void AppState::setMonitorVolume (float volume)
{
    userSettings().setValue (settingsKeys::monitorVolume, static_cast<double> (volume));
    if (engine != nullptr)
        engine->setMonitorVolume (volume);
}

void AppState::setDeviceType (const juce::String& typeName)
{
    userSettings().setValue (settingsKeys::deviceType, typeName);
    if (engine != nullptr)
        engine->setDeviceType (typeName);
    // A new device type changes the device lists, so the reason for a missing microphone is worked
    // out again.
    explainMicrophone();
}

void AppState::setAudioFormat (double sampleRate, int bufferSize)
{
    userSettings().setValue (settingsKeys::sampleRate, sampleRate);
    userSettings().setValue (settingsKeys::bufferSize, bufferSize);
    if (engine != nullptr)
        engine->setSampleRateAndBufferSize (sampleRate, bufferSize);
}

juce::String AppState::playbackOutput()
{
    if (engine == nullptr)
        return {};
    // An open monitor is returned as it is, without the cable or feedback checks below.
    if (engine->getStatus().monitorOpen)
        return engine->getMonitorDeviceName();

    const auto outputs = engine->getOutputDeviceNames();
    // The user's own choice stands; a choice of ours never plays into the microphone.
    const auto feeding = engine->getOutputsFeedingInput();
    juce::String candidate;

    // The stored choice counts only while the engine still lists it, and it skips the cable and
    // feedback checks.
    if (const auto stored = userSettings().getValue (settingsKeys::monitorDevice, {});
        stored.isNotEmpty() && outputs.contains (stored))
        candidate = stored;

    // First pass headphones only: outputs [cable, "Speakers", "USB Headset"] give "USB Headset";
    // with no headphone match the second pass gives "Speakers".
    const auto firstOutput = [&outputs, &feeding] (bool headphonesOnly)
    {
        for (const auto& name : outputs)
            if (! isVirtualCableName (name) && ! feeding.contains (name)
                && (! headphonesOnly || containsAnyIgnoreCase (name, { "Kopfh", "Headphone", "Headset", "HyperX" })))
                return name;
        return juce::String();
    };
    if (candidate.isEmpty())
        candidate = firstOutput (true);
    if (candidate.isEmpty())
        candidate = firstOutput (false);
    return candidate;
}

bool AppState::ensureMonitorDevice()
{
    if (engine == nullptr)
        return false;
    if (engine->getStatus().monitorOpen)
        return true;

    const auto candidate = playbackOutput();
    if (candidate.isEmpty())
        return false;

    setMonitorDevice (candidate);
    // Success is judged by the candidate still being listed after setMonitorDevice, not by the
    // output having opened.
    return engine->getOutputDeviceNames().contains (candidate);
}

juce::String AppState::connectVirtualCable()
{
    const auto name = engine != nullptr ? engine->findCableOutputName() : juce::String();
    if (name.isEmpty())
        return texts::noVirtualCable;

    setCableDevice (name);
    setCableRouting (true);
    // Routing is switched on even when opening failed; the engine's cableError then becomes the
    // message.
    return engine->getStatus().cableError;
}

//==============================================================================
void AppState::applyCalibration (const CalibrationResult& result)
{
    // A failed calibration changes nothing.
    if (! result.ok)
        return;

    // Only the macros are kept; unlike a preset, the suggestion replaces input gain, channel and
    // mute too.
    const auto macros = params.macros;
    params = result.suggested;
    params.macros = macros;
    normaliseParams (params);

    presetName = texts::calibratedPresetName;
    modified = false;
    // The floor as it will be behind the new input gain.
    noiseFloor = result.noiseFloorDb + result.suggestedGainDb;
    noiseProfile = result.noiseProfile;
    // The sample rate is stored alongside the profile; it is 0 when there is no engine.
    noiseRate = engine != nullptr ? engine->getInputSampleRate() : 0.0;
    handNoiseProfileToEngine();

    dirty = true;
    publishParams();
    // Written into the profile at once, so the measurement belongs to this microphone even if the
    // input changes before the next save.
    saveMicProfile (inputDeviceName());
    notifyParamsChanged();
}

void AppState::setUiMode (int mode)
{
    userSettings().setValue (settingsKeys::uiMode, mode);
    // Listeners are told after the setting is written, so they can read the new mode from the
    // settings.
    listeners.call ([] (Listener& l) { l.uiModeChanged(); });
}

void AppState::setCloseToTray (bool on)
{
    userSettings().setValue (settingsKeys::closeToTray, on);
}

juce::String AppState::setAutostart (bool on)
{
    XdgAutostart autostart;
    // The path of the executable that is running now goes into the entry.
    return setAutostartEntry (autostart, on, juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

bool AppState::isAutostartEnabled() const
{
    return XdgAutostart().isEnabled();
}

juce::File AppState::recordingsFolder()
{
    // An empty or relative stored path gives the default folder in the user's documents.
    return recordingsFolderFor (userSettings().getValue (settingsKeys::recordingsFolder, {}));
}

juce::File AppState::appDataFolder()
{
    return tvp::appDataFolder();
}

juce::String setAutostartEntry (Autostart& autostart, bool on, const juce::File& executable)
{
    // The autostart's std::string result is decoded as UTF-8; an empty result stays empty and
    // means success.
    return juce::String::fromUTF8 ((on ? autostart.enable (executable.getFullPathName().toStdString())
                                       : autostart.disable()).c_str());
}

} // namespace tvp
