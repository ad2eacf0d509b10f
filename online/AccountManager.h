#pragma once

#include "app/SettingsKeys.h"
#include "online/HttpClient.h"
#include "online/PrivateFile.h"
#include "online/RequestCancel.h"
#include "online/TokenProtection.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tvp::account
{

// Used when "serverUrl" is empty. A reserved name that never resolves: the online
// services need a server set in "serverUrl".
inline constexpr const char* defaultServerUrl = "https://tamsovox-server.invalid";

// The sign-in to the web service: tokens, e-mail address, user record and busy count.
// Every request of the session runs on a pool of two threads and reports back on the
// message thread; a request answered 401 renews the access token once and is sent
// again. The refresh token and the e-mail address are kept in "account.dat", sealed
// with a key of this user (TokenProtection). Public operations run on the message
// thread unless they say otherwise.
class AccountManager : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // after sign-in, sign-out, a lost sign-in and every change of the busy state
        virtual void accountChanged() = 0;
    };

    using Completion = std::function<void (const HttpResponse&)>;
    using Request = std::function<HttpResponse()>;

    // Creates the folder when missing, reads "account.dat", reloads the user record when
    // signed in and starts the 60 s timer.
    AccountManager (juce::PropertiesFile& settings, const juce::File& accountFolder);
    // Stops the timer, makes every posted result a no-op, cancels every request of the
    // session (also those other services send through it) and waits for the workers,
    // which then end at once.
    ~AccountManager() override;

    // Base address: "serverUrl" trimmed, the built-in default when empty, without
    // trailing "/". Any thread.
    juce::String serverUrl() const;

    // One request to base + path with the session's bearer token; on 401 renews the
    // token once (one renewal at a time) and sends it again. Worker threads only; ended
    // at once by this object's destruction as well as by the caller's own RequestCancel.
    HttpResponse authorizedRequest (const juce::String& method, const juce::String& path, const juce::var& body);
    // authorizedRequest on the pool, the answer to `callback` on the message thread.
    void apiRequest (const juce::String& method, const juce::String& path, const juce::var& body,
                     Completion callback);
    // Busy while `request` runs on the pool; `completion` then gets its answer.
    void runRequestJob (Request request, Completion completion);

    void refreshProfile();

    // ---- sign-in flows ----------------------------------------------------------------
    void login (const juce::String& email, const juce::String& password, const juce::String& totp,
                Completion callback);
    void startBrowserLogin (std::function<void (const juce::String& userCode)> onUserCode, Completion onDone);
    void cancelBrowserLogin();
    // Signs out locally at once; tells the service when an access token is held.
    void logout();
    void setCloudSyncEnabled (bool enabled, Completion callback);
    void resendVerificationEmail (Completion callback);
    // Opens base + path in the browser.
    void openWebPage (const juce::String& path);

    // ---- state ------------------------------------------------------------------------
    bool isSignedIn() const;   // any thread
    juce::String getEmail() const;
    juce::var getUser() const { return userRecord; }
    bool isBusy() const { return busyCount > 0; }
    const juce::String& getDeviceName() const { return deviceName; }
    const juce::String& getDeviceId() const { return deviceId; }

    void addListener (Listener* listener)    { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }
    void notifyAccountChanged();

    // Opens a URL in the browser; the desktop's own by default (xdg-open), tests record.
    std::function<void (const juce::String& url)> openUrl;
    // Pause between two polls of a browser sign-in, and how many polls it waits at most
    // for the user to confirm (ten minutes).
    int browserPollIntervalMs = 2000;
    int maxBrowserPolls = 300;

    juce::File sessionFile() const { return accountFolder.getChildFile ("account.dat"); }

    // The 60 s tick: reloads the user record every six hours while signed in and idle.
    void timerCallback() override;

private:
    void clearSession();
    juce::uint64 currentSessionNumber() const;
    void loadSession();
    void saveSession();
    // Takes tokens and user record of a sign-in answer.
    void acceptLoginResponse (const juce::var& answer);
    void runBrowserPoll (int loginNumber, const juce::String& base, const juce::String& pollToken,
                         Completion onDone);

    // Runs `job` on the pool with this object's requests cancelled when it goes.
    void addJob (std::function<void()> job);

    static juce::String computerName();
    static juce::String makeDeviceId();

    juce::PropertiesFile& settings;
    const juce::File accountFolder;
    const juce::String deviceId;
    const juce::String deviceName;
    const TokenProtection protection;

    mutable juce::CriticalSection tokenLock;
    juce::String accessToken;
    juce::String refreshToken;
    juce::String email;
    // Counts sign-ins and sign-outs (under tokenLock): a renewal or sign-in that began
    // under an older session never brings its tokens into a newer one.
    juce::uint64 sessionNumber = 0;
    int logoutCount = 0;         // message thread: a sign-in answered after a sign-out is dropped
    // The answer that refused the refresh token of a session (under tokenLock): a request
    // that waited for that renewal gets it too, instead of asking again.
    juce::uint64 refusedSession = 0;
    HttpResponse refusal;

    std::mutex renewalMutex;     // one renewal at a time
    std::mutex fileMutex;        // one write of "account.dat" at a time

    juce::var userRecord;
    juce::int64 lastProfileRequestMs = 0;
    int busyCount = 0;
    std::atomic<int> browserLoginGeneration { 0 };

    RequestCancel requestCancel;   // outlives the pool
    juce::ThreadPool pool { juce::ThreadPoolOptions{}.withThreadName ("Tamsovox Konto").withNumberOfThreads (2) };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AccountManager)
};

// A token as an answer must carry it: a non-empty text (a number, null or an object is none).
bool isToken (const juce::var& value);

// Opens `url` with the desktop's handler (xdg-open, started with an argument list). Only
// http and https addresses are handed over.
void openInDesktopBrowser (const juce::String& url);

} // namespace tvp::account
