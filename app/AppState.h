#pragma once

#include "app/AppRuleSwitch.h"
#include "app/AppRules.h"
#include "app/PresetFiles.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "app/platform/DefaultSource.h"
#include "app/platform/ProcessList.h"
#include "engine/params/ChainParams.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace tvp
{

class AudioEngine;
class Autostart;
struct CalibrationResult;

// The one model of the application, on the message thread: the parameters with the
// current preset's name and modified mark, the settings store, the microphone
// profiles and the audio setup. Every parameter change goes through it; it hands the
// engine the parameters with the macros applied and tells its listeners, in the
// order they were added, after the engine has them. "state" is written at the next
// one-second tick after a change, the settings file a second after that.
class AppState : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // params, presetName or modified changed; AppState::editOrigin says whose edit
        // it was
        virtual void paramsChanged() {}
        // devices, routing or monitoring changed, or the engine reported a device change
        virtual void audioSetupChanged() {}
        // the setting "uiMode" was written
        virtual void uiModeChanged() {}
    };

    // Reads "state", creates the presets folder and starts the timer. Publishes
    // nothing: restoreAudioSetup does, once the devices are set up. `engine` may be
    // null (no audio), and must outlive this object otherwise. The process list (for
    // app rules) and the default-microphone access default to the system's own
    // (/proc and the sound server); tests hand in stand-ins.
    explicit AppState (AudioEngine* engine,
                       std::unique_ptr<ProcessList> processList = nullptr,
                       std::unique_ptr<DefaultSource> defaultSource = nullptr);
    // Writes everything (saveAll).
    ~AppState() override;

    // Writes "state" and the current microphone's profile, then the settings file, at
    // once. While an app rule is in effect both hold the user's own state from before it;
    // what runs stays as it is. German error text, empty on success; a failure is also
    // logged and told to the user (see SettingsStore).
    juce::String saveAll();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);   // also safe during a notification

    // ---- parameters -------------------------------------------------------------------
    // The edit path: mutator, normalise, modified and dirty, publication, paramsChanged.
    // `origin` is the listener (a page) whose control made the edit: it reads its own
    // edit back as editOrigin while the listeners are told.
    void updateParams (const std::function<void (ChainParams&)>& mutator, const Listener* origin = nullptr);
    void setMuted (bool muted);
    // New macro values; leaves the modified mark as it is.
    void setMacros (const MacroParams& macros);
    // Takes the parameters except input gain, channel, mute and the macros, under
    // `name`, not modified.
    void setParamsKeepInput (const ChainParams& newParams, const juce::String& name);
    // What the engine runs: params with its own macros applied.
    ChainParams effectiveParams() const;
    // Hands effectiveParams() to the engine's live and A/B chains; no notification.
    void publishParams();
    // Tells the listeners of a change made elsewhere (editOrigin null).
    void notifyParamsChanged();
    void saveState();
    void timerCallback() override;

    // ---- presets ----------------------------------------------------------------------
    void applyPreset (const Preset& preset);
    // Stores the current parameters as a user preset file. German error text, empty on
    // success.
    juce::String saveUserPreset (const juce::String& name, const juce::String& description);

    // ---- microphone profiles ----------------------------------------------------------
    void saveMicProfile (const juce::String& deviceName);
    // Replaces the current state with the stored profile; false, changing nothing,
    // when there is none.
    bool loadMicProfile (const juce::String& deviceName);

    // ---- audio setup ------------------------------------------------------------------
    void restoreAudioSetup();
    void setInputDevice (const juce::String& name);
    void setCableDevice (const juce::String& name);
    void setMonitorDevice (const juce::String& name);
    void setMonitoring (bool on);
    void setCableRouting (bool on);
    void setMonitorProcessed (bool on);
    void setMonitorVolume (float volume);
    void setDeviceType (const juce::String& typeName);
    void setAudioFormat (double sampleRate, int bufferSize);
    // The output playback and monitoring use: the open monitor output, else the one
    // ensureMonitorDevice would open (the stored choice, else headphones, else the first
    // output that is neither the cable nor feeds the microphone); empty when there is
    // none. Asks the sound server for its devices.
    juce::String playbackOutput();
    // Makes sure a monitor output is open, choosing one when needed; false when none
    // could be found.
    bool ensureMonitorDevice();
    // Routes the processed voice to the first virtual cable found. German error text,
    // empty on success.
    juce::String connectVirtualCable();
    juce::String inputDeviceName();
    juce::String cableDeviceName();
    // Why no microphone plays (the device type, what it lists and why each was passed
    // over); empty while one plays or is being opened. Logged once while routing is on.
    const juce::String& noMicrophoneReason() const  { return microphoneReason; }

    // ---- calibration and user settings ------------------------------------------------
    void applyCalibration (const CalibrationResult& result);
    void setUiMode (int mode);
    void setCloseToTray (bool on);
    // German error text, empty on success.
    juce::String setAutostart (bool on);
    bool isAutostartEnabled() const;
    juce::File recordingsFolder();
    static juce::File appDataFolder();

    // The settings store (opened with the model).
    juce::PropertiesFile& userSettings();

    // ---- backup -----------------------------------------------------------------------
    // Writes every setting and every user preset into one JSON file. German error
    // text, empty on success.
    juce::String createBackup (const juce::File& target);
    // Reads such a file back: the settings this program keeps (never "serverUrl"), the
    // presets into the presets folder, and a restored "state" and profile of the
    // current microphone into the model at once. Refuses anything that is not a
    // backup without changing a thing. German error text, empty on success; presets
    // that could not be written, and entries the preset import would refuse, are named
    // in it.
    juce::String restoreBackup (const juce::File& source);

    // ---- app rules --------------------------------------------------------------------
    juce::Array<AppRule> loadAppRules();
    // Stores the rules (program names trimmed and lower-cased), then checks them.
    void saveAppRules (const juce::Array<AppRule>& rules);
    // Stores the switch, then checks the rules (so switching off ends a rule at once).
    void setAppAutoSwitch (bool on);
    // Applies the preset of the first enabled rule whose program runs, remembering the
    // state from before the first switch; brings that state back once no rule matches.
    // Runs at every third timer tick.
    void checkAppRules();
    // The running executables: lower case, sorted, each once.
    juce::StringArray runningProcessNames();
    // The rule in effect and the user's state from before it.
    const AppRuleSwitch& appRuleSwitch() const  { return ruleSwitch; }

    // ---- default microphone -----------------------------------------------------------
    // Makes the virtual cable's capture side the system's default microphone,
    // remembering the previous default ("prevDefaultMicId", "prevDefaultMicName")
    // unless that already is a virtual cable or cannot be read. German error text,
    // empty on success.
    juce::String makeVirtualMicDefault();
    // Gives the default back to the remembered microphone and forgets its id. German
    // error text, empty on success.
    juce::String restorePreviousDefaultMic();
    // The friendly name of the current default microphone; empty when unreadable.
    juce::String defaultMicName();

    // Readable by everyone; changed only through the operations above.
    AudioEngine* const engine;
    std::unique_ptr<SettingsStore> settingsStore;
    juce::ListenerList<Listener> listeners;
    ChainParams params;
    // During paramsChanged: the listener whose own edit is being told; null for every
    // change made elsewhere (a preset, the calibration, a restore, an app rule, a
    // microphone's profile, another page). A page's undo history starts anew on those.
    const Listener* editOrigin = nullptr;
    juce::String presetName { "Natural Studio" };
    bool modified = false;
    bool dirty = false;
    float noiseFloor = 0.0f;            // dBFS; 0 when none was measured
    std::vector<float> noiseProfile;    // empty when none
    double noiseRate = 0.0;             // Hz at which noiseProfile was learned
    int tickCount = 0;

private:
    void tellParamsChanged (const Listener* origin);
    void notifyAudioSetupChanged();
    void explainMicrophone();
    void logMissingMicrophone();
    juce::String microphoneReason;
    bool microphoneReasonLogged = false;
    void handNoiseProfileToEngine();
    // Takes params, preset name and modified mark from a "state" or profile object.
    void readStateObject (const juce::var& state);
    AppRuleSwitch::UserState userState() const;
    void takeUserState (const AppRuleSwitch::UserState& state);

    std::unique_ptr<ProcessList> processList;
    std::unique_ptr<DefaultSource> defaultSource;
    AppRuleSwitch ruleSwitch;

    JUCE_DECLARE_NON_COPYABLE (AppState)
};

// Writes (on) or removes (off) the login start of `executable` with "--minimized".
// German error text, empty on success.
juce::String setAutostartEntry (Autostart& autostart, bool on, const juce::File& executable);

} // namespace tvp
