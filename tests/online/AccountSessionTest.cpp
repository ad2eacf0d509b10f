// The account session: token store, renewal of the access token, the profile and the
// timer, against the test server.
#include "AccountFixture.h"
#include "Quitting.h"

#include "app/UnreadableFile.h"
#include "app/UserNotices.h"

#include <condition_variable>

namespace tvp::test
{
namespace
{

using account::HttpResponse;

// Seals a secret with one key file and checks that only the same key, with unchanged bytes, gives
// it back; every failure here comes back as an empty block.
TEST (TokenProtection, RoundTripTamperingAndAnotherKey)
{
    TempDir dir;
    const juce::File folder (juce::String (dir.path().string()));
    const account::TokenProtection mine (folder.getChildFile ("mine.key"));
    const account::TokenProtection other (folder.getChildFile ("other.key"));

    const juce::String secret ("{\"refresh_token\":\"r-123\"}");
    const juce::MemoryBlock plain (secret.toRawUTF8(), secret.getNumBytesAsUTF8());
    const auto sealed = mine.protect (plain);
    ASSERT_FALSE (sealed.isEmpty());
    EXPECT_EQ (mine.unprotect (sealed), plain);
    // The plain token must not appear in the sealed bytes.
    EXPECT_EQ (sealed.toString().indexOf ("r-123"), -1);
    // Sealing creates the key file: 32 bytes, readable and writable by the owner only.
    EXPECT_EQ (mine.keyFile.getSize(), 32);

    struct stat info {};
    ASSERT_EQ (::stat (mine.keyFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    auto tampered = sealed;
    // Flips the lowest bit of the last byte.
    static_cast<char*> (tampered.getData())[tampered.getSize() - 1] ^= 1;
    EXPECT_TRUE (mine.unprotect (tampered).isEmpty());
    EXPECT_TRUE (other.unprotect (sealed).isEmpty());             // another user's key
    // Ten zero bytes and an empty block are both rejected.
    EXPECT_TRUE (mine.unprotect (juce::MemoryBlock (10, true)).isEmpty());
    EXPECT_TRUE (mine.unprotect ({}).isEmpty());

    // A damaged key file reads nothing back, and the next protect makes a usable key.
    mine.keyFile.replaceWithText ("short");
    // The key file now holds five bytes of text.
    EXPECT_TRUE (mine.unprotect (sealed).isEmpty());
    const auto again = mine.protect (plain);
    EXPECT_EQ (mine.unprotect (again), plain);
}

// Runs the shared fixture under the AccountSession name.
class AccountSession : public AccountFixture {};

TEST_F (AccountSession, StartWithoutFileSendsNothing)
{
    // No session file: signed out, and a timer tick sends nothing.
    start();
    EXPECT_FALSE (account->isSignedIn());
    account->timerCallback();
    // 100 ms gives any request the tick might start time to reach the server.
    runMessageLoopFor (100);
    EXPECT_TRUE (server.requests().empty());
    EXPECT_FALSE (account->isBusy());
    // Nothing is written when there is nothing to store.
    EXPECT_FALSE (sessionFile().exists());
}

TEST_F (AccountSession, ServerUrlIsTrimmedWithTheDefaultForBlanks)
{
    start();
    settings->setValue (settingsKeys::serverUrl, "  http://localhost:8080//  ");
    // Surrounding spaces and trailing slashes are removed.
    EXPECT_EQ (account->serverUrl(), "http://localhost:8080");
    settings->setValue (settingsKeys::serverUrl, "   ");
    // A blank URL falls back to the default, a host under .invalid, a name that does not resolve.
    EXPECT_EQ (account->serverUrl(), account::defaultServerUrl);
    EXPECT_TRUE (account->serverUrl().endsWith (".invalid"));
}

TEST_F (AccountSession, StartWithAStoredSessionRenewsSavesAndLoadsTheProfile)
{
    server.server.Post ("/api/v1/auth/refresh", [] (const auto& req, auto& res)
    {
        // Renews only with the stored token r1, compared as exact request text, so a body written
        // in any other form gets 400.
        reply (res, req.body == R"({"refresh_token": "r1"})" ? 200 : 400, R"({"access_token":"a2","refresh_token":"r2"})");
    });
    server.server.Get ("/api/v1/me", [] (const auto& req, auto& res)
    {
        // Only the renewed access token gets the profile.
        if (bearer (req) == "Bearer a2")
            reply (res, 200, R"({"email":"neu@example.com","cloud_sync":true})");
        else
            reply (res, 401, "{}");
    });
    writeSession ("r1", "alt@example.com");

    start();
    // The stored session counts as signed in at once, with the stored address, before any answer.
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_EQ (account->getEmail(), "alt@example.com");
    ASSERT_TRUE (waitIdle());

    const auto seen = server.requests();
    // Exactly two requests, in order: the renewal without an Authorization header, then the
    // profile with the new access token.
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].path, "/api/v1/auth/refresh");
    EXPECT_FALSE (seen[0].hasHeader ("Authorization"));
    EXPECT_EQ (seen[1].path, "/api/v1/me");
    EXPECT_EQ (seen[1].header ("Authorization"), "Bearer a2");
    EXPECT_EQ (account->getEmail(), "neu@example.com");
    EXPECT_TRUE ((bool) account->getUser()["cloud_sync"]);
    // The rotated refresh token r2 is saved, and both files are private to the owner.
    EXPECT_EQ (storedSession()["refresh_token"].toString(), "r2");
    EXPECT_EQ (fileMode (sessionFile()), 0600);
    EXPECT_EQ (fileMode (folder.getChildFile ("account.key")), 0600);
    EXPECT_GE (notifications, 1);
}

TEST_F (AccountSession, AForeignOrDamagedFileStartsSignedOut)
{
    // Deleting the key, or flipping a bit inside the sealed file, makes the session unreadable;
    // writeSession makes a new key each round since none is there.
    for (const bool foreign : { true, false })
    {
        writeSession ("r1", "a@example.com");
        if (foreign)
            folder.getChildFile ("account.key").deleteFile();   // as copied from another user
        else
        {
            juce::MemoryBlock bytes;
            sessionFile().loadFileAsData (bytes);
            static_cast<char*> (bytes.getData())[20] ^= 0x40;
            sessionFile().replaceWithData (bytes.getData(), bytes.getSize());
        }
        start();
        EXPECT_FALSE (account->isSignedIn());
        EXPECT_TRUE (account->getEmail().isEmpty());
        runMessageLoopFor (50);
        // The manager goes after each round, so the next start reads the file afresh.
        account.reset();
    }
    // No round sends anything.
    EXPECT_TRUE (server.requests().empty());
}

// The next save would write over or delete a file that gave no session: it is kept
// beside it first, told once, and a sign-in writes its own file next to the copy.
TEST_F (AccountSession, ASessionFileThatGivesNoSessionIsKeptBeforeItIsReplaced)
{
    // Sign-in and profile always succeed, so the only thing that differs between cases is the
    // damaged file.
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res)
    {
        reply (res, 200, R"({"access_token":"a1","refresh_token":"r2","user":{"email":"a@example.com"}})");
    });
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 200, R"({"email":"a@example.com"})"); });

    struct Case { const char* what; std::function<void()> damage; };
    const auto flipByte = [this]
    {
        juce::MemoryBlock bytes;
        sessionFile().loadFileAsData (bytes);
        static_cast<char*> (bytes.getData())[20] ^= 0x40;
        sessionFile().replaceWithData (bytes.getData(), bytes.getSize());
    };
    // Four ways a file can fail to give a session: a flipped bit, a missing key, unsealed text,
    // and a sealed text that parses to no object.
    const Case cases[] = {
        { "a damaged byte", flipByte },
        { "another user's file (no key)", [this] { folder.getChildFile ("account.key").deleteFile(); } },
        { "plain text", [this] { sessionFile().replaceWithText (R"({"refresh_token":"r1"})"); } },
        { "a sealed text that is no object", [this]
          {
              const account::TokenProtection protection (folder.getChildFile ("account.key"));
              // "[1]" unseals and parses, but to an array.
              const auto sealed = protection.protect (juce::MemoryBlock ("[1]", 3));
              sessionFile().replaceWithData (sealed.getData(), sealed.getSize());
          } },
    };
    for (const auto& c : cases)
    {
        // Drains notices left by earlier cases, so the count below covers this case alone.
        userNotices::takeWaiting();
        const LogCapture log;
        writeSession ("r1", "a@example.com");
        c.damage();
        // The damaged content is kept to compare with the copy set aside.
        const auto original = sessionFile().loadFileAsString();

        start();
        EXPECT_FALSE (account->isSignedIn()) << c.what;
        // Exactly one copy matching the unreadable-copy pattern holds the original bytes, and
        // account.dat itself is gone.
        const auto kept = folder.findChildFiles (juce::File::findFiles, false, unreadableCopyPattern ("account.dat"));
        ASSERT_EQ (kept.size(), 1) << c.what;
        EXPECT_EQ (kept[0].loadFileAsString(), original) << c.what;
        EXPECT_FALSE (sessionFile().exists()) << c.what;
        EXPECT_TRUE (log.all().contains ("Datei nicht lesbar, beiseitegelegt: " + sessionFile().getFullPathName()))
            << log.all();
        // One notice for the user, naming the copy's path at its end.
        const auto notices = userNotices::takeWaiting();
        ASSERT_EQ (notices.size(), 1) << c.what;
        EXPECT_TRUE (notices[0].endsWith (kept[0].getFullPathName())) << notices[0];

        // A sign-in with no code and no completion writes a fresh session and leaves the copy as
        // it was.
        account->login ("a@example.com", "pw", "", {});
        ASSERT_TRUE (waitIdle()) << c.what;
        EXPECT_EQ (storedSession()["refresh_token"].toString(), "r2") << c.what;
        EXPECT_EQ (kept[0].loadFileAsString(), original) << c.what;
        account.reset();

        // Told once: the next start reads the new file.
        start();
        EXPECT_TRUE (account->isSignedIn()) << c.what;
        ASSERT_TRUE (waitIdle()) << c.what;
        EXPECT_TRUE (userNotices::takeWaiting().isEmpty()) << c.what;
        account.reset();
        // Both files go so the next case finds a single copy again.
        kept[0].deleteFile();
        sessionFile().deleteFile();
    }

    // An empty file holds nothing to keep.
    sessionFile().replaceWithText ({});
    start();
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, unreadableCopyPattern ("account.dat")).isEmpty());
    EXPECT_TRUE (userNotices::takeWaiting().isEmpty());
}

