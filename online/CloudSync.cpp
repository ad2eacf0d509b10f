#include "online/CloudSync.h"

#include "app/AppFolders.h"
#include "app/AppRules.h"
#include "app/AppState.h"
#include "app/BoundedFile.h"
#include "app/FileSave.h"
#include "app/JsonFile.h"
#include "app/MicProfile.h"
#include "app/PresetFiles.h"
#include "app/UnreadableFile.h"
#include "app/UserText.h"
#include "online/CloudItems.h"

#include <map>

namespace tvp::account
{

namespace
{
    constexpr int syncIntervalMs = 5 * 60 * 1000;

    const auto stateUnreadableNotice = juce::String::fromUTF8 (
        "Der Stand der Cloud-Sicherung konnte nicht gelesen werden; der nächste Abgleich vergleicht alles neu.");
    const auto stateNotSavedNotice = juce::String::fromUTF8 (
        "Der Stand der Cloud-Sicherung konnte nicht gespeichert werden.");

    juce::var deepCopy (const juce::var& value)
    {
        return parseJsonWithin (toJsonLine (value));
    }

    juce::var newObject() { return juce::var (new juce::DynamicObject()); }

    // A preset's entry also names its file: the item stays with that preset, whatever
    // other presets come to be called.
    juce::var versionAndHash (int version, const juce::String& hash, const juce::String& file = {})
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("v", version);
        o->setProperty ("h", hash);
        if (file.isNotEmpty())
            o->setProperty ("f", file);
        return juce::var (o);
    }

    juce::String hashOfPresetFile (const juce::File& file)
    {
        const auto json = readPresetFileJson (file);
        return json.isVoid() ? juce::String() : hashJsonText (json);
    }

    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }

    // For the status line: a refused name may carry marks that reorder the line.
    juce::String describe (const juce::String& kind, const juce::String& name)
    {
        return kind + " \"" + withoutUnsafeCharacters (name) + "\"";
    }

    const juce::StringArray& knownKinds()
    {
        static const juce::StringArray kinds { "preset", "profile", "app_rules", "settings" };
        return kinds;
    }
}

// ---- life -----------------------------------------------------------------------------

CloudSync::CloudSync (AccountManager& accountManager, AppState& state)
    : account (accountManager), appState (state)
{
    account.addListener (this);
    lastSyncMs = appState.userSettings().getValue (settingsKeys::cloudLastSync, "0").getLargeIntValue();
    startTimer (syncIntervalMs);
}

CloudSync::~CloudSync()
{
    stopTimer();
    account.removeListener (this);
    alive->exchange (false);
    requestCancel.cancel();   // the run's requests end at once, whatever the server does
    pool.removeAllJobs (true, 20000);
}

bool CloudSync::isEnabled() const
{
    return account.isSignedIn() && (bool) account.getUser().getProperty ("cloud_sync", false);
}

void CloudSync::timerCallback()
{
    if (isEnabled() && ! busy)
        syncNow ({});
}

void CloudSync::accountChanged()
{
    const bool enabled = isEnabled();
    if (enabled && ! wasEnabled && ! busy)
        juce::Timer::callAfterDelay (1500, [this, flag = alive]
        {
            if (*flag && isEnabled())
                syncNow ({});
        });
    wasEnabled = enabled;
}

// ---- a run ----------------------------------------------------------------------------

void CloudSync::syncNow (StatusCallback callback)
{
    if (busy)
        return;
    if (! isEnabled())
    {
        if (callback)
            callback ("Cloud-Sicherung ist ausgeschaltet.");
        return;
    }

    busy = true;
    statusText = juce::String::fromUTF8 ("Abgleich läuft …");
    auto settingsItems = collectSettingsItems (true);
    const auto deviceName = account.getDeviceName();

    // The state and the preset files are read on the worker: a large library must not
    // hold the window.
    pool.addJob ([this, flag = alive, &accountManager = account, settingsItems = std::move (settingsItems),
                  deviceName, folder = presetsFolder(), file = stateFile(), email = account.getEmail(),
                  callback = std::move (callback)]
    {
        const RequestCancel::Scope cancelScope (requestCancel);
        const auto [oldState, stateUnreadable] = readState (file, email);
        auto local = collectPresetItems (folder, oldState, *flag);
        if (! *flag)
            return;   // taken down while reading: a part of the library is no library
        local.items.insert (local.items.end(), settingsItems.items.begin(), settingsItems.items.end());
        local.unreadableKinds.insert (settingsItems.unreadableKinds.begin(), settingsItems.unreadableKinds.end());
        const auto result = runSync (accountManager, local.items, local.unreadableKinds, oldState, deviceName, *flag);
        result->stateUnreadable = stateUnreadable;
        juce::MessageManager::callAsync ([this, flag, result, callback]
        {
            if (*flag)
                finishSync (*result, callback);
        });
    });
}

