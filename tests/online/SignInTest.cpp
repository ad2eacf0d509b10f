// Sign-in with password and one-time code, browser sign-in with polling, sign-out and the
// small account operations, against the test server.
#include "AccountFixture.h"

#include <condition_variable>

namespace tvp::test
{
namespace
{

using account::HttpResponse;

constexpr const char* signInAnswer =
    R"({"access_token":"acc-SECRET-1","refresh_token":"ref-SECRET-1","user":{"email":"ina@example.com","beta_tester":false}})";

// 2xx sign-in answers without a usable pair of tokens: each is a failure, never a sign-in.
const std::pair<int, std::string> answersWithoutTokens[] = {
    { 200, R"({"user":{"email":"ina@example.com"}})" },
    { 200, R"({"access_token":"acc-SECRET-1","user":{"email":"ina@example.com"}})" },
    { 200, R"({"refresh_token":"ref-SECRET-1"})" },
    { 200, R"({"access_token":"","refresh_token":"ref-SECRET-1"})" },
    { 200, R"({"access_token":"acc-SECRET-1","refresh_token":""})" },
    { 200, R"({"access_token":1,"refresh_token":2})" },
    { 200, R"({"access_token":"acc-SECRET-1","refresh_token":true})" },
    { 200, R"({"access_token":"acc-SECRET-1","refresh_token":{"t":"ref"}})" },
    { 200, R"({"access_token":null,"refresh_token":"ref-SECRET-1"})" },
    { 200, R"({"access_token":["acc"],"refresh_token":"ref-SECRET-1"})" },
    { 200, R"(["access_token","refresh_token"])" },
    { 200, R"("access_token")" },
    { 200, "null" },
    { 200, "<html>ok</html>" },
    { 200, "" },
    { 201, "{}" },
    { 204, "" },
};

constexpr const char* invalidAnswer = "Ungültige Antwort des Servers.";

// Fixture for the password sign-in tests. It adds a profile endpoint and a blocking sign-in helper
// on top of AccountFixture's server, account and session file.
class SignIn : public AccountFixture
{
protected:
    // Registers GET /api/v1/me. It returns a profile only for the exact bearer access token from
    // signInAnswer and 401 for anything else, so a profile showing up in getUser() proves the
    // client used the token it had just received.
    void serveProfile()
    {
        server.server.Get ("/api/v1/me", [] (const auto& req, auto& res)
        {
            if (req.get_header_value ("Authorization") == "Bearer acc-SECRET-1")
                reply (res, 200, R"({"email":"ina@example.com","cloud_sync":false,"email_verified":true})");
            else
                reply (res, 401, "{}");
        });
    }