// A session text that opens with the user's key but is no UTF-8 (a damaged or forged
// pair of key and file) is no session: signed out, nothing sent, nothing read past.
TEST_F (AccountSession, ASessionThatIsNoUtf8StartsSignedOut)
{
    // Invalid UTF-8 in four forms: a byte 0xff, a lead byte with no continuation, an encoded
    // surrogate, and a sequence cut off at the end; the string literal is split after \xff so the
    // 1 is not read as part of the hex escape.
    const std::string texts[] = {
        "{\"refresh_token\":\"r\xff" "1\",\"email\":\"a@example.com\"}",
        "{\"refresh_token\":\"r1\",\"email\":\"a\xc3@example.com\"}",
        "{\"refresh_token\":\"r1\",\"email\":\"\xed\xa0\x80@example.com\"}",   // a surrogate
        "{\"q\xfd\x01",                                                               // cut off inside a sequence
    };
    for (const auto& text : texts)
    {
        folder.createDirectory();
        const account::TokenProtection protection (folder.getChildFile ("account.key"));
        // Sealed with the real key, so only the text check can reject them.
        const auto sealed = protection.protect (juce::MemoryBlock (text.data(), text.size()));
        ASSERT_TRUE (account::writePrivateFile (sessionFile(), sealed.getData(), sealed.getSize()));

        start();
        EXPECT_FALSE (account->isSignedIn()) << text;
        EXPECT_TRUE (account->getEmail().isEmpty()) << text;
        runMessageLoopFor (50);
        account.reset();
    }
    // None of the four starts sends a request.
    EXPECT_TRUE (server.requests().empty());
}