juce::String CloudSync::itemKey (const juce::String& kind, const juce::String& name)
{
    return kind + "/" + name;
}

juce::String CloudSync::itemPath (const juce::String& kind, const juce::String& name)
{
    const auto segment = [] (const juce::String& text)
    {
        // A segment of dots alone would be read as "here" or "up one level".
        if (text.containsOnly ("."))
            return text.replace (".", "%2E");
        return juce::URL::addEscapeChars (text, false, false);
    };
    return "/api/v1/sync/" + segment (kind) + "/" + segment (name);
}

std::shared_ptr<CloudSync::Result> CloudSync::runSync (AccountManager& account, const std::vector<LocalItem>& items,
                                                       const std::set<juce::String>& unreadableKinds,
                                                       const juce::var& oldState, const juce::String& deviceName,
                                                       const std::atomic<bool>& alive)
{
    auto result = std::make_shared<Result>();
    auto& r = *result;
    r.newState = deepCopy (oldState);
    if (! isObject (r.newState))
        r.newState = newObject();
    auto* newState = r.newState.getDynamicObject();

    const auto list = account.authorizedRequest ("GET", "/api/v1/sync", {});
    if (! list.ok())
    {
        r.error = list.errorMessage();
        return result;
    }

    // A list that does not read is no empty cloud: taken for one, it would delete here
    // everything synced before.
    const auto* entries = list.json.getProperty ("items", {}).getArray();
    if (entries == nullptr)
    {
        r.error = invalidAnswerMessage();
        return result;
    }
    std::map<juce::String, juce::var> cloud;
    for (const auto& entry : *entries)
    {
        const auto key = itemKey (entry.getProperty ("kind", {}).toString(), entry.getProperty ("name", {}).toString());
        cloud[key] = entry;
    }

    const auto notSynced = [&r] (const juce::String& kind, const juce::String& name, const HttpResponse& answer)
    {
        r.notSynced.add (describe (kind, name) + " (" + (answer.status == 0 ? answer.errorMessage() : juce::String (answer.status)) + ")");
    };

    const auto download = [&] (const juce::String& kind, const juce::String& name) -> juce::var
    {
        const auto answer = account.authorizedRequest ("GET", itemPath (kind, name), {});
        if (answer.ok())
            return answer.json.getProperty ("data", {});
        if (answer.status != 404)
        {
            r.error = answer.errorMessage();
            notSynced (kind, name, answer);
        }
        return {};
    };

    const auto upload = [&] (const LocalItem& item, int baseVersion)
    {
        auto* body = new juce::DynamicObject();
        body->setProperty ("base_version", baseVersion);
        body->setProperty ("data", item.data);
        body->setProperty ("device_name", deviceName);
        const auto answer = account.authorizedRequest ("PUT", itemPath (item.kind, item.name), juce::var (body));
        if (answer.ok())
        {
            newState->setProperty (itemKey (item.kind, item.name),
                                   versionAndHash ((int) answer.json.getProperty ("version", 0), item.hash));
            ++r.uploaded;
            return;
        }
        // A conflict (409) is settled by the next run, which sees the cloud's change; it
        // is not uploaded now and is told as such.
        if (answer.status != 409)
            r.error = answer.errorMessage();
        notSynced (item.kind, item.name, answer);
    };

    const auto stateOf = [&] (const juce::String& key) { return oldState.getProperty (key, {}); };
    const auto cloudChanged = [] (const juce::var& s, int version)
    {
        return s.isVoid() || (int) s.getProperty ("v", -1) != version;
    };

    // Local pass.
    std::set<juce::String> localKeys;
    for (const auto& item : items)
    {
        if (! alive)
            return result;

        const auto key = itemKey (item.kind, item.name);
        localKeys.insert (key);
        const auto s = stateOf (key);
        const auto found = cloud.find (key);
        const bool localChanged = s.isVoid() || s.getProperty ("h", {}).toString() != item.hash;

        if (found == cloud.end())
        {
            upload (item, 0);
            continue;
        }

        const auto& entry = found->second;
        const int version = (int) entry.getProperty ("version", 0);
        if ((bool) entry.getProperty ("deleted", false))
        {
            if (localChanged)
                upload (item, version);
            else
            {
                r.toDelete.push_back (item);
                newState->removeProperty (key);
                ++r.removed;
            }
            continue;
        }

        const bool changedInCloud = cloudChanged (s, version);
        if (localChanged && changedInCloud)
        {
            const auto data = download (item.kind, item.name);
            if (data.isVoid())
                continue;
            if (hashJsonText (data) == item.hash)
            {
                newState->setProperty (key, versionAndHash (version, item.hash));
                continue;
            }
            ++r.conflicts;
            if (! isValidCloudItem (item.kind, item.name, data))
            {
                r.skipped.add (describe (item.kind, item.name));
                upload (item, version);   // nothing of the cloud's side to keep
                continue;
            }
            // The cloud's side is kept here before this side goes up over it: the upload
            // waits for the next run, which the stored copy's state entry lets through.
            const auto settled = versionAndHash (version, hashJsonText (data), item.file);
            if (item.kind == "preset")
            {
                auto copy = deepCopy (data);
                const auto copyName = sanitizeItemName (copy.getProperty ("name", item.name).toString() + " (Cloud)");
                if (auto* o = copy.getDynamicObject())
                    o->setProperty ("name", copyName);
                r.incoming.push_back ({ -1, copy, copyName, "preset", {}, {}, key, settled });
            }
            else
            {
                r.cloudCopies.push_back ({ -1, data, item.name, item.kind, {}, {}, key, settled });
            }
        }
        else if (localChanged)
        {
            upload (item, version);
        }
        else if (changedInCloud)
        {
            const auto data = download (item.kind, item.name);
            if (data.isVoid())
                continue;
            if (! isValidCloudItem (item.kind, item.name, data))
            {
                // Not applied; remembered as seen, so the next local change replaces it.
                r.skipped.add (describe (item.kind, item.name));
                newState->setProperty (key, versionAndHash (version, item.hash));
                continue;
            }
            r.incoming.push_back ({ version, data, item.name, item.kind, item.file, item.hash });
            ++r.downloaded;
        }
    }

    // Every preset item recorded with what was read here names its preset's file: those
    // stored or found the same now, and those that stay in step (a state from before files
    // were named learns them here).
    for (const auto& item : items)
        if (item.file.isNotEmpty())
            if (auto* entry = newState->getProperty (itemKey (item.kind, item.name)).getDynamicObject();
                entry != nullptr && entry->getProperty ("h").toString() == item.hash)
                entry->setProperty ("f", item.file);

    // Cloud pass, in key order.
    for (const auto& [key, entry] : cloud)
    {
        if (! alive)
            return result;
        if (localKeys.count (key) > 0)
            continue;

        const auto kind = entry.getProperty ("kind", {}).toString();
        const auto name = entry.getProperty ("name", {}).toString();
        const int version = (int) entry.getProperty ("version", 0);
        const auto s = stateOf (key);

        if ((bool) entry.getProperty ("deleted", false))
        {
            newState->removeProperty (key);
            continue;
        }
        // Only what can be stored here is fetched: an item of another kind or under a
        // name this side would store differently would come back on every run.
        if (! knownKinds().contains (kind) || name.isEmpty() || sanitizeItemName (name) != name
            || ((kind == "settings" || kind == "app_rules") && name != "main"))
        {
            if (knownKinds().contains (kind))
                r.skipped.add (describe (kind, name));
            continue;
        }

        if (! cloudChanged (s, version))
        {
            // Gone here. Only when every local item of this kind could be read: a file
            // that merely failed to read is no deletion.
            if (unreadableKinds.count (kind) > 0)
                continue;
            const auto answer = account.authorizedRequest (
                "DELETE", itemPath (kind, name) + "?base_version=" + juce::String (version)
                              + "&device_name=" + juce::URL::addEscapeChars (deviceName, true, true), {});
            if (answer.ok())
            {
                newState->removeProperty (key);
                ++r.removed;
            }
            continue;
        }

        const auto data = download (kind, name);
        if (data.isVoid())
            continue;
        if (! isValidCloudItem (kind, name, data))
        {
            r.skipped.add (describe (kind, name));
            continue;
        }
        r.incoming.push_back ({ version, data, name, kind });
        ++r.downloaded;
    }
    return result;
}

