#pragma once

#include "online/AccountManager.h"
#include "online/RequestCancel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tvp
{
class AppState;
}

namespace tvp::account
{

// Keeps presets, microphone profiles, app rules and a group of settings in step with the
// cloud, both ways, while the user is signed in with cloud backup on: every five
// minutes, 1.5 s after it becomes available, and on request. Per item a three-way
// comparison of the local item, the cloud's list and the state of the last run decides.
// The requests run on a worker; local changes happen afterwards on the message thread.
// Nothing is lost: a conflict keeps both sides, a local item that cannot be read is
// never deleted in the cloud, and items from the cloud that are not valid are skipped
// and named in the status.
class CloudSync : public juce::Timer, public AccountManager::Listener
{
public:
    struct LocalItem
    {
        juce::String kind, name;
        juce::var data;
        juce::String hash;
        juce::String file;   // a preset's file name in the presets folder; empty for the other kinds
    };

    struct IncomingItem
    {
        int version = 0;   // -1 for a conflict copy
        juce::var data;
        juce::String name, kind;
        // A preset that replaces the local one of its item: that one's file and hash (it
        // is replaced only while it still holds what was read). Empty: a file of its own.
        juce::String file, localHash;
        // A conflict copy: the key of the item it was made for and that item's state
        // entry once the copy is stored (the cloud's version and hash). This side goes
        // up over the cloud's only in the run after: a copy that is not stored keeps the
        // cloud's side where it is.
        juce::String settles;
        juce::var settledState;
    };

    // What the local side holds, with the kinds of which something could not be read.
    struct LocalItems
    {
        std::vector<LocalItem> items;
        std::set<juce::String> unreadableKinds;
    };

    struct Result
    {
        juce::String error;
        int uploaded = 0, downloaded = 0, removed = 0, conflicts = 0;
        std::vector<LocalItem> toDelete;
        juce::StringArray notSynced;             // items whose store or fetch failed, with the reason
        std::vector<IncomingItem> incoming;
        std::vector<IncomingItem> cloudCopies;   // the cloud's side of a conflict of settings, rules or profiles
        juce::var newState;
        juce::StringArray skipped;               // invalid items from the cloud
        bool stateUnreadable = false;            // the stored state was there but did not read
    };

    using StatusCallback = std::function<void (const juce::String&)>;

    CloudSync (AccountManager& account, AppState& appState);
    ~CloudSync() override;

    void syncNow (StatusCallback callback);
    bool isEnabled() const;
    bool isBusy() const { return busy; }
    const juce::String& getStatusText() const { return statusText; }

    void timerCallback() override;
    void accountChanged() override;

    // ---- items ------------------------------------------------------------------------
    // All local items; `atRunStart` first stores the current microphone's profile. The
    // presets are named against `state` (see presetItemNames).
    LocalItems collectLocalItems (bool atRunStart = true, const juce::var& state = {});
    // The items kept in the settings store (profiles, app rules, settings): message thread.
    LocalItems collectSettingsItems (bool atRunStart);
    // The user presets of `folder`, each read once, named against `state`: any thread.
    // Stops reading (with what it has) once `keepReading` turns false.
    static LocalItems collectPresetItems (const juce::File& folder, const juce::var& state,
                                          const std::atomic<bool>& keepReading);

    // Applies an item from the cloud; a preset goes to a new file of its own.
    void writeLocalItem (const juce::String& kind, const juce::String& name, const juce::var& data);
    // Removes a local item: a profile by its name; a preset only as the file it was read
    // from, and only while that file still holds what was read.
    void deleteLocalItem (const LocalItem& item);

    static juce::String itemKey (const juce::String& kind, const juce::String& name);
    static juce::String itemPath (const juce::String& kind, const juce::String& name);

    // The stored state of this account; a new object when there is none, it belongs to
    // another account or it does not read (then kept aside first).
    juce::var loadState();
    struct StateRead
    {
        juce::var state;
        bool unreadable = false;
    };
    // The same without keeping anything: any thread.
    static StateRead readState (const juce::File& file, const juce::String& email);
    void saveState (juce::var state);
    static juce::File stateFile();
    // Where the cloud's side of a conflict of settings, app rules or a profile is kept.
    static juce::File conflictFolder();

private:
    static std::shared_ptr<Result> runSync (AccountManager& account, const std::vector<LocalItem>& items,
                                            const std::set<juce::String>& unreadableKinds, const juce::var& oldState,
                                            const juce::String& deviceName, const std::atomic<bool>& alive);
    void finishSync (const Result& result, const StatusCallback& callback);
    static juce::String presetNameOf (const juce::var& data, const juce::String& itemName);
    // The file the cloud's side of a conflict of this item goes to: one no earlier copy has.
    static juce::File conflictCopyFile (const juce::String& kind, const juce::String& name);
    // German reason, empty when the preset was written.
    juce::String writePresetItem (const juce::var& data, const juce::String& itemName, const juce::File& target);

    AccountManager& account;
    AppState& appState;
    bool busy = false;
    juce::String statusText;
    juce::int64 lastSyncMs = 0;
    bool profilesChanged = false;
    bool wasEnabled = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    RequestCancel requestCancel;   // ends a run's requests when this goes; outlives the pool
    juce::ThreadPool pool { juce::ThreadPoolOptions{}.withThreadName ("Tamsovox Cloud").withNumberOfThreads (1) };

    JUCE_DECLARE_NON_COPYABLE (CloudSync)
};

} // namespace tvp::account