// The service answers "/api/v1/data" only with the access token "a2".
void serveData (TestServer& server)
{
    server.server.Get ("/api/v1/data", [] (const auto& req, auto& res)
    {
        if (req.get_header_value ("Authorization") == "Bearer a2")
            TestServer::reply (res, 200, R"({"data":1})");
        else
            TestServer::reply (res, 401, R"({"code":"token_expired"})");
    });
}

TEST_F (AccountSession, RenewalOn401OnceAndKeepsARefreshTokenTheServiceKeeps)
{
    serveData (server);
    // The refresh answer carries no refresh token, so r1 must stay stored.
    server.server.Post ("/api/v1/auth/refresh", [] (const auto&, auto& res) { reply (res, 200, R"({"access_token":"a2"})"); });
    writeSession ("r1", "a@example.com");
    start();
    ASSERT_TRUE (waitIdle());   // the start-up profile request renews already

    // authorizedRequest blocks and returns the response on the test thread; with a2 already held
    // from start-up, it succeeds without renewing again.
    const auto answer = account->authorizedRequest ("GET", "/api/v1/data", {});
    EXPECT_EQ (answer.status, 200);
    EXPECT_EQ (server.requestsTo ("/api/v1/auth/refresh").size(), 1u);
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_EQ (storedSession()["refresh_token"].toString(), "r1");
}