void CloudSync::finishSync (const Result& result, const StatusCallback& callback)
{
    profilesChanged = false;
    auto newState = result.newState;

    for (const auto& item : result.toDelete)
        deleteLocalItem (item);

    // An item from the cloud that cannot be stored here is neither loaded nor a conflict
    // kept but an item not synced, with the reason (the save itself is logged with its
    // file). A conflict copy that is stored settles its item's conflict.
    auto conflictsKept = result.conflicts, loaded = result.downloaded;
    auto notSynced = result.notSynced;
    const auto written = [&] (const IncomingItem& item, const juce::String& error)
    {
        if (error.isNotEmpty())
        {
            --(item.version < 0 ? conflictsKept : loaded);
            notSynced.add (describe (item.kind, item.name) + " (" + error + ")");
        }
        else if (item.version < 0)
        {
            newState.getDynamicObject()->setProperty (item.settles, item.settledState);
        }
        return error.isEmpty();
    };

    // Presets are written where they belong: over the local preset of their item while it
    // still holds what the run read, else (new in the cloud, a conflict copy) to a file of
    // their own. Never over another preset.
    PresetWriteTargets targets;
    for (const auto& item : result.incoming)
    {
        if (item.kind != "preset")
        {
            writeLocalItem (item.kind, item.name, item.data);
            continue;
        }

        juce::File target;
        if (item.file.isNotEmpty())
        {
            target = fileInFolder (presetsFolder(), item.file);
            if (hashOfPresetFile (target) != item.localHash)
                continue;   // changed meanwhile: the next run sees both sides
        }
        else
        {
            target = targets.newFileFor (presetNameOf (item.data, item.name));
        }

        if (written (item, writePresetItem (item.data, item.name, target)) && item.version >= 0)
            newState.getDynamicObject()->setProperty (
                itemKey (item.kind, item.name), versionAndHash (item.version, hashOfPresetFile (target), target.getFileName()));
    }

    for (const auto& copy : result.cloudCopies)
    {
        conflictFolder().createDirectory();
        written (copy, writeTextFileCrlf (conflictCopyFile (copy.kind, copy.name), toJsonDocument (copy.data)));
    }

    if (! result.incoming.empty())
    {
        const auto stored = collectSettingsItems (false).items;
        for (const auto& item : result.incoming)
        {
            if (item.version < 0 || item.kind == "preset")
                continue;
            for (const auto& local : stored)
                if (local.kind == item.kind && local.name == item.name)
                    newState.getDynamicObject()->setProperty (itemKey (item.kind, item.name),
                                                              versionAndHash (item.version, local.hash));
        }
    }
    // The run ends by writing its state: one that is there but does not read is kept
    // first (and not written over when it cannot be kept).
    if (! result.stateUnreadable || keepUnreadableFile (stateFile(), stateUnreadableNotice) != juce::File())
        saveState (newState);

    if (profilesChanged)
        appState.loadMicProfile (appState.inputDeviceName());
    appState.notifyParamsChanged();
    busy = false;

    if (result.error.isNotEmpty())
    {
        statusText = "Abgleich fehlgeschlagen: " + result.error;
    }
    else
    {
        lastSyncMs = juce::Time::currentTimeMillis();
        appState.userSettings().setValue (settingsKeys::cloudLastSync, juce::String (lastSyncMs));
        statusText = "Zuletzt abgeglichen: " + juce::Time (lastSyncMs).formatted ("%d.%m.%Y %H:%M");
        // A run that kept conflicts says so even when this side goes up only in the next.
        if (result.uploaded + loaded + result.removed + conflictsKept > 0)
        {
            statusText << "  (" << result.uploaded << " hochgeladen, " << loaded << " geladen";
            if (conflictsKept > 0)
                statusText << ", " << conflictsKept << " Konflikte";
            statusText << ")";
        }
    }
    if (! notSynced.isEmpty())
    {
        const auto count = notSynced.size();
        statusText << juce::String::fromUTF8 (" – ") << count
                   << (count == 1 ? " Eintrag" : juce::String::fromUTF8 (" Einträge")) << " nicht abgeglichen";
        juce::Logger::writeToLog ("Cloud-Sicherung: nicht abgeglichen: " + notSynced.joinIntoString (", "));
    }
    if (! result.skipped.isEmpty())
        statusText << juce::String::fromUTF8 (" – übersprungen, da ungültig: ") << result.skipped.joinIntoString (", ");

    if (callback)
        callback (statusText);
}

