#pragma once

#include "online/AccountManager.h"
#include "online/RequestCancel.h"
#include "online/UpdateManifest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tvp::account
{

// Finds, fetches, verifies and hands over updates: 20 s after start and every six hours
// (or on request) it asks the service for an offer and accepts only a manifest signed
// with the publisher's key for a newer version, a permitted step back, or the beta
// channel for beta testers. The installer is downloaded without following redirects,
// its size and SHA-256 are checked on the pool thread, and the external updater is
// started with the installer and the manifest, after which the program quits.
// Everything public runs on the message thread.
class UpdateManager : public juce::Timer
{
public:
    enum State
    {
        idle = 0,
        checking = 1,
        available = 2,
        downloading = 3,   // then verifying
        ready = 4,
        failed = 5,
        upToDate = 6
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // every change of state or status text and every download step
        virtual void updateStateChanged() = 0;
    };

    // What the manager takes from the machine; tests hand in their own.
    struct Environment
    {
        juce::File updatesFolder;          // created and cleaned at start
        std::string publicKey;             // Base64 Ed25519 key; empty switches updates off
        juce::File executable;             // the running program; the updater lies beside it
        std::function<bool (const juce::StringArray& arguments)> startProcess;
        std::function<void()> quit;
    };
    static Environment systemEnvironment();
    // "Tamsovox Pro/updates" in the user's data folder ($XDG_DATA_HOME or ~/.local/share).
    static juce::File defaultUpdatesFolder();

    explicit UpdateManager (AccountManager& account, Environment environment = systemEnvironment());
    ~UpdateManager() override;

    void checkForUpdates (bool manual);
    void downloadUpdate();
    // Re-verifies the stored manifest and the installer on the pool thread, then starts
    // the updater and quits. Empty when that is under way; else the text to show.
    juce::String installUpdate();
    // Size and SHA-256 of `file` against the accepted manifest; empty when both match.
    juce::String verifyDownload (const juce::File& file) const;

    int getState() const                      { return state; }
    const juce::String& getStatusText() const { return statusText; }
    const juce::String& getNotes() const      { return notes; }
    bool isCritical() const                   { return critical; }
    float getProgress() const                 { return progress; }
    const UpdateManifest& getManifest() const { return manifest; }
    juce::File getDownloadFile() const        { return downloadFile; }
    juce::File updaterSource() const;

    void addListener (Listener* listener)    { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }
    void setState (int newState, const juce::String& text);

    void timerCallback() override;

private:
    void handleCheckAnswer (const HttpResponse& answer, bool manual, bool betaTester);
    void finishVerification (const juce::String& error, const juce::File& file);
    void startUpdater (const juce::String& error);
    juce::File updatesFolder() const;
    static juce::File manifestFileFor (const juce::File& installer);

    AccountManager& account;
    const Environment environment;
    int state = idle;
    juce::String statusText;
    juce::String notes;
    juce::String downloadUrl;
    juce::String manifestText;
    juce::String signature;
    UpdateManifest manifest;
    bool critical = false;
    bool rollback = false;
    bool installing = false;
    float progress = 0.0f;
    juce::File downloadFile;

    RequestCancel requestCancel;   // ends the check and the download when this goes; outlives the pool
    juce::ThreadPool pool { juce::ThreadPoolOptions{}.withThreadName ("Tamsovox Update").withNumberOfThreads (1) };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
};

} // namespace tvp::account