TEST_F (AccountSession, ARenewalWithoutAnAccessTokenChangesNothing)
{
    // Answers with status 200 or 204 that hold no usable access token, a refresh token of the
    // wrong type, or no object at all.
    const std::pair<int, std::string> answers[] = {
        { 200, "{}" },
        { 200, R"({"refresh_token":"r2"})" },
        { 200, R"({"access_token":"","refresh_token":"r2"})" },
        { 200, R"({"access_token":7,"refresh_token":"r2"})" },
        { 200, R"({"access_token":{"t":"a2"},"refresh_token":"r2"})" },
        { 200, R"({"access_token":"a2","refresh_token":5})" },
        { 200, R"({"access_token":"a2","refresh_token":["r2"]})" },
        { 200, R"(["a2","r2"])" },
        { 200, R"("a2")" },
        { 200, "null" },
        { 200, "" },
        { 204, "" },
    };
    serveData (server);
    const std::pair<int, std::string>* current = nullptr;
    // The handler reads current when the request arrives; each case points it at its own answer
    // before start.
    server.server.Post ("/api/v1/auth/refresh", [&current] (const auto&, auto& res) { reply (res, current->first, current->second); });
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 401, "{}"); });
    for (const auto& c : answers)
    {
        current = &c;
        writeSession ("r1", "a@example.com");
        start();
        ASSERT_TRUE (waitIdle());   // the start-up profile request tries a renewal too

        const auto answer = account->authorizedRequest ("GET", "/api/v1/data", {});
        // Each answer fails the request with the invalid-answer message while the session, the
        // address and the stored r1 stay.
        EXPECT_FALSE (answer.ok()) << c.second;
        EXPECT_EQ (answer.errorMessage(), juce::String::fromUTF8 ("Ungültige Antwort des Servers.")) << c.second;
        flushMessageLoop();
        EXPECT_TRUE (account->isSignedIn()) << c.second;
        EXPECT_EQ (account->getEmail(), "a@example.com") << c.second;
        EXPECT_EQ (storedSession()["refresh_token"].toString(), "r1") << c.second;
        // The listener is removed before the manager goes, as in the fixture's destructor.
        account->removeListener (this);
        account.reset();
    }
    EXPECT_TRUE (server.requestsTo ("/api/v1/data").empty());   // never sent with a token that is none
}