    // Starts a sign-in, runs until the account is idle and returns the answer the callback stored.
    // If waitIdle times out or the callback never ran, both expectations fail without stopping the
    // test, and a default-constructed response is returned.
    HttpResponse loginAndWait (const juce::String& email, const juce::String& password, const juce::String& totp)
    {
        HttpResponse received;
        bool done = false;
        // The callback writes into this frame's locals by reference, so it has to run before this
        // function returns; the test relies on waitIdle for that.
        account->login (email, password, totp, [&] (const HttpResponse& answer) { received = answer; done = true; });
        EXPECT_TRUE (waitIdle());
        EXPECT_TRUE (done);
        return received;
    }
};

// Three attempts against a server that asks for a one-time code. An empty code gets mfa_required,
// a wrong code gets mfa_invalid, and " 123456 " succeeds. Together they show that the email and
// the code are trimmed while the password is sent exactly as typed.
TEST_F (SignIn, PasswordThenOneTimeCode)
{
    serveProfile();
    server.server.Post ("/api/v1/auth/login", [] (const auto& req, auto& res)
    {
        const auto body = juce::JSON::parse (juce::String::fromUTF8 (req.body.c_str()));
        // A missing "totp" and an empty one both read as empty here, so the first attempt counts
        // as having no code.
        if (body["totp"].toString().isEmpty())
            reply (res, 401, R"({"message":"Bitte Code eingeben.","code":"mfa_required"})");
        else if (body["totp"].toString() != "123456")
            reply (res, 401, R"({"message":"Code falsch.","code":"mfa_invalid"})");
        else
            reply (res, 200, signInAnswer);
    });
    start();

    // The email and password both carry padding on purpose; the body checks below show that only
    // the email loses it.
    const auto first = loginAndWait ("  ina@example.com ", "  pass word ", "");
    EXPECT_EQ (first.errorCode(), "mfa_required");
    EXPECT_FALSE (account->isSignedIn());
    // A failed attempt must leave no session file behind.
    EXPECT_FALSE (sessionFile().exists());

    EXPECT_EQ (loginAndWait ("ina@example.com", "  pass word ", "654321").errorCode(), "mfa_invalid");
    EXPECT_FALSE (account->isSignedIn());

    // " 123456 " only matches the server's "123456" if the client trims the code first.
    const auto last = loginAndWait ("ina@example.com", "  pass word ", " 123456 ");
    EXPECT_EQ (last.status, 200);
    // The profile fetch follows the sign-in answer as a separate request, so the test waits again
    // before reading getUser().
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_EQ (account->getEmail(), "ina@example.com");
    EXPECT_TRUE ((bool) account->getUser()["email_verified"]);   // the profile that followed
    EXPECT_EQ (storedSession()["refresh_token"].toString(), "ref-SECRET-1");

    const auto sent = server.requestsTo ("/api/v1/auth/login");
    ASSERT_EQ (sent.size(), 3u);
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (sent[0].body.c_str()));
    EXPECT_EQ (body["email"].toString(), "ina@example.com");
    EXPECT_EQ (body["password"].toString(), "  pass word ");
    EXPECT_EQ (body["totp"].toString(), "");
    EXPECT_EQ (body["device_name"].toString(), account->getDeviceName());
    EXPECT_TRUE ((bool) body["remember"]);
    // The body has to begin with the email key in exactly this form, with a space after the colon.
    // This pins the key order and formatting, not only the values.
    EXPECT_TRUE (sent[0].body.rfind (R"({"email": )", 0) == 0) << sent[0].body;
    EXPECT_EQ (juce::JSON::parse (juce::String (sent[2].body))["totp"].toString(), "123456");
    EXPECT_FALSE (sent[0].hasHeader ("Authorization"));
    EXPECT_FALSE (account->getDeviceName().isEmpty());
    EXPECT_EQ (account->getDeviceId().length(), 32);
}

// Feeds each entry of answersWithoutTokens through a full sign-in. Every entry must fail with
// invalidAnswer and an empty error code, and must leave user, email and session file empty. Across
// all entries the profile endpoint is never called.
TEST_F (SignIn, AnAnswerWithoutBothTokensIsAFailureAndSignsNobodyIn)
{
    serveProfile();
    // The handler reads the case through this pointer. The loop repoints it before each sign-in,
    // so the handler relies on a sign-in not reaching it before the first assignment.
    const std::pair<int, std::string>* current = nullptr;
    server.server.Post ("/api/v1/auth/login", [&current] (const auto&, auto& res)
    {
        reply (res, current->first, current->second);
    });
    start();
    for (const auto& c : answersWithoutTokens)
    {
        current = &c;
        const auto answer = loginAndWait ("ina@example.com", "pw", "");
        EXPECT_FALSE (answer.ok()) << c.second;
        EXPECT_EQ (answer.errorMessage(), juce::String::fromUTF8 (invalidAnswer)) << c.second;
        EXPECT_EQ (answer.errorCode(), "") << c.second;
        EXPECT_FALSE (account->isSignedIn()) << c.second;
        EXPECT_TRUE (account->getUser().isVoid()) << c.second;
        EXPECT_TRUE (account->getEmail().isEmpty()) << c.second;
        EXPECT_FALSE (sessionFile().exists()) << c.second;
    }
    EXPECT_TRUE (server.requestsTo ("/api/v1/me").empty());
}

// The server holds the sign-in answer until logout() has already run. The late 200 must still
// reach the callback, but it must not sign in, store a session or fetch the profile.
TEST_F (SignIn, ASignInAnsweredAfterASignOutDoesNotSignIn)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    server.server.Post ("/api/v1/auth/login", [&] (const auto&, auto& res)
    {
        std::unique_lock lock (mutex);
        // Waits at most 10 s for the release; if the flag never comes, the handler answers anyway
        // once the wait times out.
        released.wait_for (lock, std::chrono::seconds (10), [&] { return release; });
        reply (res, 200, signInAnswer);
    });
    start();
    bool done = false;
    account->login ("ina@example.com", "pw", "", [&] (const HttpResponse&) { done = true; });
    // Runs the message loop briefly so the sign-in request is under way before the sign-out.
    runMessageLoopFor (50);
    account->logout();
    {
        // The flag is set under the handler's mutex, so the waiting handler cannot miss it between
        // checking the predicate and going to sleep.
        const std::lock_guard lock (mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (done);
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_FALSE (sessionFile().exists());
    EXPECT_TRUE (server.requestsTo ("/api/v1/me").empty());
}

// logout() clears the user, email and session file at once, which is checked before any message
// loop runs, and it notifies listeners. The call to /auth/logout goes out afterwards, carrying the
// old access token and an empty JSON object.
TEST_F (SignIn, SignOutTellsTheServiceAndForgetsEverything)
{
    serveProfile();
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res) { reply (res, 200, signInAnswer); });
    server.server.Post ("/api/v1/auth/logout", [] (const auto&, auto& res) { reply (res, 204, ""); });
    start();
    loginAndWait ("ina@example.com", "pw", "");
    ASSERT_TRUE (account->isSignedIn());