// ---- state file -----------------------------------------------------------------------

juce::File CloudSync::stateFile()
{
    return appDataFolder().getChildFile ("cloud_sync_state.json");
}

juce::File CloudSync::conflictFolder()
{
    return appDataFolder().getChildFile ("Cloud-Konflikte");
}

juce::File CloudSync::conflictCopyFile (const juce::String& kind, const juce::String& name)
{
    // A copy still there may hold a conflict not yet settled by hand: a later one goes
    // beside it, numbered as items whose names clash are (" (2)", " (3)", …).
    const auto stem = juce::File::createLegalFileName (kind + " " + name + " (Cloud)").trimCharactersAtStart (". ");
    auto file = conflictFolder().getChildFile (stem + ".json");
    for (int n = 2; file.exists() || file.isSymbolicLink(); ++n)
        file = conflictFolder().getChildFile (stem + " (" + juce::String (n) + ").json");
    return file;
}

CloudSync::StateRead CloudSync::readState (const juce::File& file, const juce::String& email)
{
    juce::String text;
    const auto error = readTextFileWithin (file, maxJsonTextBytes, text);
    auto state = parseJsonWithin (text);
    // Another account's state reads; it is replaced as it should be.
    const bool unreadable = (file.exists() || file.isSymbolicLink())
                         && (error.isNotEmpty() || (text.isNotEmpty() && ! isObject (state)));
    if (! isObject (state) || state.getProperty ("account", {}).toString() != email)
        return { newObject(), unreadable };
    return { state, unreadable };
}

