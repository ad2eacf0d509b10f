// The sign-in flows of AccountManager: password and one-time code, browser sign-in with
// polling, sign-out, and the small account operations of the account page.
#include "online/AccountManager.h"

#include "online/ServerAddress.h"

#include "app/platform/DesktopLaunch.h"


namespace tvp::account
{

namespace
{
    constexpr int requestTimeoutMs = 15000;

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : members)
            o->setProperty (name, value);
        return juce::var (o);
    }

    bool signInConfirmed (const HttpResponse& answer)
    {
        return answer.ok() && answer.json.getProperty ("status", {}).toString() == "ok";
    }

    // Every poll came back "pending": nobody confirmed in time, which is no sign-in.
    HttpResponse unconfirmed (HttpResponse last)
    {
        last.status = 408;
        last.json = object ({ { "code", "timeout" },
                              { "message", juce::String::fromUTF8 ("Die Anmeldung wurde im Browser nicht rechtzeitig "
                                                                   "bestätigt. Bitte erneut versuchen.") } });
        return last;
    }

    // `answer`, marked malformed when it is a 2xx without the non-empty texts `first` and `second`.
    HttpResponse requireTokens (const HttpResponse& answer, const char* first, const char* second)
    {
        const auto checked = requireJsonObject (answer);
        const bool carried = isToken (checked.json.getProperty (first, {})) && isToken (checked.json.getProperty (second, {}));
        return checked.ok() && ! carried ? checked.asMalformed() : checked;
    }

    // A sign-in the service confirmed without both tokens signs nobody in; the page must
    // not show it as signed in.
    HttpResponse checkedSignIn (const HttpResponse& answer)
    {
        return requireTokens (answer, "access_token", "refresh_token");
    }
}

void AccountManager::login (const juce::String& mail, const juce::String& password, const juce::String& totp,
                            Completion callback)
{
    const auto body = object ({ { "email", mail.trim() },
                                { "password", password },
                                { "totp", totp.trim() },
                                { "device_name", deviceName },
                                { "remember", true } });
    const auto url = serverUrl() + "/api/v1/auth/login";
    const auto logouts = logoutCount;

    runRequestJob ([url, body] { return httpRequest ("POST", url, body, {}, requestTimeoutMs); },
                   [this, logouts, callback = std::move (callback)] (const HttpResponse& received)
                   {
                       const auto answer = checkedSignIn (received);
                       // an answer that arrives after a sign-out does not sign in again
                       if (answer.ok() && logouts == logoutCount)
                       {
                           acceptLoginResponse (answer.json);
                           refreshProfile();
                       }
                       if (callback)
                           callback (answer);
                   });
}

void AccountManager::startBrowserLogin (std::function<void (const juce::String&)> onUserCode, Completion onDone)
{
    const int number = ++browserLoginGeneration;
    const auto base = serverUrl();
    const auto body = object ({ { "device_name", deviceName } });

    runRequestJob ([base, body] { return httpRequest ("POST", base + "/api/v1/auth/app-login/start", body, {}, requestTimeoutMs); },
                   [this, number, base, onUserCode = std::move (onUserCode), onDone = std::move (onDone)] (const HttpResponse& received)
    {
        if (browserLoginGeneration != number)
            return;                              // cancelled or replaced meanwhile
        // Without a poll token there is nothing to wait for, and without a code the user
        // cannot tell this sign-in from another one.
        const auto answer = requireTokens (received, "poll_token", "user_code");
        if (! answer.ok())
        {
            if (onDone)
                onDone (answer);
            return;
        }

        const auto pollToken = answer.json.getProperty ("poll_token", {}).toString();
        const auto userCode = answer.json.getProperty ("user_code", {}).toString();
        // Only a page of the service itself is opened: the answer names no other site.
        const auto defaultPage = base + "/app-anmeldung";
        auto page = answer.json.getProperty ("url", {}).toString();
        if (! sameSchemeAndHost (page, base))
            page = defaultPage;

        if (openUrl)
            openUrl (page);
        if (onUserCode)
            onUserCode (userCode);

        ++busyCount;
        addJob ([this, number, base, pollToken, onDone] { runBrowserPoll (number, base, pollToken, onDone); });
    });
}

void AccountManager::runBrowserPoll (int number, const juce::String& base, const juce::String& pollToken,
                                     Completion onDone)
{
    const auto flag = alive;
    const auto body = object ({ { "poll_token", pollToken } });
    HttpResponse last;

    for (int rounds = 0; *flag && browserLoginGeneration == number;)
    {
        last = httpRequest ("POST", base + "/api/v1/auth/app-login/poll", body, {}, requestTimeoutMs);
        // A 2xx that is no JSON object is no "pending" either.
        last = requireJsonObject (last);
        if (! last.ok() || signInConfirmed (last))
            break;

        for (int waited = 0; waited < browserPollIntervalMs && *flag; waited += 50)
            juce::Thread::sleep (juce::jmin (50, browserPollIntervalMs - waited));

        if (++rounds >= maxBrowserPolls)
        {
            last = unconfirmed (last);
            break;
        }
    }

    juce::MessageManager::callAsync ([this, flag, number, last = signInConfirmed (last) ? checkedSignIn (last) : last, onDone]
    {
        if (! *flag)
            return;
        --busyCount;
        if (browserLoginGeneration == number)
        {
            if (signInConfirmed (last))
            {
                acceptLoginResponse (last.json);
                refreshProfile();
            }
            if (onDone)
                onDone (last);
        }
        notifyAccountChanged();
    });
}

void AccountManager::cancelBrowserLogin()
{
    ++browserLoginGeneration;
}

void AccountManager::logout()
{
    juce::String access;
    {
        const juce::ScopedLock lock (tokenLock);
        access = accessToken;
    }
    const auto base = serverUrl();

    // Nothing started before this point may sign the user in again.
    ++logoutCount;
    cancelBrowserLogin();

    if (access.isNotEmpty())
        addJob ([base, access] { httpRequest ("POST", base + "/api/v1/auth/logout", {}, access, 5000); });

    clearSession();
    {
        const juce::ScopedLock lock (tokenLock);
        email.clear();
    }
    saveSession();
}

void AccountManager::setCloudSyncEnabled (bool enabled, Completion callback)
{
    const auto number = currentSessionNumber();
    apiRequest ("PATCH", "/api/v1/me", object ({ { "cloud_sync", enabled } }),
                [this, number, callback = std::move (callback)] (const HttpResponse& received)
                {
                    // The answer is the whole new record: one that is no JSON object changed nothing we know of.
                    const auto answer = requireJsonObject (received);
                    if (answer.ok() && currentSessionNumber() == number)
                        userRecord = answer.json;
                    if (callback)
                        callback (answer);
                });
}

void AccountManager::resendVerificationEmail (Completion callback)
{
    apiRequest ("POST", "/api/v1/auth/resend-verification", {}, std::move (callback));
}

void AccountManager::openWebPage (const juce::String& path)
{
    if (openUrl)
        openUrl (serverUrl() + path);
}

void openInDesktopBrowser (const juce::String& url)
{
    // Never an option or a local file for the handler: only web addresses.
    if (url.startsWith ("https://") || url.startsWith ("http://"))
        openWithDefaultApp (url.toStdString());
}

} // namespace tvp::account
