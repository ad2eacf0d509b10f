// An account manager in a temporary data folder, talking to a test server.
#pragma once

#include "TestServer.h"
#include "platform/TempDir.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include "online/AccountManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tvp::test
{

// Each test builds its settings here but creates the account manager only through start(), so it
// can first write session files or change the server URL; the fixture counts listener
// notifications and keeps every URL the manager asks to open.
class AccountFixture : public ::testing::Test, public account::AccountManager::Listener
{
protected:
    AccountFixture()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tamsovox Pro";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        // A negative delay means JUCE writes the settings file only on an explicit save, so a
        // test's changes stay in memory.
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (options);
        settings->setValue (settingsKeys::serverUrl, juce::String (server.base()));
    }

    // Runs before the members are destroyed, so the manager goes while its settings, folder and
    // server still exist; tests that reset the account themselves leave a null pointer, hence the
    // check.
    ~AccountFixture() override
    {
        if (account != nullptr)
            account->removeListener (this);
        account.reset();
    }

    void start()
    {
        account = std::make_unique<account::AccountManager> (*settings, folder);
        // A short poll interval keeps browser sign-in tests fast, and URLs to open are collected
        // in opened instead of being handed on.
        account->browserPollIntervalMs = 20;
        account->openUrl = [this] (const juce::String& url) { opened.add (url); };
        account->addListener (this);
    }

    void accountChanged() override { ++notifications; }

    // A session file as a previous run left it.
    void writeSession (const juce::String& refresh, const juce::String& email)
    {
        folder.createDirectory();
        // The values go in unescaped, so they must hold no quotes or backslashes.
        const auto text = "{\"refresh_token\":\"" + refresh + "\",\"email\":\"" + email + "\"}";
        const account::TokenProtection protection (folder.getChildFile ("account.key"));
        const auto sealed = protection.protect (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        // A failing ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_TRUE (account::writePrivateFile (sessionFile(), sealed.getData(), sealed.getSize()));
    }

    // The refresh token and e-mail address stored in "account.dat", empty when none.
    juce::var storedSession() const
    {
        juce::MemoryBlock data;
        if (! sessionFile().loadFileAsData (data))
            return {};
        const account::TokenProtection protection (folder.getChildFile ("account.key"));
        const auto plain = protection.unprotect (data);
        return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (plain.getData()), (int) plain.getSize()));
    }

    juce::File sessionFile() const { return folder.getChildFile ("account.dat"); }

    static int fileMode (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;
        // Permission bits only, e.g. 0600 for owner read and write; -1 when stat fails.
        return static_cast<int> (info.st_mode & 0777);
    }

    bool waitIdle (int timeoutMs = 10000)
    {
        // False on timeout or when the flush fails.
        return runMessageLoopUntil ([this] { return ! account->isBusy(); }, timeoutMs) && flushMessageLoop();
    }

    static void reply (httplib::Response& response, int status, const std::string& json)
    {
        TestServer::reply (response, status, json);
    }

    static std::string bearer (const httplib::Request& request)
    {
        const auto it = request.headers.find ("Authorization");
        return it == request.headers.end() ? std::string() : it->second;
    }

    TempDir dir;
    juce::File folder { juce::String ((dir.path() / "data" / "Tamsovox Pro").string()) };
    TestServer server;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<account::AccountManager> account;
    juce::StringArray opened;
    int notifications = 0;
};

} // namespace tvp::test