    const int before = notifications;
    account->logout();
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_TRUE (account->getEmail().isEmpty());
    EXPECT_TRUE (account->getUser().isVoid());
    EXPECT_FALSE (sessionFile().exists());
    EXPECT_GT (notifications, before);
    // The logout request is sent asynchronously, so the test waits until the server has it on its
    // list.
    runMessageLoopUntil ([&] { return ! server.requestsTo ("/api/v1/auth/logout").empty(); });
    const auto sent = server.requestsTo ("/api/v1/auth/logout");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].header ("Authorization"), "Bearer acc-SECRET-1");
    EXPECT_EQ (sent[0].body, "{}");
}

// A successful cloud switch takes the record the server returns into getUser(). A 403 keeps the
// previous value and turns the server's message into the error text. The test also checks that the
// verification mail request carries the token and that openWebPage resolves a path against the
// service base.
TEST_F (SignIn, CloudSwitchAndVerificationMail)
{
    serveProfile();
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res) { reply (res, 200, signInAnswer); });
    int patchStatus = 200;
    server.server.Patch ("/api/v1/me", [&] (const auto& req, auto& res)
    {
        // The test changes patchStatus between calls; any value other than 200 refuses the PATCH
        // with a message.
        if (patchStatus != 200)
            return reply (res, patchStatus, R"({"message":"Nicht erlaubt."})");
        auto body = juce::JSON::parse (juce::String (req.body));
        // Echoes the requested cloud_sync back as the new user record, so the value in getUser()
        // can only come from this answer.
        reply (res, 200, R"({"email":"ina@example.com","cloud_sync":)" + std::string ((bool) body["cloud_sync"] ? "true" : "false") + "}");
    });
    server.server.Post ("/api/v1/auth/resend-verification", [] (const auto&, auto& res) { reply (res, 202, "{}"); });
    start();
    loginAndWait ("ina@example.com", "pw", "");

    HttpResponse answer;
    account->setCloudSyncEnabled (true, [&] (const HttpResponse& a) { answer = a; });
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE ((bool) account->getUser()["cloud_sync"]);
    // Only the changed field is sent in the PATCH body.
    EXPECT_EQ (server.requestsTo ("/api/v1/me").back().body, R"({"cloud_sync": true})");

    patchStatus = 403;
    account->setCloudSyncEnabled (false, [&] (const HttpResponse& a) { answer = a; });
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (answer.errorMessage(), "Nicht erlaubt.");
    // Still true after the refused switch to false: a failed PATCH leaves the record untouched.
    EXPECT_TRUE ((bool) account->getUser()["cloud_sync"]);

    account->resendVerificationEmail ([&] (const HttpResponse& a) { answer = a; });
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (answer.status, 202);
    EXPECT_EQ (server.requestsTo ("/api/v1/auth/resend-verification").back().header ("Authorization"), "Bearer acc-SECRET-1");

    account->openWebPage ("/konto");
    EXPECT_EQ (opened, juce::StringArray (juce::String (server.base() + "/konto")));
}