juce::var CloudSync::loadState()
{
    auto [state, unreadable] = readState (stateFile(), account.getEmail());
    if (unreadable)
        keepUnreadableFile (stateFile(), stateUnreadableNotice);
    return state;
}

void CloudSync::saveState (juce::var state)
{
    if (auto* o = state.getDynamicObject(); o != nullptr && ! state.isArray())
        o->setProperty ("account", account.getEmail());
    // Nobody waits for this save: a failure is told to the user.
    tellSaveResult (stateFile(), saveJsonFile (toJsonDocument (state), stateFile()), stateNotSavedNotice);
}

// ---- items ----------------------------------------------------------------------------

CloudSync::LocalItems CloudSync::collectLocalItems (bool atRunStart, const juce::var& state)
{
    auto local = collectPresetItems (presetsFolder(), state, std::atomic<bool> (true));
    auto rest = collectSettingsItems (atRunStart);
    local.items.insert (local.items.end(), rest.items.begin(), rest.items.end());
    local.unreadableKinds.insert (rest.unreadableKinds.begin(), rest.unreadableKinds.end());
    return local;
}

CloudSync::LocalItems CloudSync::collectPresetItems (const juce::File& folder, const juce::var& state,
                                                    const std::atomic<bool>& keepReading)
{
    // Every user preset file that reads, each once; a file in the folder that does not
    // read is remembered, so that nothing in the cloud is deleted for it.
    LocalItems local;
    juce::Array<juce::File> unreadable;
    std::vector<PresetIdentity> identities;
    for (auto& [file, json] : readPresetFolder (folder, &unreadable, &keepReading))
    {
        const auto name = sanitizeItemName (json.getProperty ("name", {}).toString());
        if (name.isEmpty())
            continue;
        const auto hash = hashJsonText (json);
        identities.push_back ({ file.getFileName(), name, hash });
        local.items.push_back ({ "preset", name, std::move (json), hash, file.getFileName() });
    }
    if (! unreadable.isEmpty())
        local.unreadableKinds.insert ("preset");

    const auto names = presetItemNames (identities, state);
    for (size_t i = 0; i < names.size(); ++i)
        local.items[i].name = names[i];
    return local;
}