TEST_F (AccountSession, AProfileThatIsNoObjectKeepsTheRecord)
{
    // After a good profile, eight answers that are not a JSON object must each leave the stored
    // user record as it was.
    const std::string good = R"({"email":"neu@example.com","cloud_sync":true})";
    // Status and body are read through these when a request arrives, so the loop changes what the
    // next profile request gets.
    const std::string* profile = &good;
    int profileStatus = 200;
    server.server.Post ("/api/v1/auth/refresh", [] (const auto&, auto& res)
    {
        reply (res, 200, R"({"access_token":"a2","refresh_token":"r2"})");
    });
    server.server.Get ("/api/v1/me", [&] (const auto&, auto& res) { reply (res, profileStatus, *profile); });
    writeSession ("r1", "a@example.com");
    start();
    ASSERT_TRUE (waitIdle());
    ASSERT_TRUE ((bool) account->getUser()["cloud_sync"]);

    for (const auto& [status, body] : { std::pair<int, std::string> { 200, "[]" }, { 200, R"([{"email":"x@example.com"}])" },
                                        { 200, R"("neu@example.com")" }, { 200, "42" }, { 200, "null" }, { 200, "" },
                                        { 204, "" }, { 200, "<html></html>" } })
    {
        profileStatus = status;
        profile = &body;
        account->refreshProfile();
        ASSERT_TRUE (waitIdle());
        EXPECT_TRUE ((bool) account->getUser()["cloud_sync"]) << body;
        EXPECT_EQ (account->getUser()["email"].toString(), "neu@example.com") << body;
        EXPECT_EQ (account->getEmail(), "neu@example.com") << body;
        EXPECT_TRUE (account->isSignedIn()) << body;
    }
    // Nine profile requests: one at start-up and one per bad answer.
    EXPECT_EQ (server.requestsTo ("/api/v1/me").size(), 9u);
}

TEST_F (AccountSession, A401AfterTheRenewalIsReturnedWithoutASecondRenewal)
{
    // Data is refused with 401 even after a renewal; the manager renews once, retries once, and
    // returns the second 401.
    server.server.Get ("/api/v1/data", [] (const auto&, auto& res) { reply (res, 401, "{}"); });
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 200, "{}"); });
    server.server.Post ("/api/v1/auth/refresh", [] (const auto&, auto& res)
    {
        reply (res, 200, R"({"access_token":"a2","refresh_token":"r2"})");
    });
    writeSession ("r1", "a@example.com");
    start();
    ASSERT_TRUE (waitIdle());
    // The start-up renewal is counted first, so only the data request's renewal is compared below.
    const auto refreshes = server.requestsTo ("/api/v1/auth/refresh").size();

    const auto answer = account->authorizedRequest ("GET", "/api/v1/data", {});
    EXPECT_EQ (answer.status, 401);
    EXPECT_EQ (server.requestsTo ("/api/v1/auth/refresh").size(), refreshes + 1);
    EXPECT_EQ (server.requestsTo ("/api/v1/data").size(), 2u);
    EXPECT_TRUE (account->isSignedIn());
}