// 2xx PATCH answers that are not JSON objects must fail with invalidAnswer. The profile from the
// sign-in must stay as it was: email kept, verified flag true and cloud_sync false.
TEST_F (SignIn, ACloudSwitchAnsweredWithoutARecordChangesNothing)
{
    serveProfile();
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res) { reply (res, 200, signInAnswer); });
    const std::pair<int, std::string>* current = nullptr;
    server.server.Patch ("/api/v1/me", [&current] (const auto&, auto& res) { reply (res, current->first, current->second); });
    start();
    loginAndWait ("ina@example.com", "pw", "");
    ASSERT_TRUE (account->isSignedIn());

    const std::pair<int, std::string> answers[] = {
        { 200, "[]" }, { 200, R"(["cloud_sync"])" }, { 200, R"("ok")" }, { 200, "true" }, { 200, "null" },
        { 200, "" }, { 204, "" }, { 200, "<html></html>" },
    };
    for (const auto& c : answers)
    {
        current = &c;
        HttpResponse answer;
        account->setCloudSyncEnabled (true, [&] (const HttpResponse& a) { answer = a; });
        ASSERT_TRUE (waitIdle());
        EXPECT_FALSE (answer.ok()) << c.second;
        EXPECT_EQ (answer.errorMessage(), juce::String::fromUTF8 (invalidAnswer)) << c.second;
        EXPECT_EQ (account->getUser()["email"].toString(), "ina@example.com") << c.second;
        EXPECT_TRUE ((bool) account->getUser()["email_verified"]) << c.second;
        EXPECT_FALSE ((bool) account->getUser()["cloud_sync"]) << c.second;
    }
}

// The browser sign-in: the start answer, then polls until the user confirmed.
class BrowserSignIn : public SignIn
{
protected:
    // Serves the start endpoint. Each call counts starts() up and answers poll token "poll-N" and
    // user code "ABCD-N", so the third start gets "poll-3" and "ABCD-3". A url is added when one
    // is given. A body without device_name gets a 400, so the client must send one.
    void serveStart (const std::string& url)
    {
        server.server.Post ("/api/v1/auth/app-login/start", [url] (const auto& req, auto& res)
        {
            const auto body = juce::JSON::parse (juce::String (req.body));
            const auto token = "poll-" + std::to_string (++starts());
            std::string answer = R"({"poll_token":")" + token + R"(","user_code":"ABCD-)" + std::to_string (starts()) + "\"";
            if (! url.empty())
                answer += R"(,"url":")" + url + "\"";
            reply (res, body.hasProperty ("device_name") ? 200 : 400, answer + "}");
        });
    }
    // A function-local static that lives for the whole process and is never reset. Tests therefore
    // compare against its current value, never against a fixed number.
    static int& starts() { static int n = 0; return n; }

    // Collects what a browser sign-in reports: every user code shown and every final answer.
    struct Outcome
    {
        juce::StringArray codes;
        std::vector<HttpResponse> done;
    };

    // Both callbacks hold `outcome` by reference, so it must stay alive for as long as the sign-in
    // can still call them.
    void begin (Outcome& outcome)
    {
        account->startBrowserLogin ([&outcome] (const juce::String& code) { outcome.codes.add (code); },
                                    [&outcome] (const HttpResponse& answer) { outcome.done.push_back (answer); });
    }
};