CloudSync::LocalItems CloudSync::collectSettingsItems (bool atRunStart)
{
    LocalItems local;
    const auto add = [&local] (const juce::String& kind, const juce::String& name, const juce::var& data)
    {
        if (name.isNotEmpty() && ! data.isVoid())
            local.items.push_back ({ kind, name, data, hashJsonText (data) });
    };

    if (atRunStart)
        appState.saveMicProfile (appState.inputDeviceName());

    auto& settings = appState.userSettings();
    for (const auto& key : settings.getAllProperties().getAllKeys())
    {
        if (! key.startsWith ("profile_"))
            continue;
        const auto data = parseJsonWithin (settings.getValue (key));
        if (data.isVoid())
            local.unreadableKinds.insert ("profile");
        else
            add ("profile", sanitizeItemName (data.getProperty ("mic", {}).toString()), data);
    }

    // The rules as stored; a text that does not read as a list (a backup may have
    // brought anything) is neither uploaded nor taken for deleted rules.
    const auto ruleList = parseJsonWithin (settings.getValue (settingsKeys::appRules, "[]"));
    if (ruleList.isArray())
    {
        auto* rules = new juce::DynamicObject();
        rules->setProperty ("rules", ruleList);
        rules->setProperty ("autoSwitch", settings.getBoolValue (settingsKeys::appAutoSwitch, false));
        add ("app_rules", "main", juce::var (rules));
    }
    else
    {
        local.unreadableKinds.insert ("app_rules");
    }

    auto* values = new juce::DynamicObject();
    values->setProperty ("uiMode", settings.getIntValue (settingsKeys::uiMode, 0));
    values->setProperty ("monitorVolume", (double) (float) settings.getDoubleValue (settingsKeys::monitorVolume, 0.8));
    values->setProperty ("monitorProcessed", settings.getBoolValue (settingsKeys::monitorProcessed, true));
    values->setProperty ("closeToTray", settings.getBoolValue (settingsKeys::closeToTray, true));
    add ("settings", "main", juce::var (values));

    return local;
}

juce::String CloudSync::presetNameOf (const juce::var& data, const juce::String& itemName)
{
    return sanitizeItemName (data.getProperty ("name", itemName).toString());
}

juce::String CloudSync::writePresetItem (const juce::var& data, const juce::String& itemName, const juce::File& target)
{
    const auto presetName = presetNameOf (data, itemName);
    if (presetName.isEmpty() || target.getParentDirectory() != presetsFolder())
        return juce::String::fromUTF8 ("Kein gültiger Preset-Name.");

    // The file carries a name the list can show: one without a name of its own takes
    // the item's, and marks that would reorder the list's text are dropped.
    auto stored = data;
    const auto given = data.getProperty ("name", {}).toString();
    if (data.getDynamicObject() != nullptr && (! data.hasProperty ("name") || withoutUnsafeCharacters (given) != given))
    {
        stored = deepCopy (data);
        stored.getDynamicObject()->setProperty ("name", data.hasProperty ("name") ? withoutUnsafeCharacters (given) : presetName);
    }
    presetsFolder().createDirectory();
    return writeTextFileCrlf (target, toJsonDocument (stored));
}

void CloudSync::writeLocalItem (const juce::String& kind, const juce::String& name, const juce::var& data)
{
    if (kind == "preset")
    {
        writePresetItem (data, name, PresetWriteTargets().newFileFor (presetNameOf (data, name)));
    }
    else if (kind == "profile")
    {
        const auto mic = data.getProperty ("mic", {}).toString();
        if (mic.isEmpty())
            return;
        appState.userSettings().setValue (profileKey (mic), toJsonLine (data));
        if (mic == appState.inputDeviceName())
            profilesChanged = true;
    }
    else if (kind == "app_rules")
    {
        juce::Array<AppRule> rules;
        if (const auto* list = data.getProperty ("rules", {}).getArray())
            for (const auto& element : *list)
                rules.add ({ (bool) element.getProperty ("enabled", true), element.getProperty ("process", {}).toString(),
                             element.getProperty ("preset", {}).toString() });
        appState.saveAppRules (rules);
        appState.setAppAutoSwitch ((bool) data.getProperty ("autoSwitch", false));
    }
    else if (kind == "settings")
    {
        appState.setUiMode (juce::jlimit (0, 2, (int) data.getProperty ("uiMode", 0)));
        appState.setMonitorVolume ((float) (double) data.getProperty ("monitorVolume", 0.8));
        appState.setMonitorProcessed ((bool) data.getProperty ("monitorProcessed", true));
        appState.setCloseToTray ((bool) data.getProperty ("closeToTray", true));
    }
}

void CloudSync::deleteLocalItem (const LocalItem& item)
{
    const auto& kind = item.kind;
    const auto& name = item.name;
    if (kind == "preset")
    {
        // Only the preset that was synced as this item, and only as it was read.
        const auto file = fileInFolder (presetsFolder(), item.file);
        if (item.file.isNotEmpty() && hashOfPresetFile (file) == item.hash)
            file.deleteFile();
    }
    else if (kind == "profile")
    {
        auto& settings = appState.userSettings();
        for (const auto& key : settings.getAllProperties().getAllKeys())
            if (key.startsWith ("profile_")
                && sanitizeItemName (parseJsonWithin (settings.getValue (key)).getProperty ("mic", {}).toString()) == name)
                settings.removeValue (key);
    }
}

} // namespace tvp::account
