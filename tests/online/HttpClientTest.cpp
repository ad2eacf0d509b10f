// The HTTP client against a real server in this process: headers, bodies, redirects,
// error texts and the address rule.
#include "TestServer.h"

#include "online/HttpClient.h"
#include "online/RequestCancel.h"
#include "online/ServerAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tvp::account
{
namespace
{

using test::TestServer;

juce::var jsonObject (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

// Accept and User-Agent always come first. Authorization follows only when a token is given, and
// Content-Type comes last only when the second argument is true. Every line ends in CRLF.
TEST (HttpClient, HeadersAreSentInOrderWithTokenAndContentTypeOnlyWhenNeeded)
{
    EXPECT_EQ (requestHeaders ("", false), "Accept: application/json\r\nUser-Agent: TamsovoxPro/1.0.1\r\n");
    EXPECT_EQ (requestHeaders ("tok", true),
               "Accept: application/json\r\nUser-Agent: TamsovoxPro/1.0.1\r\nAuthorization: Bearer tok\r\n"
               "Content-Type: application/json\r\n");
}

TEST (HttpClient, BodiesFollowTheMethod)
{
    TestServer server;
    // The five handlers are registered in a loop over a single path, one per method.
    for (const char* path : { "/api/v1/x" })
    {
        server.server.Post (path, [] (const auto&, auto& res) { TestServer::reply (res, 200, R"({"ok":true})"); });
        server.server.Patch (path, [] (const auto&, auto& res) { TestServer::reply (res, 200, "{}"); });
        server.server.Put (path, [] (const auto&, auto& res) { TestServer::reply (res, 200, "{}"); });
        server.server.Get (path, [] (const auto&, auto& res) { TestServer::reply (res, 200, "[1,2]"); });
        server.server.Delete (path, [] (const auto&, auto& res) { TestServer::reply (res, 204, ""); });
    }
    const juce::String url = server.base() + "/api/v1/x";
    const auto object = jsonObject (R"({"a":"ä","n":1.5})");

    // sentBody is the exact text the server must receive, and contentType says whether a
    // Content-Type header must arrive.
    struct Case { const char* method; juce::var body; juce::String token; const char* sentBody; bool contentType; };
    // POST and PATCH without a body still send "{}". A given object is serialised with ": "
    // separators and with ä kept as raw UTF-8. GET and DELETE drop both the body and Content-Type,
    // even when an object is passed.
    const Case cases[] = {
        { "POST", {}, "", "{}", true },
        { "PATCH", {}, "tok", "{}", true },
        { "PUT", object, "", "{\"a\": \"\xc3\xa4\", \"n\": 1.5}", true },
        { "POST", object, "tok", "{\"a\": \"\xc3\xa4\", \"n\": 1.5}", true },
        { "GET", object, "tok", "", false },
        { "DELETE", object, "", "", false },
    };
    for (const auto& c : cases)
    {
        // The count is taken before each call, so each call must add exactly one request.
        const auto before = server.requests().size();
        const auto answer = httpRequest (c.method, url, c.body, c.token, 15000);
        EXPECT_TRUE (answer.ok()) << c.method;
        EXPECT_TRUE (answer.error.isEmpty());
        const auto seen = server.requests();
        ASSERT_EQ (seen.size(), before + 1);
        const auto& request = seen.back();
        EXPECT_EQ (request.method, c.method);
        EXPECT_EQ (request.body, c.sentBody) << c.method;
        EXPECT_EQ (request.hasHeader ("Content-Type"), c.contentType) << c.method;
        if (c.contentType)
        {
            EXPECT_EQ (request.header ("Content-Type"), "application/json");
        }
        EXPECT_EQ (request.header ("Accept"), "application/json");
        EXPECT_EQ (request.header ("User-Agent"), "TamsovoxPro/1.0.1");
        EXPECT_EQ (request.hasHeader ("Authorization"), c.token.isNotEmpty());
        if (c.token.isNotEmpty())
        {
            EXPECT_EQ (request.header ("Authorization"), "Bearer " + c.token.toStdString());
        }
    }

    // The query is passed on as written, and the server decodes %20 into a space. The GET handler
    // answers [1,2], so json.size() is 2.
    const auto got = httpRequest ("GET", url + "?a=1&b=x%20y", {}, {}, 15000);
    EXPECT_EQ (got.json.size(), 2);
    EXPECT_EQ (server.requests().back().query, "a=1&b=x y");
    const auto deleted = httpRequest ("DELETE", url, {}, {}, 15000);
    EXPECT_EQ (deleted.status, 204);
    // A 204 with an empty body gives no JSON value.
    EXPECT_TRUE (deleted.json.isVoid());
}

TEST (HttpClient, RedirectsAreReturnedNotFollowed)
{
    TestServer server;
    // set_redirect answers with 302. The client must return that status as it is and never request
    // the target.
    server.server.Get ("/api/v1/moved", [&] (const auto&, auto& res) { res.set_redirect (server.base() + "/api/v1/target"); });
    server.server.Get ("/api/v1/target", [] (const auto&, auto& res) { TestServer::reply (res, 200, "{}"); });

    const auto answer = httpRequest ("GET", server.base() + "/api/v1/moved", {}, {}, 15000);
    EXPECT_EQ (answer.status, 302);
    EXPECT_TRUE (server.requestsTo ("/api/v1/target").empty());
}

TEST (HttpClient, ErrorTextsAndCodes)
{
    TestServer server;
    struct Case { int status; std::string body; juce::String message, code; };
    // From the table: a non-empty JSON "message" becomes the error text. Without one, 500 and 503
    // get the generic unavailable text, and other statuses get "Fehler" plus the number. "code" is
    // read only from a JSON object, so an array gives none.
    const Case cases[] = {
        { 500, R"({"message":"Wartung bis 12 Uhr."})", "Wartung bis 12 Uhr.", "" },
        { 500, "", juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen."), "" },
        { 503, "<html>busy</html>", juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen."), "" },
        { 404, "<html>not here</html>", "Fehler 404", "" },
        { 401, R"({"code":"mfa_required"})", "Fehler 401", "mfa_required" },
        { 422, R"({"message":"","code":"x"})", "Fehler 422", "x" },
        { 400, R"(["message"])", "Fehler 400", "" },
    };
    // The handler reads the case currently being run. This works because each httpRequest returns
    // before current moves to the next case.
    const Case* current = nullptr;
    server.server.Get ("/api/v1/e", [&current] (const auto&, auto& res)
    {
        res.status = current->status;
        // rfind with a start of 0 tests for a prefix, so HTML bodies are sent as text/html and
        // everything else as JSON.
        res.set_content (current->body, current->body.rfind ("<", 0) == 0 ? "text/html" : "application/json");
    });
    for (const auto& c : cases)
    {
        current = &c;
        const auto answer = httpRequest ("GET", server.base() + "/api/v1/e", {}, {}, 15000);
        EXPECT_EQ (answer.status, c.status);
        EXPECT_EQ (answer.errorMessage(), c.message) << c.status << c.body;
        EXPECT_EQ (answer.errorCode(), c.code) << c.status << c.body;
        // error stays empty for any HTTP status, because it describes only transport failures.
        EXPECT_TRUE (answer.error.isEmpty());
    }

    // Nobody listens at this port, and no other test's server can take it meanwhile.
    const test::ClosedPort closed;
    ASSERT_GT (closed.port, 0);
    const auto offline = httpRequest ("GET", closed.base() + "/api/v1/e", {}, {}, 15000);
    // Without a connection the status is 0 and the code is "offline". The message ends with the
    // connection failure text in parentheses.
    EXPECT_EQ (offline.status, 0);
    EXPECT_TRUE (offline.json.isVoid());
    EXPECT_EQ (offline.errorCode(), "offline");
    EXPECT_EQ (offline.errorMessage(),
               juce::String::fromUTF8 ("Keine Verbindung zum Server. Prüfe deine Internetverbindung. (Verbindung fehlgeschlagen)"));
}

// allowed is the expected result of isAllowedServerAddress for url.
struct AddressCase { const char* url; bool allowed; };

// Addresses that a plain prefix test would let through, with the ones that really are
// this machine or https.
constexpr AddressCase addressCases[] = {
    { "https://api.example.com/api/v1/me", true },
    { "https://api.example.com:8443", true },
    { "http://localhost/api", true },
    { "http://localhost:8080/api", true },
    { "http://127.0.0.1:9/api?x=1", true },
    { "http://[::1]:9/api", true },
    { "http://LOCALHOST:9/api", true },
    { "HTTPS://api.example.com", false },
    { "Http://localhost", false },
    { "http://example.com", false },
    { "http://localhost.evil.com/api", false },
    { "http://localhost@evil.com/api", false },
    { "http://127.0.0.1.evil.example/api", false },
    { "http://127.0.0.1:80@evil.example/", false },
    { "http://localhost:80x/", false },
    { "http://localhost:/x", true },
    { "http://[::1].evil/", false },
    { "http://127.0.0.2/", false },
    { "https://user:pw@api.example.com/", false },
    { "http://localhost /", false },
    { "http://localhost\\@evil.com/", false },
    { "ftp://localhost/", false },
    { "localhost/api", false },
    { "", false },
};

TEST (ServerAddress, OnlyHttpsOrThisMachine)
{
    for (const auto& c : addressCases)
        EXPECT_EQ (isAllowedServerAddress (c.url), c.allowed) << c.url;
}

TEST (ServerAddress, SameSchemeAndHost)
{
    // Case in the host and any path or query are ignored, and a user-info part before the host
    // does not count as the same host.
    EXPECT_TRUE (sameSchemeAndHost ("https://a.example/app?x=1", "https://A.example"));
    EXPECT_TRUE (sameSchemeAndHost ("http://127.0.0.1:5/x", "http://127.0.0.1:5"));
    EXPECT_FALSE (sameSchemeAndHost ("http://a.example/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("https://a.example.evil/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("https://a.example@evil/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("", "https://a.example"));
}

// Each hostile address must fail with status 0 and the address error before any connection is
// made. Because the stranger records no request at all, neither the password body nor the token
// has left the process.
TEST (HttpClient, HostileAddressesAreRefusedBeforeAnyConnection)
{
    // A second server on another loopback address stands for the stranger's host: every
    // address below would reach it if the client went by the address's first letters.
    TestServer stranger ("127.0.0.2");
    ASSERT_GT (stranger.port, 0);
    const juce::String port (stranger.port);
    const juce::String hostile[] = {
        "http://localhost@127.0.0.2:" + port + "/api/v1/me",
        "http://localhost:" + port + "@127.0.0.2:" + port + "/api/v1/me",
        "http://127.0.0.1@127.0.0.2:" + port + "/api/v1/me",
        "http://127.0.0.2:" + port + "/api/v1/me",
        "http://localhost.evil.com/api/v1/me",
        "http://127.0.0.1.evil.example/api/v1/me",
        "HTTPS://127.0.0.2:" + port + "/api/v1/me",
    };
    for (const auto& url : hostile)
    {
        const auto answer = httpRequest ("POST", url, jsonObject (R"({"password":"secret"})"), "token", 15000);
        EXPECT_EQ (answer.status, 0) << url;
        EXPECT_EQ (answer.error, "unsichere Serveradresse") << url;
        EXPECT_EQ (answer.errorCode(), "offline");
        EXPECT_TRUE (answer.errorMessage().endsWith ("(unsichere Serveradresse)"));
    }
    EXPECT_TRUE (stranger.requests().empty());
}

// ---- hostile answers: the server is outside input too --------------------------------

// Sets the flag when the test leaves, before the server shuts down, so that a handler
// that would otherwise send forever ends.
struct RaiseOnExit
{
    std::atomic<bool>& flag;
    ~RaiseOnExit() { flag = true; }
};

// Endless blocks of 64 KiB of spaces are sent. The client must give up at maxResponseBytes, with
// status 0 and the too-large error. The sent counter proves the limit was enforced by the client
// and not by the server.
TEST (HttpClient, AnEndlessBodyIsCutAtTheLimit)
{
    std::atomic<bool> finished { false };
    TestServer server;
    const RaiseOnExit raise { finished };
    std::atomic<long long> sent { 0 };
    server.server.Get ("/api/v1/sync", [&] (const auto&, auto& res)
    {
        res.set_chunked_content_provider ("application/json", [&] (size_t, httplib::DataSink& sink)
        {
            static const std::string blanks (65536, ' ');
            // Returning false ends the provider, either once the test has finished or when a write
            // fails because the client has closed the connection.
            if (finished || ! sink.write (blanks.data(), blanks.size()))
                return false;
            sent += (long long) blanks.size();
            return true;   // never done
        });
    });

    const auto answer = httpRequest ("GET", server.base() + "/api/v1/sync", {}, {}, 15000);
    EXPECT_EQ (answer.status, 0);
    EXPECT_EQ (answer.error, juce::String::fromUTF8 ("Antwort des Servers zu groß"));
    EXPECT_TRUE (answer.json.isVoid());
    EXPECT_GT (sent.load(), maxResponseBytes) << "the server did send past the limit";
}

// Bytes that keep coming, but too slowly to ever end, and bytes that stop: neither
// holds the caller. The server never finishes, so the outcome does not depend on how
// fast this machine is; the time bound is only a generous ceiling.
TEST (HttpClient, ABodyThatTricklesOrStallsIsNoAnswer)
{
    std::atomic<bool> finished { false };
    TestServer server;
    const RaiseOnExit raise { finished };
    server.server.Get ("/api/v1/trickle", [&] (const auto&, auto& res)
    {
        res.set_chunked_content_provider ("application/json", [&] (size_t, httplib::DataSink& sink)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            // Sending 32 bytes every 10 ms keeps data arriving without ever ending the body.
            return ! finished && sink.write ("                                ", 32);
        });
    });
    server.server.Get ("/api/v1/stall", [&] (const auto&, auto& res)
    {
        res.set_chunked_content_provider ("application/json", [&] (size_t offset, httplib::DataSink& sink)
        {
            // Offset 0 marks the first call, which sends only the start of an object.
            if (offset == 0)
                return sink.write ("{\"a\":", 5);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return ! finished.load();   // sends nothing more, ever
        });
    });

    for (const char* path : { "/api/v1/trickle", "/api/v1/stall" })
    {
        const auto start = std::chrono::steady_clock::now();
        // The 1000 ms time-out must end both bodies, each reported as an incomplete answer.
        const auto answer = httpRequest ("GET", server.base() + path, {}, {}, 1000);
        EXPECT_EQ (answer.status, 0) << path;
        EXPECT_EQ (answer.error, juce::String::fromUTF8 ("Antwort des Servers kam nicht vollständig an")) << path;
        EXPECT_TRUE (answer.json.isVoid()) << path;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (120)) << path;
    }
}

// Cancelling ends a request at once in every phase a server can hold it in, and closes
// the connection; nothing waits for a time-out. The time-out here is far longer than the
// bound, so only a request that was really ended passes.
TEST (HttpClient, CancellingEndsARequestAtOnceWhateverTheServerDoes)
{
    using Mode = test::StallingServer::Mode;
    // The request is made on a worker thread inside a Scope, so cancel applies to it. The 60000 ms
    // time-out is far longer than the 2000 ms wait, so only a real cancellation can end the
    // request in time.
    for (const auto mode : { Mode::silent, Mode::slow, Mode::endless })
    {
        test::StallingServer server (mode);
        RequestCancel cancel;
        HttpResponse answer;
        std::atomic<bool> returned { false };
        std::thread worker ([&]
        {
            const RequestCancel::Scope scope (cancel);
            answer = httpRequest ("POST", server.base() + "/api/v1/sync", {}, "tok", 60000);
            returned = true;
        });
        // Waiting until the server has seen the request ensures that the cancel hits a request in
        // progress, not one that was never sent.
        EXPECT_TRUE (test::StallingServer::waitFor (server.requested, 10000)) << test::StallingServer::name (mode);
        EXPECT_FALSE (returned.load());

        cancel.cancel();
        EXPECT_TRUE (test::StallingServer::waitFor (returned, 2000)) << test::StallingServer::name (mode);
        worker.join();
        EXPECT_EQ (answer.status, 0) << test::StallingServer::name (mode);
        EXPECT_EQ (answer.error, "abgebrochen");
        EXPECT_TRUE (answer.json.isVoid());
        // clientLeft must be seen, which shows the socket is closed rather than abandoned.
        EXPECT_TRUE (test::StallingServer::waitFor (server.clientLeft, 2000)) << test::StallingServer::name (mode)
            << ": the connection is closed, not left to a time-out";
    }
}

// While both scopes are active, cancelling the inner handle stops the next request before it is
// sent, so the server count stays at 1. Once the inner scope ends, only the outer handle is
// checked, and cancelling it stops requests again.
TEST (HttpClient, ACancelledHandleSendsNothingAndScopesNest)
{
    TestServer server;
    server.server.Get ("/api/v1/x", [] (const auto&, auto& res) { TestServer::reply (res, 200, "{}"); });
    RequestCancel outer, inner;
    const RequestCancel::Scope outerScope (outer);
    {
        const RequestCancel::Scope innerScope (inner);
        EXPECT_TRUE (httpRequest ("GET", server.base() + "/api/v1/x", {}, {}, 15000).ok());
        inner.cancel();
        const auto answer = httpRequest ("GET", server.base() + "/api/v1/x", {}, {}, 15000);
        EXPECT_EQ (answer.error, "abgebrochen");
        EXPECT_EQ (server.requests().size(), 1u);
    }
    // The inner handle is out of scope again: only the outer one is watched.
    EXPECT_TRUE (httpRequest ("GET", server.base() + "/api/v1/x", {}, {}, 15000).ok());
    outer.cancel();
    EXPECT_EQ (httpRequest ("GET", server.base() + "/api/v1/x", {}, {}, 15000).error, "abgebrochen");
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST (HttpClient, MalformedBodiesGiveNoJson)
{
    TestServer server;
    struct Case { const char* what; std::string body; int status; };
    // A truncated object or an unterminated nesting of 100000 levels keeps its status but gives no
    // JSON. The same nesting inside a 500 body still yields a non-empty error message. Bytes that
    // are not UTF-8 are expected to give status 0.
    const Case cases[] = {
        { "not JSON", "{\"access_token\": ", 200 },
        { "deep nesting", std::string (100000, '['), 200 },
        { "deep nesting in an error", "{\"message\": " + std::string (100000, '[') + "}", 500 },
        { "not UTF-8", "{\"message\":\"A\xCD\xCD" "B\"}", 0 },
    };
    std::string body;
    server.server.Get ("/api/v1/x", [&] (const auto&, auto& res) { res.status = 200; res.set_content (body, "application/json"); });
    server.server.Get ("/api/v1/e", [&] (const auto&, auto& res) { res.status = 500; res.set_content (body, "application/json"); });
    for (const auto& c : cases)
    {
        body = c.body;
        // Only the 500 case goes to the path that answers 500. The others use the 200 path,
        // including the case whose expected status is 0.
        const auto answer = httpRequest ("GET", server.base() + (c.status == 500 ? "/api/v1/e" : "/api/v1/x"), {}, {}, 15000);
        EXPECT_EQ (answer.status, c.status) << c.what;
        if (c.status != 200)
            EXPECT_FALSE (answer.errorMessage().isEmpty()) << c.what;
        EXPECT_TRUE (answer.json.isVoid()) << c.what;
    }
}

} // namespace
} // namespace tvp::account
