// The cloud side of the backup as a test server keeps it: items with a version and a
// deleted mark, answering list, fetch, store (409 on a stale base version) and delete.
#pragma once

#include "TestServer.h"
#include "support/MessageLoop.h"

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/SettingsKeys.h"
#include "online/AccountManager.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tvp::test
{

// The server routes are registered once in the constructor and share the items map with the
// test-side methods through mutex. Each key has the form kind/name.
class FakeCloud
{
public:
    struct Item
    {
        // The version starts at 0 for a key that has never been stored, so a first store or delete
        // must send base_version 0.
        int version = 0;
        bool deleted = false;
        std::string data;   // JSON text
    };

    // The default token equals "Bearer " followed by the access_token that
    // serveAccountWithCloudBackup hands out, so an account signed in there is authorised here.
    explicit FakeCloud (httplib::Server& server, std::string token = "Bearer acc")
        : bearer (std::move (token))
    {
        server.Get ("/api/v1/sync", [this] (const httplib::Request& req, httplib::Response& res)
        {
            if (! authorised (req, res))
                return;
            // The delay runs before the lock is taken, so a slow list does not hold up fetches or
            // stores on other server threads.
            if (listDelayMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (listDelayMs));
            const std::lock_guard lock (mutex);
            if (listStatus != 200)
                return TestServer::reply (res, listStatus, "");
            // A set listBody replaces the generated list entirely, even if it is not valid JSON.
            if (! listBody.empty())
                return TestServer::reply (res, 200, listBody);
            std::string list;
            for (const auto& [key, item] : items)
            {
                // The key is split at its first slash. For example, "preset/My/Sound" lists as
                // kind "preset" and name "My/Sound", which matches how itemPattern splits the
                // path.
                const auto slash = key.find ('/');
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("name", juce::String::fromUTF8 (key.substr (slash + 1).c_str()));
                entry->setProperty ("kind", juce::String::fromUTF8 (key.substr (0, slash).c_str()));
                entry->setProperty ("version", item.version);
                entry->setProperty ("deleted", item.deleted);
                // Entries are joined with commas, and deleted items are listed too, with their
                // deleted flag set.
                list += (list.empty() ? "" : ",") + juce::JSON::toString (juce::var (entry), true).toStdString();
            }
            TestServer::reply (res, 200, "{\"items\":[" + list + "]}");
        });
        // The first group stops at the first slash, and the second group takes the rest, slashes
        // included.
        const std::string itemPattern = R"(/api/v1/sync/([^/]+)/(.+))";
        server.Get (itemPattern, [this] (const httplib::Request& req, httplib::Response& res)
        {
            if (! authorised (req, res))
                return;
            const std::lock_guard lock (mutex);
            const auto it = items.find (keyOf (req));
            // A deleted item answers 404 just like a missing one, although it keeps its version.
            if (it == items.end() || it->second.deleted)
                return TestServer::reply (res, 404, "");
            TestServer::reply (res, 200, "{\"data\":" + it->second.data + "}");
        });
        server.Put (itemPattern, [this] (const httplib::Request& req, httplib::Response& res)
        {
            if (! authorised (req, res))
                return;
            // The body is parsed before the lock is taken. A missing base_version converts to 0,
            // which matches a new item.
            const auto body = juce::JSON::parse (juce::String::fromUTF8 (req.body.c_str()));
            const std::lock_guard lock (mutex);
            // operator[] creates a version-0 item for an unknown key. Storing it with base_version
            // 0 then gives version 1.
            auto& item = items[keyOf (req)];
            // The exchange clears any pending refusal on every store, whichever key that store
            // names.
            const bool refused = std::exchange (refuseStoreOf, {}) == keyOf (req);
            if ((int) body["base_version"] != item.version || refused)
                return TestServer::reply (res, 409, R"({"code":"conflict"})");
            item.version += 1;
            item.deleted = false;
            // The data is kept as compact JSON text and is sent back verbatim inside {"data":...}
            // on a fetch.
            item.data = juce::JSON::toString (body["data"], true).toStdString();
            devices.insert (body["device_name"].toString().toStdString());
            TestServer::reply (res, 200, "{\"version\":" + std::to_string (item.version) + "}");
        });
        server.Delete (itemPattern, [this] (const httplib::Request& req, httplib::Response& res)
        {
            if (! authorised (req, res))
                return;
            const std::lock_guard lock (mutex);
            auto& item = items[keyOf (req)];
            // The base version arrives as a query parameter and is compared as text, so "0"
            // matches a new item.
            if (req.get_param_value ("base_version") != std::to_string (item.version))
                return TestServer::reply (res, 409, "");
            item.version += 1;
            item.deleted = true;
            TestServer::reply (res, 204, "");
        });
    }

    // Another machine's change.
    void put (const std::string& key, const std::string& json)
    {
        const std::lock_guard lock (mutex);
        auto& item = items[key];
        item.version += 1;
        item.deleted = false;
        item.data = json;
    }

    void remove (const std::string& key)
    {
        const std::lock_guard lock (mutex);
        // A deletion made this way also bumps the version, so a later store from the app based on
        // the old version conflicts.
        items[key].version += 1;
        items[key].deleted = true;
    }

    bool has (const std::string& key)
    {
        const std::lock_guard lock (mutex);
        const auto it = items.find (key);
        return it != items.end() && ! it->second.deleted;
    }

    juce::var data (const std::string& key)
    {
        const std::lock_guard lock (mutex);
        // Through operator[], asking for an unknown key inserts an empty item, and its empty text
        // is what gets parsed.
        return juce::JSON::parse (juce::String::fromUTF8 (items[key].data.c_str()));
    }

    // Empties the cloud, as for a new account.
    void clear()
    {
        const std::lock_guard lock (mutex);
        items.clear();
    }

    // The next store of this key is answered 409, as when another machine stored it a
    // moment before.
    void refuseNextStore (const std::string& key)
    {
        const std::lock_guard lock (mutex);
        refuseStoreOf = key;
    }

    // Any value other than 200 makes the list answer with that status and an empty body.
    int listStatus = 200;
    std::string listBody;   // answers the list with this text instead, when set
    int listDelayMs = 0;
    // This holds the device_name of every successful store, with duplicates collapsed.
    std::set<std::string> devices;

private:
    bool authorised (const httplib::Request& req, httplib::Response& res)
    {
        // The whole header must match exactly, scheme word included.
        if (req.get_header_value ("Authorization") == bearer)
            return true;
        TestServer::reply (res, 401, "{}");
        return false;
    }

    static std::string keyOf (const httplib::Request& req) { return req.matches[1].str() + "/" + req.matches[2].str(); }

    std::string bearer;
    std::string refuseStoreOf;
    std::mutex mutex;
    std::map<std::string, Item> items;
};

// The account side of the service: signing in gives "ina@example.com" with cloud backup on.
inline void serveAccountWithCloudBackup (httplib::Server& server)
{
    server.Post ("/api/v1/auth/login", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 200, R"({"access_token":"acc","refresh_token":"ref","user":{"email":"ina@example.com","cloud_sync":true}})");
    });
    server.Get ("/api/v1/me", [] (const auto&, auto& res)
    {
        TestServer::reply (res, 200, R"({"email":"ina@example.com","cloud_sync":true})");
    });
}

// An account on `state`'s settings, signed in at the server at `base`.
inline std::unique_ptr<account::AccountManager> signedInAccount (AppState& state, const std::string& base)
{
    // The server address is written into the settings before the manager is created from those
    // settings.
    state.userSettings().setValue (settingsKeys::serverUrl, juce::String (base));
    auto account = std::make_unique<account::AccountManager> (state.userSettings(), appDataFolder());
    account->openUrl = {};
    account->login ("ina@example.com", "pw", "", {});
    // runMessageLoopUntil's result is asserted, so a login that never finishes fails the test
    // instead of returning a busy account.
    EXPECT_TRUE (runMessageLoopUntil ([&account] { return ! account->isBusy(); }));
    flushMessageLoop();
    return account;
}

} // namespace tvp::test
