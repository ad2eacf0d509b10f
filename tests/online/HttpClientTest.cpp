// The HTTP client against a real server in this process: headers, bodies, redirects,
// error texts and the address rule.
#include "TestServer.h"

#include "online/HttpClient.h"
#include "online/ServerAddress.h"

#include <gtest/gtest.h>

namespace tvp::account
{
namespace
{

using test::TestServer;

juce::var jsonObject (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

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

    struct Case { const char* method; juce::var body; juce::String token; const char* sentBody; bool contentType; };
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

    const auto got = httpRequest ("GET", url + "?a=1&b=x%20y", {}, {}, 15000);
    EXPECT_EQ (got.json.size(), 2);
    EXPECT_EQ (server.requests().back().query, "a=1&b=x y");
    const auto deleted = httpRequest ("DELETE", url, {}, {}, 15000);
    EXPECT_EQ (deleted.status, 204);
    EXPECT_TRUE (deleted.json.isVoid());
}

TEST (HttpClient, RedirectsAreReturnedNotFollowed)
{
    TestServer server;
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
    const Case cases[] = {
        { 500, R"({"message":"Wartung bis 12 Uhr."})", "Wartung bis 12 Uhr.", "" },
        { 500, "", juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen."), "" },
        { 503, "<html>busy</html>", juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen."), "" },
        { 404, "<html>not here</html>", "Fehler 404", "" },
        { 401, R"({"code":"mfa_required"})", "Fehler 401", "mfa_required" },
        { 422, R"({"message":"","code":"x"})", "Fehler 422", "x" },
        { 400, R"(["message"])", "Fehler 400", "" },
    };
    const Case* current = nullptr;
    server.server.Get ("/api/v1/e", [&current] (const auto&, auto& res)
    {
        res.status = current->status;
        res.set_content (current->body, current->body.rfind ("<", 0) == 0 ? "text/html" : "application/json");
    });
    for (const auto& c : cases)
    {
        current = &c;
        const auto answer = httpRequest ("GET", server.base() + "/api/v1/e", {}, {}, 15000);
        EXPECT_EQ (answer.status, c.status);
        EXPECT_EQ (answer.errorMessage(), c.message) << c.status << c.body;
        EXPECT_EQ (answer.errorCode(), c.code) << c.status << c.body;
        EXPECT_TRUE (answer.error.isEmpty());
    }

    // Nobody listens at this port any more.
    int closedPort = 0;
    {
        TestServer gone;
        closedPort = gone.port;
    }
    const auto offline = httpRequest ("GET", "http://127.0.0.1:" + juce::String (closedPort) + "/api/v1/e", {}, {}, 15000);
    EXPECT_EQ (offline.status, 0);
    EXPECT_TRUE (offline.json.isVoid());
    EXPECT_EQ (offline.errorCode(), "offline");
    EXPECT_EQ (offline.errorMessage(),
               juce::String::fromUTF8 ("Keine Verbindung zum Server. Prüfe deine Internetverbindung. (Verbindung fehlgeschlagen)"));
}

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
    EXPECT_TRUE (sameSchemeAndHost ("https://a.example/app?x=1", "https://A.example"));
    EXPECT_TRUE (sameSchemeAndHost ("http://127.0.0.1:5/x", "http://127.0.0.1:5"));
    EXPECT_FALSE (sameSchemeAndHost ("http://a.example/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("https://a.example.evil/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("https://a.example@evil/", "https://a.example"));
    EXPECT_FALSE (sameSchemeAndHost ("", "https://a.example"));
}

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

} // namespace
} // namespace tvp::account