TEST_F (AccountSession, RenewalRefusedSignsOutKeepingTheEmailOther_failuresKeepTheSession)
{
    struct Case { int refreshStatus; bool signedOut; };
    // ClosedPort gives a base URL where no server answers, the case written as status 0.
    const ClosedPort offline;   // no answer at all: nothing listens there, nor can meanwhile
    for (const auto& c : { Case { 401, true }, Case { 403, true }, Case { 500, false }, Case { 0, false } })
    {
        // A fresh server per case, so only this case's handlers answer.
        TestServer own;
        settings->setValue (settingsKeys::serverUrl, juce::String (c.refreshStatus == 0 ? offline.base() : own.base()));
        // A 401 profile forces a renewal, whose status decides the case.
        own.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 401, "{}"); });
        own.server.Post ("/api/v1/auth/refresh", [&c] (const auto&, auto& res)
        {
            reply (res, c.refreshStatus, R"({"message":"Sitzung abgelaufen"})");
        });
        writeSession ("r1", "a@example.com");
        start();

        HttpResponse received;
        bool completed = false;
        bool signedInAtCompletion = true;
        account->apiRequest ("GET", "/api/v1/me", {}, [&] (const HttpResponse& answer)
        {
            received = answer;
            completed = true;
            signedInAtCompletion = account->isSignedIn();
        });
        ASSERT_TRUE (waitIdle()) << c.refreshStatus;
        ASSERT_TRUE (completed);
        // The completion receives the renewal's status, 0 when nothing answered.
        EXPECT_EQ (received.status, c.refreshStatus);
        EXPECT_EQ (account->isSignedIn(), ! c.signedOut) << c.refreshStatus;
        EXPECT_EQ (signedInAtCompletion, ! c.signedOut) << "the session is gone before the completion runs";
        EXPECT_EQ (account->getEmail(), "a@example.com");
        // A refused renewal deletes the session file and clears the user but keeps the address; a
        // server error or no answer keeps everything.
        EXPECT_EQ (sessionFile().exists(), ! c.signedOut);
        if (c.signedOut)
        {
            EXPECT_TRUE (account->getUser().isVoid());
        }
        account->removeListener (this);
        account.reset();
    }
}

TEST_F (AccountSession, ConcurrentRenewalsSendOneRefresh)
{
    // A service that hands out a new refresh token with every renewal and accepts each
    // only once: a second renewal with the old one would end the session.
    std::mutex mutex;
    // generation is the number of the only tokens the service accepts; expired forces a 401 on the
    // current access token.
    int generation = 1;
    bool expired = false;
    server.server.Get ("/api/v1/data", [&] (const auto& req, auto& res)
    {
        const std::lock_guard lock (mutex);
        const bool valid = ! expired && req.get_header_value ("Authorization") == "Bearer a" + std::to_string (generation);
        reply (res, valid ? 200 : 401, "{}");
    });
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 200, "{}"); });
    server.server.Post ("/api/v1/auth/refresh", [&] (const auto& req, auto& res)
    {
        // The delay comes before the lock, so a second renewal would arrive while the first is
        // still open.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const std::lock_guard lock (mutex);
        // Only the current refresh token is accepted; a stale one is refused with 401.
        if (req.body != R"({"refresh_token": "r)" + std::to_string (generation) + "\"}")
            return reply (res, 401, "{}");
        ++generation;
        expired = false;
        const auto n = std::to_string (generation);
        reply (res, 200, R"({"access_token":"a)" + n + R"(","refresh_token":"r)" + n + "\"}");
    });
    writeSession ("r1", "a@example.com");
    start();
    ASSERT_TRUE (waitIdle());
    const auto refreshesAtStart = server.requestsTo ("/api/v1/auth/refresh").size();
    {
        const std::lock_guard lock (mutex);
        // Expiring the access token makes both data requests below fail once and need a renewal.
        expired = true;
    }

    // Sized before the threads start, so each thread writes only its own element.
    std::vector<int> statuses (2);
    std::thread first ([&] { statuses[0] = account->authorizedRequest ("GET", "/api/v1/data", {}).status; });
    std::thread second ([&] { statuses[1] = account->authorizedRequest ("GET", "/api/v1/data", {}).status; });
    first.join();
    second.join();
    // Lets the message loop handle anything left from the two requests before the checks.
    flushMessageLoop();

    EXPECT_EQ (statuses, (std::vector<int> { 200, 200 }));
    // Both succeed with a single renewal beyond those at start, and the stored token is the latest
    // generation.
    EXPECT_EQ (server.requestsTo ("/api/v1/auth/refresh").size(), refreshesAtStart + 1);
    EXPECT_TRUE (account->isSignedIn());
    EXPECT_EQ (storedSession()["refresh_token"].toString(), "r" + juce::String (generation));
}