// The poll handler answers pending twice. On the third poll it answers ok with both tokens, but
// only if the body names the latest poll token. The test expects one code shown, the default page
// opened, exactly three polls, one final answer and one profile fetch.
TEST_F (BrowserSignIn, PollsUntilConfirmedThenSignsIn)
{
    serveProfile();
    serveStart ("");
    std::atomic<int> polls { 0 };
    server.server.Post ("/api/v1/auth/app-login/poll", [&] (const auto& req, auto& res)
    {
        // Polls are counted from 1, so the first two are pending. A body with any token other than
        // the latest stays pending indefinitely.
        if (++polls < 3 || req.body != R"({"poll_token": "poll-)" + std::to_string (starts()) + "\"}")
            return reply (res, 200, R"({"status":"pending"})");
        // signInAnswer + 1 drops the leading brace, so the tokens and user continue the object
        // opened by the status field.
        reply (res, 200, std::string (R"({"status":"ok",)") + (signInAnswer + 1));
    });
    start();
    Outcome outcome;
    begin (outcome);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! outcome.done.empty(); }));
    ASSERT_TRUE (waitIdle());

    EXPECT_EQ (outcome.codes, juce::StringArray ("ABCD-" + juce::String (starts())));
    // The start answer had no url, so the browser is sent to the service's default page.
    EXPECT_EQ (opened, juce::StringArray (juce::String (server.base() + "/app-anmeldung")));
    EXPECT_EQ (polls.load(), 3);
    EXPECT_EQ (outcome.done.size(), 1u);
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_EQ (account->getEmail(), "ina@example.com");
    EXPECT_EQ (server.requestsTo ("/api/v1/me").size(), 1u);
    EXPECT_FALSE (account->isBusy());
}

// The url from the start answer is opened only when its scheme and host match the service. The
// same host on another port also passes. Other hosts, hosts that only begin with the loopback
// address, a host put before an @, file URLs, bare arguments and empty values all fall back to the
// default page.
TEST_F (BrowserSignIn, OpensOnlyPagesOfTheService)
{
    const auto own = server.base() + "/app-anmeldung?code=ABCD";
    const auto fallback = server.base() + "/app-anmeldung";
    struct Case { std::string url; std::string opened; };
    const Case cases[] = {
        { own, own },
        { "https://evil.example/app-anmeldung", fallback },
        { "http://127.0.0.1.evil.example/x", fallback },
        { "http://localhost@evil.example/x", fallback },
        { "http://127.0.0.1:1/x", "http://127.0.0.1:1/x" },   // the same host on another port
        { "file:///etc/passwd", fallback },
        { "--help", fallback },
        { "", fallback },
    };
    const Case* current = nullptr;
    server.server.Post ("/api/v1/auth/app-login/start", [&current] (const auto&, auto& res)
    {
        reply (res, 200, R"({"poll_token":"p","user_code":"C","url":")" + current->url + "\"}");
    });
    std::atomic<int> polls { 0 };
    // Every poll gets a 410, so each case ends after exactly one poll.
    server.server.Post ("/api/v1/auth/app-login/poll", [&] (const auto&, auto& res)
    {
        ++polls;
        reply (res, 410, R"({"message":"Abgelaufen."})");
    });
    start();
    for (const auto& c : cases)
    {
        current = &c;
        // opened and polls are reset for each case, so the assertions see only this case's values.
        opened.clear();
        polls = 0;
        Outcome outcome;
        begin (outcome);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! outcome.done.empty(); }));
        ASSERT_TRUE (waitIdle());
        EXPECT_EQ (opened, juce::StringArray (juce::String (c.opened))) << c.url;
        ASSERT_EQ (outcome.done.size(), 1u);
        EXPECT_EQ (outcome.done[0].errorMessage(), "Abgelaufen.");   // a failed poll ends it at once
        EXPECT_EQ (polls.load(), 1);
    }
}

