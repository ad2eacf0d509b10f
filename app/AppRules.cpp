#include "app/AppRules.h"

#include "app/AppState.h"
#include "app/JsonFile.h"
#include "app/platform/ProcessList.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        // log lines
        const auto ruleStarted = juce::String::fromUTF8 ("Programm-Profil aktiv: ");   // + program -> preset
        const auto ruleEnded = juce::String::fromUTF8 ("Programm-Profil beendet: ");    // + program
    }
}

juce::String appRulesToJson (const juce::Array<AppRule>& rules)
{
    juce::Array<juce::var> array;
    for (const auto& rule : rules)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty ("enabled", rule.enabled);
        object->setProperty ("process", programNameText (rule.process));
        object->setProperty ("preset", rule.preset);
        array.add (juce::var (object.get()));
    }
    return toJsonLine (juce::var (array));
}

juce::Array<AppRule> appRulesFromJson (const juce::String& text)
{
    juce::Array<AppRule> rules;
    const auto json = parseJsonWithin (text);
    const auto* array = json.getArray();
    if (array == nullptr)
        return rules;

    for (const auto& element : *array)
    {
        AppRule rule;
        if (element.getDynamicObject() != nullptr)
        {
            rule.enabled = static_cast<bool> (element.getProperty ("enabled", true));
            rule.process = element.getProperty ("process", {}).toString();
            rule.preset = element.getProperty ("preset", {}).toString();
        }
        rules.add (rule);
    }
    return rules;
}

juce::String programNameText (const juce::String& name)
{
    return juce::String::fromUTF8 (programName (name.toStdString()).c_str());
}

juce::StringArray suggestedProcessNames()
{
    // What /proc shows as the executable's file name, lower-cased.
    return {
        "discord",                 // voice chat
        "teamspeak",
        "ts3client_linux_amd64",
        "mumble",
        "obs",                     // streaming
        "zoom",                    // meetings
        "teams-for-linux",
        "chrome",                  // browsers (web meetings and calls)
        "chromium",
        "firefox",
        "firefox-esr",
        "msedge",
        "steam",                   // games and their launchers
        "heroic",
        "minecraft-launcher",
        "java",                    // Minecraft: Java Edition
        "cs2",
    };
}

//==============================================================================
juce::Array<AppRule> AppState::loadAppRules()
{
    return appRulesFromJson (userSettings().getValue (settingsKeys::appRules, {}));
}

void AppState::saveAppRules (const juce::Array<AppRule>& rules)
{
    userSettings().setValue (settingsKeys::appRules, appRulesToJson (rules));
    checkAppRules();
}

void AppState::setAppAutoSwitch (bool on)
{
    userSettings().setValue (settingsKeys::appAutoSwitch, on);
    checkAppRules();
}

juce::StringArray AppState::runningProcessNames()
{
    // Whatever list stands in: a juce::String made of bytes that are not UTF-8 reads
    // past them.
    juce::StringArray names;
    for (const auto& name : processList->runningProcessNames())
        names.add (juce::String::fromUTF8 (programName (name).c_str()));
    return names;
}

void AppState::checkAppRules()
{
    juce::String matchedProcess, matchedPreset;

    if (userSettings().getBoolValue (settingsKeys::appAutoSwitch, false))
    {
        const auto running = runningProcessNames();
        for (const auto& rule : loadAppRules())
        {
            if (! rule.enabled || rule.process.isEmpty() || rule.preset.isEmpty())
                continue;
            // lower-cased as the list is (A-Z only, whatever the locale); blanks at the
            // ends stay: saving takes them off
            if (running.contains (juce::String::fromUTF8 (toLowerAscii (rule.process.toStdString()).c_str())))
            {
                matchedProcess = rule.process;
                matchedPreset = rule.preset;
                break;
            }
        }
    }

    if (matchedProcess.isNotEmpty())
    {
        if (matchedProcess == ruleSwitch.activeProcess())
            return;

        // The preset files are read only when another rule starts to match.
        for (const auto& preset : loadPresets())
        {
            if (preset.name != matchedPreset)
                continue;

            ruleSwitch.start (matchedProcess, userState());
            applyPreset (preset);
            juce::Logger::writeToLog (texts::ruleStarted + matchedProcess + " -> " + matchedPreset);
            return;
        }
        return;   // no such preset (yet): the next check tries again
    }

    const auto process = ruleSwitch.activeProcess();
    if (const auto own = ruleSwitch.end())
    {
        takeUserState (*own);
        dirty = true;
        publishParams();
        notifyParamsChanged();
        juce::Logger::writeToLog (texts::ruleEnded + process);
    }
}

} // namespace tvp