TEST_F (AccountSession, ASignOutDuringARenewalStaysSignedOut)
{
    std::mutex mutex;
    std::condition_variable released;
    // The refresh handler holds its answer until release is set, and reports through
    // refreshArrived that it was reached.
    bool release = false, refreshArrived = false;
    server.server.Get ("/api/v1/data", [] (const auto& req, auto& res)
    {
        reply (res, req.get_header_value ("Authorization") == "Bearer a2" ? 200 : 401, "{}");
    });
    server.server.Post ("/api/v1/auth/refresh", [&] (const auto&, auto& res)
    {
        std::unique_lock lock (mutex);
        refreshArrived = true;
        // The ten-second bound keeps the handler from waiting forever if the test ends early.
        released.wait_for (lock, std::chrono::seconds (10), [&] { return release; });
        reply (res, 200, R"({"access_token":"a2","refresh_token":"r2"})");
    });
    writeSession ("r1", "a@example.com");
    start();
    // Waits until the start-up renewal is held at the server.
    runMessageLoopUntil ([&] { const std::lock_guard lock (mutex); return refreshArrived; });

    // Signing out while the renewal is open must not be undone by its late answer.
    account->logout();
    EXPECT_FALSE (account->isSignedIn());
    {
        const std::lock_guard lock (mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE (waitIdle());

    // After the held answer arrives, the session stays gone: no user, no address, no file.
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_TRUE (account->getUser().isVoid());
    EXPECT_TRUE (account->getEmail().isEmpty());
    EXPECT_FALSE (sessionFile().exists());
    EXPECT_TRUE (server.requestsTo ("/api/v1/auth/logout").empty());   // no access token was held yet
}

TEST_F (AccountSession, BusyCountReturnsToZeroAndTheTimerWaits)
{
    // Failing profile answers; the renewal succeeds.
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 500, ""); });
    server.server.Post ("/api/v1/auth/refresh", [] (const auto&, auto& res)
    {
        reply (res, 200, R"({"access_token":"a2","refresh_token":"r2"})");
    });
    writeSession ("r1", "a@example.com");
    start();
    // The start-up work makes the manager busy at once.
    EXPECT_TRUE (account->isBusy());
    account->timerCallback();                       // busy: no second profile request
    ASSERT_TRUE (waitIdle());
    // Only the start-up profile request reached the server.
    EXPECT_EQ (server.requestsTo ("/api/v1/me").size(), 1u);

    account->timerCallback();                       // idle, but within six hours
    runMessageLoopFor (50);
    EXPECT_EQ (server.requestsTo ("/api/v1/me").size(), 1u);
    EXPECT_FALSE (account->isBusy());
    EXPECT_TRUE (account->isSignedIn());            // a failed profile keeps the session
}

TEST_F (AccountSession, CompletionsDoNotRunOnceTheAccountIsGone)
{
    // Starts a 300 ms request, then destroys the manager while it runs; its completion must never
    // run.
    server.server.Get ("/api/v1/slow", [] (const auto&, auto& res)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        reply (res, 200, "{}");
    });
    start();
    bool completed = false;
    // The job captures the URL by value and runs the request itself; the completion would set
    // completed.
    account->runRequestJob ([url = juce::String (server.base() + "/api/v1/slow")]
                            { return account::httpRequest ("GET", url, {}, {}, 15000); },
                            [&] (const HttpResponse&) { completed = true; });
    account->removeListener (this);
    account.reset();                                // waits for the running request
    flushMessageLoop();
    EXPECT_FALSE (completed);
}

// A sign-in held by the server: taking the account down ends it at once, and its answer
// never arrives.
TEST_F (AccountSession, QuittingDuringARequestEndsItAtOnce)
{
    bool completed = false;
    // The first step points the settings at the base it is given and starts a sign-in there; the
    // second takes the manager down.
    expectQuittingEndsTheRequest ([&] (const std::string& base)
    {
        settings->setValue (settingsKeys::serverUrl, juce::String (base));
        start();
        account->login ("ina@example.com", "pw", "", [&] (const HttpResponse&) { completed = true; });
    },
    [&]
    {
        account->removeListener (this);
        account.reset();
    });
    flushMessageLoop();
    // The sign-in's completion never runs.
    EXPECT_FALSE (completed);
}

} // namespace
} // namespace tvp::test