// A 503 from start reaches the done callback with its status. No page is opened, no code is shown
// and nothing is polled.
TEST_F (BrowserSignIn, AFailedStartOpensNothing)
{
    server.server.Post ("/api/v1/auth/app-login/start", [] (const auto&, auto& res) { reply (res, 503, ""); });
    start();
    Outcome outcome;
    begin (outcome);
    ASSERT_TRUE (waitIdle());
    ASSERT_EQ (outcome.done.size(), 1u);
    EXPECT_EQ (outcome.done[0].status, 503);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (outcome.codes.isEmpty());
    EXPECT_TRUE (server.requestsTo ("/api/v1/auth/app-login/poll").empty());
}

// Wraps each tokenless answer as a confirmed poll result. A single poll must end the sign-in with
// invalidAnswer, with nobody signed in and no profile fetched.
TEST_F (BrowserSignIn, AConfirmationWithoutBothTokensIsAFailure)
{
    serveProfile();
    serveStart ("");
    std::string pollAnswer;
    int pollStatus = 200;
    server.server.Post ("/api/v1/auth/app-login/poll", [&] (const auto&, auto& res) { reply (res, pollStatus, pollAnswer); });
    start();
    for (const auto& [status, body] : answersWithoutTokens)
    {
        // An object is confirmed with "status" "ok"; anything else is no answer to a poll at all.
        pollStatus = status;
        // For example, `{"refresh_token":"ref"}` becomes `{"status":"ok","refresh_token":"ref"}`
        // and "{}" becomes just the status. Bodies that do not start with a brace, such as "null",
        // "", an array or HTML, are served unchanged.
        pollAnswer = body.size() < 2 || body.front() != '{' ? body
                     : body == "{}"                          ? std::string (R"({"status":"ok"})")
                                                             : R"({"status":"ok",)" + body.substr (1);
        const auto pollsBefore = server.requestsTo ("/api/v1/auth/app-login/poll").size();
        Outcome outcome;
        begin (outcome);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! outcome.done.empty(); })) << pollAnswer;
        ASSERT_TRUE (waitIdle());
        ASSERT_EQ (outcome.done.size(), 1u);
        EXPECT_FALSE (outcome.done[0].ok()) << pollAnswer;
        EXPECT_EQ (outcome.done[0].errorMessage(), juce::String::fromUTF8 (invalidAnswer)) << pollAnswer;
        // Exactly one new poll per case: an invalid confirmation ends polling instead of retrying.
        EXPECT_EQ (server.requestsTo ("/api/v1/auth/app-login/poll").size(), pollsBefore + 1) << pollAnswer;
        EXPECT_FALSE (account->isSignedIn()) << pollAnswer;
        EXPECT_TRUE (account->getUser().isVoid()) << pollAnswer;
        EXPECT_TRUE (account->getEmail().isEmpty()) << pollAnswer;
        EXPECT_FALSE (sessionFile().exists()) << pollAnswer;
    }
    EXPECT_TRUE (server.requestsTo ("/api/v1/me").empty());
}

// A start answer without non-empty string values for both poll_token and user_code must fail with
// invalidAnswer. It must show no code, open no page and never poll.
TEST_F (BrowserSignIn, AStartWithoutPollTokenOrCodeOpensNothing)
{
    const std::pair<int, std::string> answers[] = {
        { 200, "{}" },
        { 200, R"({"poll_token":"p","url":"/app-anmeldung"})" },
        { 200, R"({"user_code":"ABCD"})" },
        { 200, R"({"poll_token":"","user_code":"ABCD"})" },
        { 200, R"({"poll_token":"p","user_code":""})" },
        { 200, R"({"poll_token":5,"user_code":"ABCD"})" },
        { 200, R"({"poll_token":"p","user_code":["ABCD"]})" },
        { 200, R"(["p","ABCD"])" },
        { 200, "null" },
        { 200, "" },
        { 204, "" },
    };
    const std::pair<int, std::string>* current = nullptr;
    server.server.Post ("/api/v1/auth/app-login/start", [&current] (const auto&, auto& res)
    {
        reply (res, current->first, current->second);
    });
    server.server.Post ("/api/v1/auth/app-login/poll", [] (const auto&, auto& res) { reply (res, 200, R"({"status":"pending"})"); });
    start();
    for (const auto& c : answers)
    {
        current = &c;
        Outcome outcome;
        begin (outcome);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! outcome.done.empty(); })) << c.second;
        ASSERT_TRUE (waitIdle());
        EXPECT_EQ (outcome.done[0].errorMessage(), juce::String::fromUTF8 (invalidAnswer)) << c.second;
        EXPECT_TRUE (outcome.codes.isEmpty()) << c.second;
    }
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (server.requestsTo ("/api/v1/auth/app-login/poll").empty());
}

