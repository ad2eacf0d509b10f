#include "online/AccountManager.h"

#include "app/BoundedFile.h"
#include "app/FileSave.h"
#include "app/JsonFile.h"
#include "app/UnreadableFile.h"
#include "app/UserText.h"
#include "online/Sha256.h"

#include <sodium.h>

#include <unistd.h>

namespace tvp::account
{

namespace
{
    constexpr int requestTimeoutMs = 15000;
    constexpr juce::int64 profileIntervalMs = 6 * 60 * 60 * 1000;
    // The sealed token file holds two short texts.
    constexpr juce::int64 maxSessionFileBytes = 64 * 1024;

    const auto sessionUnreadable = juce::String::fromUTF8 (
        "Die gespeicherte Anmeldung konnte nicht gelesen werden – bitte melde dich erneut an.");
    const auto sessionNotSaved = juce::String::fromUTF8 (
        "Die Anmeldung konnte nicht gespeichert werden; beim nächsten Start ist sie nicht mehr da.");
    const auto keyNotWritten = juce::String::fromUTF8 ("Der Schlüssel zum Verschlüsseln konnte nicht geschrieben werden.");

    HttpResponse unauthorised()
    {
        HttpResponse response;
        response.status = 401;
        return response;
    }
}

AccountManager::AccountManager (juce::PropertiesFile& settingsStore, const juce::File& folder)
    : openUrl (openInDesktopBrowser),
      settings (settingsStore),
      accountFolder (folder),
      deviceId (makeDeviceId()),
      deviceName (computerName()),
      protection (folder.getChildFile ("account.key"))
{
    accountFolder.createDirectory();
    loadSession();
    if (isSignedIn())
        refreshProfile();
    startTimer (60000);
}

AccountManager::~AccountManager()
{
    stopTimer();
    *alive = false;
    requestCancel.cancel();
    pool.removeAllJobs (true, 20000);
}

void AccountManager::addJob (std::function<void()> job)
{
    pool.addJob ([this, job = std::move (job)]
    {
        const RequestCancel::Scope scope (requestCancel);
        job();
    });
}

juce::String AccountManager::serverUrl() const
{
    auto base = settings.getValue (settingsKeys::serverUrl).trim();
    if (base.isEmpty())
        base = defaultServerUrl;
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base;
}

// ---- requests -------------------------------------------------------------------------

void AccountManager::runRequestJob (Request request, Completion completion)
{
    ++busyCount;
    notifyAccountChanged();

    addJob ([this, flag = alive, request = std::move (request), completion = std::move (completion)]
    {
        auto answer = request();
        juce::MessageManager::callAsync ([this, flag, answer = std::move (answer), completion]
        {
            if (! *flag)
                return;
            --busyCount;
            if (completion)
                completion (answer);
            notifyAccountChanged();
        });
    });
}

void AccountManager::apiRequest (const juce::String& method, const juce::String& path, const juce::var& body,
                                 Completion callback)
{
    runRequestJob ([this, method, path, body] { return authorizedRequest (method, path, body); },
                   std::move (callback));
}

HttpResponse AccountManager::authorizedRequest (const juce::String& method, const juce::String& path,
                                                const juce::var& body)
{
    const RequestCancel::Scope scope (requestCancel);
    juce::String access, refresh;
    juce::uint64 number = 0;
    {
        const juce::ScopedLock lock (tokenLock);
        access = accessToken;
        number = sessionNumber;
    }
    const auto base = serverUrl();

    HttpResponse first = unauthorised();
    if (access.isNotEmpty())
    {
        first = httpRequest (method, base + path, body, access, requestTimeoutMs);
        if (first.status != 401)
            return first;
    }

    // One renewal at a time: a request that waited here uses what the one before it got.
    std::unique_lock renewal (renewalMutex);
    juce::String renewedElsewhere;
    {
        const juce::ScopedLock lock (tokenLock);
        if (refusedSession == number && refusal.status != 0)
            return refusal;                     // the renewal this request waited for was refused
        if (sessionNumber != number)
            return first;                       // signed out (or in anew) meanwhile
        if (accessToken.isNotEmpty() && accessToken != access)
            renewedElsewhere = accessToken;
        refresh = refreshToken;
    }
    if (renewedElsewhere.isNotEmpty())
    {
        renewal.unlock();
        return httpRequest (method, base + path, body, renewedElsewhere, requestTimeoutMs);
    }
    if (refresh.isEmpty())
        return first;

    auto* refreshBody = new juce::DynamicObject();
    refreshBody->setProperty ("refresh_token", refresh);
    const auto answer = httpRequest ("POST", base + "/api/v1/auth/refresh", juce::var (refreshBody), {},
                                     requestTimeoutMs);
    if (! answer.ok())
    {
        if (answer.status == 401 || answer.status == 403)
        {
            {
                const juce::ScopedLock lock (tokenLock);
                refusedSession = number;
                refusal = answer;
            }
            // Posted before the caller's completion, so the session is gone when it runs.
            juce::MessageManager::callAsync ([this, flag = alive, number]
            {
                if (*flag && currentSessionNumber() == number)
                    clearSession();
            });
        }
        return answer;
    }

    // A renewal that brings no access token (or a refresh token that is no text) renews
    // nothing: the session stays as it was and the caller learns the answer did not read.
    const auto& renewed = answer.json;
    const auto sentRefresh = renewed.getProperty ("refresh_token", {});
    if (renewed.getDynamicObject() == nullptr || ! isToken (renewed.getProperty ("access_token", {}))
        || ! (sentRefresh.isVoid() || sentRefresh.isString()))
        return answer.asMalformed();

    const auto newAccess = renewed.getProperty ("access_token", {}).toString();
    const auto newRefresh = sentRefresh.toString();
    {
        const juce::ScopedLock lock (tokenLock);
        if (sessionNumber != number)
            return unauthorised();              // a sign-out came first: stay signed out
        accessToken = newAccess;
        if (newRefresh.isNotEmpty())            // a service that keeps the refresh token sends none
            refreshToken = newRefresh;
    }
    saveSession();
    renewal.unlock();

    return httpRequest (method, base + path, body, newAccess, requestTimeoutMs);
}

void AccountManager::refreshProfile()
{
    lastProfileRequestMs = juce::Time::currentTimeMillis();
    const auto number = currentSessionNumber();
    apiRequest ("GET", "/api/v1/me", {}, [this, number] (const HttpResponse& answer)
    {
        // A record that is no JSON object is no record: the one held stays.
        if (! requireJsonObject (answer).ok() || currentSessionNumber() != number)
            return;
        userRecord = answer.json;
        if (answer.json.hasProperty ("email"))
        {
            const juce::ScopedLock lock (tokenLock);
            email = answer.json.getProperty ("email", {}).toString();
        }
    });
}

void AccountManager::timerCallback()
{
    if (! isSignedIn() || busyCount > 0)
        return;
    if (juce::Time::currentTimeMillis() - lastProfileRequestMs > profileIntervalMs)
        refreshProfile();
}

// ---- session --------------------------------------------------------------------------

bool AccountManager::isSignedIn() const
{
    const juce::ScopedLock lock (tokenLock);
    return refreshToken.isNotEmpty();
}

juce::String AccountManager::getEmail() const
{
    const juce::ScopedLock lock (tokenLock);
    return email;
}

juce::uint64 AccountManager::currentSessionNumber() const
{
    const juce::ScopedLock lock (tokenLock);
    return sessionNumber;
}

void AccountManager::notifyAccountChanged()
{
    listeners.call ([] (Listener& l) { l.accountChanged(); });
}

void AccountManager::clearSession()
{
    {
        const juce::ScopedLock lock (tokenLock);
        accessToken.clear();
        refreshToken.clear();
        ++sessionNumber;
    }
    userRecord = juce::var();
    saveSession();
    notifyAccountChanged();
}

void AccountManager::acceptLoginResponse (const juce::var& answer)
{
    {
        const juce::ScopedLock lock (tokenLock);
        accessToken = answer.getProperty ("access_token", {}).toString();
        refreshToken = answer.getProperty ("refresh_token", {}).toString();
        ++sessionNumber;
    }
    if (auto* object = answer.getDynamicObject(); object != nullptr && object->hasProperty ("user")
                                                  && ! object->hasMethod ("user"))
    {
        userRecord = object->getProperty ("user");
        const juce::ScopedLock lock (tokenLock);
        email = userRecord.getProperty ("email", {}).toString();
    }
    saveSession();
}

void AccountManager::saveSession()
{
    // Copying and writing under one lock: the last save always holds the latest state,
    // so a renewal's save can never bring back a file that a sign-out deleted.
    const std::lock_guard file (fileMutex);

    juce::String refresh, mail;
    {
        const juce::ScopedLock lock (tokenLock);
        refresh = refreshToken;
        mail = email;
    }

    if (refresh.isEmpty())
    {
        sessionFile().deleteFile();
        return;
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("refresh_token", refresh);
    object->setProperty ("email", mail);
    const auto text = toJsonLine (juce::var (object));
    juce::MemoryBlock plain (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto sealed = protection.protect (plain);
    sodium_memzero (plain.getData(), plain.getSize());

    // Nobody waits for this save: a failure is told to the user (the key's own write
    // names its file and reason in the log).
    const auto error = sealed.isEmpty() ? keyNotWritten
                                        : saveFileWhole (sessionFile(), sealed.getData(), sealed.getSize(), 0600);
    tellSaveResult (sessionFile(), error, sessionNotSaved);
}

void AccountManager::loadSession()
{
    const auto file = sessionFile();
    // The next save writes over (or deletes) a file that gave no session: it is kept
    // first. An empty one holds nothing to keep.
    const auto keep = [&file] { keepUnreadableFile (file, sessionUnreadable); };
    juce::MemoryBlock data;
    if (readFileWithin (file, maxSessionFileBytes, data).isNotEmpty())
    {
        if (file.exists() || file.isSymbolicLink())
            keep();
        return;
    }
    if (data.isEmpty())
        return;

    // Bytes that are no UTF-8 make no text (the String would read past them): no session.
    auto plain = protection.unprotect (data);
    const auto* bytes = static_cast<const char*> (plain.getData());
    const auto text = isValidUtf8 (bytes, plain.getSize()) ? juce::String::fromUTF8 (bytes, (int) plain.getSize())
                                                           : juce::String();
    sodium_memzero (plain.getData(), plain.getSize());

    const auto json = parseJsonWithin (text);
    if (! json.isObject() || json.isArray())   // (an array counts as an object to the framework)
    {
        keep();
        return;
    }

    const juce::ScopedLock lock (tokenLock);
    refreshToken = json.getProperty ("refresh_token", {}).toString();
    email = json.getProperty ("email", {}).toString();
}

bool isToken (const juce::var& value)
{
    return value.isString() && value.toString().isNotEmpty();
}

// ---- device ---------------------------------------------------------------------------

juce::String AccountManager::computerName()
{
    char name[256] = {};
    if (::gethostname (name, sizeof (name) - 1) != 0 || name[0] == 0)
        return "Linux-PC";
    return juce::String::fromUTF8 (name);
}

juce::String AccountManager::makeDeviceId()
{
    // The machine id stays on the machine: only a digest of it, salted for this
    // program, is sent.
    auto machine = juce::File ("/etc/machine-id").loadFileAsString().trim();
    if (machine.isEmpty())
        machine = juce::File ("/var/lib/dbus/machine-id").loadFileAsString().trim();
    if (machine.isEmpty())
        machine = computerName();
    const auto salted = "TamsovoxPro device " + machine;
    return juce::String (sha256Hex (salted.toRawUTF8(), salted.getNumBytesAsUTF8()).substr (0, 32));
}

} // namespace tvp::account
