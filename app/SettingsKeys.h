#pragma once

#include <string_view>

namespace tvp
{

// Every key of the settings store that this program keeps, written out once. Code
// that reads or writes a setting names it from here.
namespace settingsKeys
{
    // the current parameters, preset name and modified mark
    inline constexpr const char* state = "state";
    // audio setup
    inline constexpr const char* inputDevice = "inputDevice";
    inline constexpr const char* cableDevice = "cableDevice";
    inline constexpr const char* monitorDevice = "monitorDevice";
    inline constexpr const char* deviceType = "deviceType";
    inline constexpr const char* sampleRate = "sampleRate";
    inline constexpr const char* bufferSize = "bufferSize";
    inline constexpr const char* monitorVolume = "monitorVolume";
    inline constexpr const char* monitorProcessed = "monitorProcessed";
    inline constexpr const char* cableRouting = "cableRouting";
    // user settings
    inline constexpr const char* uiMode = "uiMode";
    inline constexpr const char* closeToTray = "closeToTray";
    inline constexpr const char* recordingsFolder = "recordingsFolder";
    // main window
    inline constexpr const char* windowState = "windowState";
    inline constexpr const char* trayHintShown = "trayHintShown";
    // app rules
    inline constexpr const char* appAutoSwitch = "appAutoSwitch";
    inline constexpr const char* appRules = "appRules";
    // the microphone that was the default before the virtual one
    inline constexpr const char* prevDefaultMicId = "prevDefaultMicId";
    inline constexpr const char* prevDefaultMicName = "prevDefaultMicName";
    // cloud backup
    inline constexpr const char* cloudLastSync = "cloudLastSync";
    // the web service's address
    inline constexpr const char* serverUrl = "serverUrl";

    // A microphone's profile: this prefix and a hash of the device name (profileKey).
    inline constexpr const char* profilePrefix = "profile_";

    // One entry per key above. A backup holds every stored setting; a restore writes
    // back the entries marked restorable and the profiles, so a key added here is backed
    // up and restored without more code. A key that must never come from a backup
    // (such as the sign-in address: a backup from someone else must not redirect the
    // sign-in) is entered with restorable false.
    struct Entry
    {
        const char* name;
        bool restorable = true;
    };

    inline constexpr Entry registered[] {
        { state }, { inputDevice }, { cableDevice }, { monitorDevice }, { deviceType }, { sampleRate },
        { bufferSize }, { monitorVolume }, { monitorProcessed }, { cableRouting }, { uiMode },
        { closeToTray }, { recordingsFolder }, { windowState }, { trayHintShown }, { appAutoSwitch },
        { appRules }, { prevDefaultMicId }, { prevDefaultMicName }, { cloudLastSync }, { serverUrl, false },
    };

    constexpr bool eachRegisteredOnce()
    {
        for (const auto& a : registered)
            for (const auto& b : registered)
                if (&a != &b && std::string_view (a.name) == b.name)
                    return false;
        return true;
    }
    static_assert (eachRegisteredOnce(), "a settings key is registered twice");
}

} // namespace tvp