// Two browser sign-ins overlap, and only the newest poll token is confirmed. The older one's
// callback never fires and the newer one signs in. Then a third sign-in is started and signed out
// of while polling, and its later confirmation is not applied.
TEST_F (BrowserSignIn, ANewerSignInReplacesTheOlderAndSignOutEndsIt)
{
    serveProfile();
    serveStart ("");
    std::atomic<bool> confirm { false };
    server.server.Post ("/api/v1/auth/app-login/poll", [&] (const auto& req, auto& res)
    {
        // The body must name the latest token exactly; polls carrying the older token stay
        // pending.
        const bool newest = req.body == R"({"poll_token": "poll-)" + std::to_string (starts()) + "\"}";
        if (confirm && newest)
            return reply (res, 200, std::string (R"({"status":"ok",)") + (signInAnswer + 1));
        reply (res, 200, R"({"status":"pending"})");
    });
    start();

    Outcome older, newer;
    begin (older);
    // Waiting for the first code ensures its start answer has arrived before the second sign-in
    // begins.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! older.codes.isEmpty(); }));
    begin (newer);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! newer.codes.isEmpty(); }));
    confirm = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! newer.done.empty(); }));
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (older.done.empty());
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_FALSE (account->isBusy());

    // A sign-out while a browser sign-in polls ends it without signing in.
    account->logout();
    // Reset first, so the third sign-in cannot be confirmed before the sign-out runs.
    confirm = false;
    Outcome third;
    begin (third);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! third.codes.isEmpty(); }));
    // Signs out while the third sign-in polls. confirm is then set, so any poll that still reached
    // the server would be answered ok.
    account->logout();
    confirm = true;
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (third.done.empty());
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_FALSE (sessionFile().exists());
}

// Signs in with a password and code that carry the marker. A data request then gets a 401 and the
// refresh gets a 403. Neither the captured log, nor the error texts, nor the session file may
// contain the marker.
TEST_F (SignIn, NoSecretReachesTheLogOrAnErrorText)
{
    LogCapture log;
    serveProfile();
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res) { reply (res, 200, signInAnswer); });
    server.server.Get ("/api/v1/data", [] (const auto&, auto& res) { reply (res, 401, "{}"); });
    server.server.Post ("/api/v1/auth/refresh", [] (const auto&, auto& res) { reply (res, 403, "{}"); });
    start();
    loginAndWait ("ina@example.com", "pw-SECRET-9", "SECRET-123");
    HttpResponse refused;
    // The 401 leads to the refresh call, and the callback ends with that refresh's 403, as
    // asserted below.
    account->apiRequest ("GET", "/api/v1/data", {}, [&] (const HttpResponse& a) { refused = a; });
    ASSERT_TRUE (waitIdle());
    // The account is destroyed before the log is read, so anything it logs while being torn down
    // is checked as well.
    account.reset();

    EXPECT_EQ (refused.status, 403);
    for (const auto& text : { log.all(), refused.errorMessage(), refused.error })
        EXPECT_FALSE (text.contains ("SECRET")) << text;
    EXPECT_EQ (sessionFile().loadFileAsString().indexOf ("SECRET"), -1);
}

} // namespace
} // namespace tvp::test
