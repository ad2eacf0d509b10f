// The update manager against the test server: offers signed with a key made here, the
// download without redirects, the checks of size and digest, the stored manifest and the
// hand-over to a stand-in updater that records its arguments.
#include "AccountFixture.h"
#include "Quitting.h"
#include "TestSigner.h"
#include "app/TempHome.h"

#include "online/Sha256.h"
#include "online/UpdateManager.h"

#include <functional>
#include <optional>

namespace tvp::test
{
namespace
{

using account::UpdateManager;

// The test is itself the manager's listener: each notification raises changes and may run
// onStateChange. The check endpoint answers from checkStatus and checkAnswer, which offer() and
// the tests set under answerMutex because the server's handler reads them while a check is
// running.
class Updates : public AccountFixture, public UpdateManager::Listener
{
protected:
    Updates()
    {
        // Builds 150000 bytes whose values follow their position. For example, byte 1 is 7919 %
        // 251 = 138. A copy that is cut or shifted by a byte therefore no longer matches the size
        // or the digest.
        installer = std::string (150000, 'x');
        for (size_t i = 0; i < installer.size(); ++i)
            installer[i] = static_cast<char> ((i * 7919) % 251);
        // Reads the status and body at request time, so a test can change the answer between
        // checks without registering new handlers.
        server.server.Get ("/api/v1/updates/check", [this] (const auto&, auto& res)
        {
            const std::lock_guard lock (answerMutex);
            reply (res, checkStatus, checkAnswer);
        });
        server.server.Get ("/files/TamsovoxPro-1.2.0.run", [this] (const auto&, auto& res)
        {
            res.set_content (installer, "application/octet-stream");
        });
        // Answers only with a redirect to the real file. The tests expect that download to fail
        // and the real path never to be requested, so redirects are not followed.
        server.server.Get ("/files/moved.run", [this] (const auto&, auto& res)
        {
            res.set_redirect (server.base() + "/files/TamsovoxPro-1.2.0.run");
        });
        // A plain 404 with no body.
        server.server.Get ("/files/missing.run", [] (const auto&, auto& res) { res.status = 404; });

        programFolder.createDirectory();
        updater = programFolder.getChildFile ("TamsovoxUpdater");
        // The script writes $0 and each argument on its own line to a .tmp file, then renames it.
        // A test that waits for argsFile() to exist therefore never reads a half-written list. The
        // script sits in programFolder, beside the executable path that makeUpdates gives the
        // manager.
        updater.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsFile().getFullPathName() + ".tmp'\n"
                                 "mv '" + argsFile().getFullPathName() + ".tmp' '" + argsFile().getFullPathName() + "'\n",
                                 false, false, "\n");
        // Without the execute bit, startProcess could not run the script.
        updater.setExecutePermission (true);
    }

    // Removing the listener and resetting the manager here ends it before any member it could call
    // back into is destroyed, such as onStateChange or the counters. A manager that a test has
    // already reset is skipped by the null check.
    ~Updates() override
    {
        if (updates != nullptr)
            updates->removeListener (this);
        updates.reset();
    }

    // onStateChange lets a test act at the moment a given state is reported, as the full-disk case
    // does when the check text appears.
    void updateStateChanged() override
    {
        ++changes;
        if (onStateChange)
            onStateChange();
    }

    // Each manager uses the fixture's account and the real startProcess, but quit only counts.
    // Handing over to the updater therefore never ends the test process. The executable is
    // TamsovoxPro in programFolder, and the updater is looked for beside it.
    std::unique_ptr<UpdateManager> makeUpdates (std::string key)
    {
        UpdateManager::Environment environment;
        environment.updatesFolder = updatesFolder;
        environment.publicKey = std::move (key);
        environment.executable = programFolder.getChildFile ("TamsovoxPro");
        environment.startProcess = UpdateManager::systemEnvironment().startProcess;
        environment.quit = [this] { ++quits; };
        auto manager = std::make_unique<UpdateManager> (*account, environment);
        manager->addListener (this);
        return manager;
    }

    // start() comes first because makeUpdates dereferences account.
    void startAll (const std::string& key)
    {
        start();
        updates = makeUpdates (key);
    }

    // A size of 0 means the installer's real size and an empty hash means its SHA-256, so each
    // case sets only what it is about. extra goes just before the closing brace, e.g.
    // ,"rollback_from":["1.0.1"]. The file name stays TamsovoxPro-1.2.0.run whatever the version.
    std::string manifestFor (const std::string& version, const std::string& channel = "stable",
                             const std::string& extra = "", size_t size = 0, std::string hash = {})
    {
        if (hash.empty())
            hash = account::sha256Hex (installer.data(), installer.size());
        // A line feed between members: the stored copy must keep it as it was signed.
        return R"({"product":"TamsovoxPro","version":")" + version + R"(","channel":")" + channel
             + "\",\n" + R"("file":"TamsovoxPro-1.2.0.run","sha256":")" + hash + R"(","size":)"
             + std::to_string (size == 0 ? installer.size() : size) + extra + "}";
    }

    // A downloadPath that starts with "http" is used as it is; any other path is put after
    // server.base(), e.g. "/files/missing.run". The signature comes from by when given, otherwise
    // from the fixture's signer. kind is set only when it is not empty.
    void offer (const std::string& manifest, const std::string& downloadPath = "/files/TamsovoxPro-1.2.0.run",
                const std::string& kind = "", bool critical = false, const Signer* by = nullptr)
    {
        // Both objects are handed to juce::var, which holds them by reference count, so they are
        // not deleted here.
        auto* release = new juce::DynamicObject();
        release->setProperty ("manifest", juce::String::fromUTF8 (manifest.c_str()));
        release->setProperty ("signature", juce::String ((by != nullptr ? *by : signer).sign (manifest)));
        release->setProperty ("notes", "Besser.");
        release->setProperty ("critical", critical);
        release->setProperty ("download_url", downloadPath.rfind ("http", 0) == 0 ? juce::String (downloadPath)
                                                                                     : juce::String (server.base() + downloadPath));
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("update", true);
        if (! kind.empty())
            answer->setProperty ("kind", juce::String (kind));
        answer->setProperty ("release", juce::var (release));
        const std::lock_guard lock (answerMutex);
        checkStatus = 200;
        // Passing true writes the answer on one line. The manifest's line feed goes out escaped
        // inside its string value and must come back as the same byte for the signature to hold.
        checkAnswer = juce::JSON::toString (juce::var (answer), true).toStdString();
    }

    int checkAndWait (bool manual = true)
    {
        updates->checkForUpdates (manual);
        // Returns an int, so the tests can compare it both with enum values and with the plain
        // numbers in their case tables.
        runMessageLoopUntil ([this] { return updates->getState() != UpdateManager::checking; });
        return updates->getState();
    }

    int downloadAndWait()
    {
        updates->downloadUpdate();
        runMessageLoopUntil ([this] { return updates->getState() != UpdateManager::downloading; }, 15000);
        return updates->getState();
    }

    // Lies beside folder, outside both the updates and program folders, so the cleaning of the
    // updates folder at start leaves it alone.
    juce::File argsFile() const { return folder.getSiblingFile ("updater-args.txt"); }

    Signer signer;
    std::string installer;
    std::mutex answerMutex;
    int checkStatus = 200;
    std::string checkAnswer = "{}";
    // folder's sibling local/updates, the folder that makeUpdates hands to each manager.
    juce::File updatesFolder { folder.getSiblingFile ("local").getChildFile ("updates") };
    juce::File programFolder { folder.getSiblingFile ("program") };
    juce::File updater;
    std::unique_ptr<UpdateManager> updates;
    int changes = 0;
    int quits = 0;
    std::function<void()> onStateChange;
};

TEST_F (Updates, StartCleansTheFolderAndChecksAfterTwentySecondsThenEverySixHours)
{
    // Start removes version folders, the updater's run copy and hidden files. It keeps updater.log
    // and backup, including backup's contents.
    for (const char* name : { "1.1.0/TamsovoxPro-1.1.0.run", "TamsovoxUpdater-run", ".hidden", "updater.log", "backup/old.run" })
        writeBytes (updatesFolder.getChildFile (name), "x");
    startAll (signer.key());

    EXPECT_EQ (fileNamesIn (updatesFolder), juce::StringArray ("backup", "updater.log"));
    EXPECT_TRUE (updatesFolder.getChildFile ("backup/old.run").existsAsFile());
    EXPECT_EQ (updates->getState(), UpdateManager::idle);
    EXPECT_EQ (updates->getTimerInterval(), 20000);

    checkStatus = 200;
    // Calls timerCallback directly instead of waiting the first 20000. The check it starts sets
    // the next interval to 6 * 60 * 60 * 1000 = 21600000. With the default answer "{}", the result
    // is upToDate.
    updates->timerCallback();
    EXPECT_EQ (updates->getTimerInterval(), 6 * 60 * 60 * 1000);
    runMessageLoopUntil ([this] { return updates->getState() != UpdateManager::checking; });
    EXPECT_EQ (updates->getState(), UpdateManager::upToDate);
    EXPECT_EQ (updates->getStatusText(), "Tamsovox Pro ist aktuell (1.0.1).");

    // The query members are in alphabetical order (channel, device, version), and both the query
    // and the User-Agent carry the running version 1.0.1.
    const auto sent = server.requestsTo ("/api/v1/updates/check");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].query, "channel=stable&device=" + account->getDeviceId().toStdString() + "&version=1.0.1");
    EXPECT_EQ (sent[0].header ("User-Agent"), "TamsovoxPro/1.0.1");
}

TEST_F (Updates, OffersAreTakenOnlyWhenSignedNewerOrPermitted)
{
    const Signer stranger;
    const auto invalid = juce::String::fromUTF8 ("Der Server hat ein unzulässiges Update angeboten – ignoriert.");
    startAll (signer.key());

    // State 2 goes with each accepted offer and 5 with each refused one, and a critical offer adds
    // the security note. 1.0.0 is below the running 1.0.1, so it is taken only with kind
    // "rollback" and a rollback_from that lists 1.0.1. Listing only 1.0.2 makes it a refused older
    // version.
    struct Case { std::string manifest; std::string kind; bool critical; const Signer* by; int state; juce::String text; };
    const Case cases[] = {
        { manifestFor ("1.2.0"), "", false, nullptr, 2, juce::String::fromUTF8 ("Neue Version 1.2.0 verfügbar") },
        { manifestFor ("1.2.0"), "", true, nullptr, 2,
          juce::String::fromUTF8 ("Neue Version 1.2.0 verfügbar – wichtiges Sicherheitsupdate") },
        { manifestFor ("1.2.0"), "", false, &stranger, 5,
          juce::String::fromUTF8 ("Update-Signatur ungültig – das Paket stammt nicht vom offiziellen Herausgeber.") },
        { manifestFor ("1.0.1"), "", false, nullptr, 5, invalid },
        { manifestFor ("1.0.0"), "", false, nullptr, 5, invalid },
        { manifestFor ("1.2.0", "beta"), "", false, nullptr, 5, invalid },   // not a beta tester
        { manifestFor ("1.0.0", "stable", R"(,"rollback_from":["1.0.1"])"), "rollback", false, nullptr, 2,
          juce::String::fromUTF8 ("Korrekturversion 1.0.0 verfügbar") },
        { manifestFor ("1.0.0", "stable", R"(,"rollback_from":["1.0.2"])"), "rollback", false, nullptr, 5, invalid },
    };
    for (const auto& c : cases)
    {
        offer (c.manifest, "/files/TamsovoxPro-1.2.0.run", c.kind, c.critical, c.by);
        EXPECT_EQ (checkAndWait(), c.state) << c.manifest;
        EXPECT_EQ (updates->getStatusText(), c.text) << c.manifest;
    }

    {
        // A 503 with an empty body.
        const std::lock_guard lock (answerMutex);
        checkStatus = 503;
        checkAnswer = "";
    }
    EXPECT_EQ (checkAndWait (false), UpdateManager::idle);   // a failed automatic check stays quiet
    EXPECT_TRUE (updates->getStatusText().startsWith ("Der Server ist gerade nicht erreichbar"));
    // The same failure from a manual check ends in failed.
    EXPECT_EQ (checkAndWait (true), UpdateManager::failed);
}

// Malformed, endless or hostile answers to the check: nothing is offered, and a manual
// check says why.
TEST_F (Updates, HostileCheckAnswersOfferNothing)
{
    startAll (signer.key());
    const auto malformed = juce::String::fromUTF8 ("Ungültige Antwort des Servers.");
    struct Case { std::string body; juce::String text; };
    // The cases are cut-off JSON, an array at the top, 100000 open brackets, and notes with bytes
    // that are not valid UTF-8. The last one is reported as a connection problem whose note says
    // the answer is no valid text, not as a malformed answer.
    const Case cases[] = {
        { "{\"update\": true, \"release\": ", malformed },
        { "[true]", malformed },
        { "{\"update\": true, \"release\": " + std::string (100000, '[') + "}", malformed },
        { "{\"update\": true, \"notes\": \"A\xCD\xCD" "B\"}",
          juce::String::fromUTF8 ("Keine Verbindung zum Server. Prüfe deine Internetverbindung. (Antwort des Servers ist kein gültiger Text)") },
    };
    for (const auto& c : cases)
    {
        {
            const std::lock_guard lock (answerMutex);
            checkStatus = 200;
            checkAnswer = c.body;
        }
        EXPECT_EQ (checkAndWait (true), UpdateManager::failed) << c.body.substr (0, 60);
        EXPECT_EQ (updates->getStatusText(), c.text) << c.body.substr (0, 60);
        // an automatic check stays quiet about an answer it cannot read
        EXPECT_EQ (checkAndWait (false), UpdateManager::idle) << c.body.substr (0, 60);
    }
}

TEST_F (Updates, BetaOffersGoToBetaTestersOnly)
{
    // The login and profile handlers report beta_tester true. After login, the check goes out on
    // the beta channel with the access token from the login answer, and a beta version is offered.
    server.server.Post ("/api/v1/auth/login", [] (const auto&, auto& res)
    {
        reply (res, 200, R"({"access_token":"a1","refresh_token":"r1","user":{"email":"b@example.com","beta_tester":true}})");
    });
    server.server.Get ("/api/v1/me", [] (const auto&, auto& res) { reply (res, 200, R"({"email":"b@example.com","beta_tester":true})"); });
    startAll (signer.key());
    account->login ("b@example.com", "pw", "", {});
    ASSERT_TRUE (waitIdle());

    offer (manifestFor ("1.2.0-beta.2", "beta"));
    EXPECT_EQ (checkAndWait(), UpdateManager::available);
    const auto sent = server.requestsTo ("/api/v1/updates/check").back();
    EXPECT_NE (sent.query.find ("channel=beta"), std::string::npos);
    EXPECT_EQ (sent.header ("Authorization"), "Bearer a1");
}

TEST_F (Updates, WithoutAKeyOnlyAManualCheckSaysSo)
{
    startAll ("");
    // With an empty key no check starts. An automatic check leaves the state idle, and a manual
    // one fails at once, before the message loop runs.
    updates->checkForUpdates (false);
    EXPECT_EQ (updates->getState(), UpdateManager::idle);
    updates->checkForUpdates (true);
    EXPECT_EQ (updates->getState(), UpdateManager::failed);
    EXPECT_EQ (updates->getStatusText(), juce::String::fromUTF8 ("In diesem Build ist kein Update-Schlüssel hinterlegt (Entwicklungsversion)."));
    // Runs the loop for a while so that a request sent late would still show up.
    runMessageLoopFor (50);
    EXPECT_TRUE (server.requestsTo ("/api/v1/updates/check").empty());
}

TEST_F (Updates, UnsafeOrRedirectedDownloadsAreRefused)
{
    startAll (signer.key());
    struct Case { std::string url; const char* text; };
    const Case cases[] = {
        { "http://localhost.evil.example/TamsovoxPro-1.2.0.run", "Unsichere Download-Adresse." },
        { "http://localhost@127.0.0.2/TamsovoxPro-1.2.0.run", "Unsichere Download-Adresse." },
        { "http://example.com/TamsovoxPro-1.2.0.run", "Unsichere Download-Adresse." },
        { "/files/moved.run", "Download fehlgeschlagen. Bitte später erneut versuchen." },
        { "/files/missing.run", "Download fehlgeschlagen. Bitte später erneut versuchen." },
    };
    for (const auto& c : cases)
    {
        offer (manifestFor ("1.2.0"), c.url);
        ASSERT_EQ (checkAndWait(), UpdateManager::available);
        EXPECT_EQ (downloadAndWait(), UpdateManager::failed) << c.url;
        EXPECT_EQ (updates->getStatusText(), juce::String::fromUTF8 (c.text)) << c.url;
    }
    // No case reached the real file, so the redirect was not followed.
    EXPECT_TRUE (server.requestsTo ("/files/TamsovoxPro-1.2.0.run").empty());
}

TEST_F (Updates, ABadDownloadIsDeleted)
{
    startAll (signer.key());
    // 64 zeros are valid lower-case hex, so that manifest passes its own checks and only the
    // digest of the download differs.
    const auto otherHash = std::string (64, '0');
    struct Case { std::string manifest; juce::String text; };
    const Case cases[] = {
        { manifestFor ("1.2.0", "stable", "", installer.size() - 1),
          juce::String::fromUTF8 ("Dateigröße stimmt nicht – Download beschädigt oder manipuliert.") },
        { manifestFor ("1.2.0", "stable", "", 0, otherHash), juce::String::fromUTF8 ("Prüfsumme stimmt nicht – Update wurde verworfen.") },
    };   // a digest in upper case is refused with the manifest already
    for (const auto& c : cases)
    {
        offer (c.manifest);
        ASSERT_EQ (checkAndWait(), UpdateManager::available);
        EXPECT_EQ (downloadAndWait(), UpdateManager::failed);
        EXPECT_EQ (updates->getStatusText(), c.text);
        // After either failure, both the installer and its stored manifest are gone.
        EXPECT_FALSE (updates->getDownloadFile().exists());
        EXPECT_FALSE (updates->getDownloadFile().getSiblingFile ("TamsovoxPro-1.2.0.run.tvpmanifest").exists());
    }
}

// The check and the download held by the server: taking the manager down ends them at
// once, and nothing they would have reported arrives.
TEST_F (Updates, QuittingDuringACheckOrADownloadEndsItAtOnce)
{
    start();
    const auto quit = [this] { updates.reset(); };
    // The first run points the whole account at the given base through serverUrl, so the held
    // request is the check. The second run puts serverUrl back and points only the download there.
    expectQuittingEndsTheRequest ([this] (const std::string& base)
    {
        settings->setValue (settingsKeys::serverUrl, juce::String (base));
        updates = makeUpdates (signer.key());
        updates->checkForUpdates (true);
    }, quit);

    settings->setValue (settingsKeys::serverUrl, juce::String (server.base()));
    expectQuittingEndsTheRequest ([this] (const std::string& base)
    {
        updates = makeUpdates (signer.key());
        // An installer far larger than the server sends in the test: only quitting ends it.
        offer (manifestFor ("1.2.0", "stable", "", 1000000000), base + "/files/TamsovoxPro-1.2.0.run");
        ASSERT_EQ (checkAndWait(), UpdateManager::available);
        updates->downloadUpdate();
    }, quit);
    // Both runs are over here. Flushing the message loop must bring no notification that the ended
    // check or download would have sent.
    const auto before = changes;
    flushMessageLoop();
    EXPECT_EQ (changes, before);
}

TEST_F (Updates, ADownloadThatPassesIsStoredWithItsExactManifestAndHandedToTheUpdater)
{
    startAll (signer.key());
    const auto manifest = manifestFor ("1.2.0");
    offer (manifest);
    ASSERT_EQ (checkAndWait(), UpdateManager::available);
    // Before any download there is no checked update to install.
    EXPECT_EQ (updates->installUpdate(), juce::String::fromUTF8 ("Kein geprüftes Update bereit."));

    ASSERT_EQ (downloadAndWait(), UpdateManager::ready) << updates->getStatusText();
    EXPECT_EQ (updates->getStatusText(), "Update 1.2.0 ist bereit zur Installation.");
    EXPECT_FLOAT_EQ (updates->getProgress(), 1.0f);
    const auto file = updatesFolder.getChildFile ("1.2.0/TamsovoxPro-1.2.0.run");
    EXPECT_EQ (updates->getDownloadFile(), file);
    EXPECT_EQ (readBytes (file), installer);
    const auto stored = file.getSiblingFile ("TamsovoxPro-1.2.0.run.tvpmanifest");
    // The manifest is stored byte for byte as signed, followed by CR LF, the Base64 signature and
    // CR LF.
    EXPECT_EQ (readBytes (stored), manifest + "\r\n" + signer.sign (manifest) + "\r\n");
    EXPECT_EQ (quits, 0);

    // An empty result means the hand-over has begun. The quit and the argument file follow through
    // the message loop.
    EXPECT_EQ (updates->installUpdate(), "");
    EXPECT_EQ (quits, 0);   // the checks run on the pool thread first, never in this call
    ASSERT_TRUE (runMessageLoopUntil ([&] { return quits > 0; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return argsFile().existsAsFile(); }));
    // The updater runs from a copy in the updates folder, so $0 in the recorded list is that
    // copy's path. The state stays ready because quit is only counted.
    const auto runCopy = updatesFolder.getChildFile ("TamsovoxUpdater-run");
    const juce::StringArray expected { runCopy.getFullPathName(),
                                       "--installer", file.getFullPathName(),
                                       "--manifest", stored.getFullPathName(),
                                       "--pid", juce::String ((int) ::getpid()),
                                       "--app", programFolder.getChildFile ("TamsovoxPro").getFullPathName() };
    EXPECT_EQ (juce::StringArray::fromLines (argsFile().loadFileAsString().trimEnd()), expected);
    EXPECT_EQ (updates->getState(), UpdateManager::ready);
}

// The stored manifest is what the installation is checked against: an update whose
// manifest cannot be stored is not ready, and the user reads why.
TEST_F (Updates, AnUpdateWhoseManifestCannotBeStoredIsNotReady)
{
    startAll (signer.key());
    offer (manifestFor ("1.2.0"));
    const auto installerFile = updatesFolder.getChildFile ("1.2.0/TamsovoxPro-1.2.0.run");
    const auto stored = installerFile.getSiblingFile ("TamsovoxPro-1.2.0.run.tvpmanifest");

    // fullDisk holds a FileSizeLimit of 0 only while a case runs. The reset after each case lets
    // the retry write normally.
    std::optional<FileSizeLimit> fullDisk;
    struct Case { const char* what; std::function<void()> prepare; const char* reason; };
    const Case cases[] = {
        { "a folder in the manifest's place", [&] { stored.createDirectory(); }, "An dieser Stelle liegt ein Ordner." },
        { "a disk full once the installer is there",
          [&]
          {
              // the installer is whole when its check begins
              onStateChange = [&]
              {
                  if (updates->getStatusText() == juce::String::fromUTF8 ("Prüfe Signatur und Prüfsumme …") && ! fullDisk)
                      fullDisk.emplace (0);
              };
          },
          "Die Datei ist zu groß für den Datenträger." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (checkAndWait(), UpdateManager::available);
        LogCapture log;
        updates->downloadUpdate();   // empties the version's folder first
        // prepare runs after downloadUpdate, because that call empties the version's folder and
        // would remove a folder made earlier.
        c.prepare();
        runMessageLoopUntil ([this] { return updates->getState() != UpdateManager::downloading; }, 15000);
        onStateChange = nullptr;
        fullDisk.reset();

        EXPECT_EQ (updates->getState(), UpdateManager::failed);
        EXPECT_EQ (updates->getStatusText(),
                   juce::String::fromUTF8 ("Das Update konnte nicht gespeichert werden: ") + juce::String::fromUTF8 (c.reason));
        // The log names the path of the manifest that could not be written.
        EXPECT_TRUE (log.all().contains ("Speichern fehlgeschlagen: " + stored.getFullPathName() + juce::String::fromUTF8 (" – ")))
            << log.all();
        EXPECT_EQ (updates->installUpdate(), juce::String::fromUTF8 ("Kein geprüftes Update bereit."));
        // A failed store leaves neither the installer nor a manifest file behind, and
        // installUpdate still refuses.
        EXPECT_FALSE (installerFile.exists());
        EXPECT_FALSE (stored.existsAsFile());

        // Once it can be stored, a new download makes it ready.
        stored.deleteRecursively();
        // deleteRecursively removes the folder of the first case; in the second case there is
        // nothing left to remove.
        ASSERT_EQ (downloadAndWait(), UpdateManager::ready) << updates->getStatusText();
        EXPECT_TRUE (stored.existsAsFile());
    }
}

TEST_F (Updates, InstallingChecksFileAndManifestAgainFirst)
{
    startAll (signer.key());
    offer (manifestFor ("1.2.0"));
    ASSERT_EQ (checkAndWait(), UpdateManager::available);
    ASSERT_EQ (downloadAndWait(), UpdateManager::ready);
    const auto file = updates->getDownloadFile();
    const auto stored = file.getSiblingFile ("TamsovoxPro-1.2.0.run.tvpmanifest");
    const auto storedBytes = readBytes (stored);

    // Without the updater beside the program nothing starts and the update stays ready.
    updater.moveFileTo (updater.getSiblingFile ("elsewhere"));
    // A missing updater is found inside installUpdate itself, so the message comes back at once
    // and the state stays ready.
    EXPECT_EQ (updates->installUpdate(), juce::String::fromUTF8 ("TamsovoxUpdater fehlt – bitte den Installer manuell von der Website laden."));
    EXPECT_EQ (updates->getState(), UpdateManager::ready);
    updater.getSiblingFile ("elsewhere").moveFileTo (updater);

    // A stored manifest changed after the download (LF made CR LF, as a text copy would).
    auto converted = juce::String (storedBytes).replace ("\",\n", "\",\r\n").toStdString();
    // Only the manifest part of the stored file changes and the signature line stays the same, so
    // the refusal comes from the signature no longer matching the changed text.
    writeBytes (stored, converted);
    // An empty result only means the checks have started; their outcome arrives through the
    // message loop.
    EXPECT_EQ (updates->installUpdate(), "");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return updates->getState() != UpdateManager::ready; }));
    EXPECT_EQ (updates->getState(), UpdateManager::failed);
    EXPECT_EQ (updates->getStatusText(),
               juce::String::fromUTF8 ("Update-Signatur ungültig – das Paket stammt nicht vom offiziellen Herausgeber."));

    // The installer changed after its check.
    ASSERT_EQ (downloadAndWait(), UpdateManager::ready);
    // The new content has the same size as the old, so only the digest can tell the change.
    writeBytes (updates->getDownloadFile(), std::string (installer.size(), 'y'));
    EXPECT_EQ (updates->installUpdate(), "");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return updates->getState() != UpdateManager::ready; }));
    EXPECT_EQ (updates->getStatusText(), juce::String::fromUTF8 ("Prüfsumme stimmt nicht – Update wurde verworfen."));

    // After both refusals, quit was never called and the script never wrote its list.
    runMessageLoopFor (100);
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (argsFile().exists());
}

TEST (UpdatesFolder, InTheUsersDataFolderNotTheSettingsFolder)
{
    TempDir dir;
    const std::string home = dir.path().string();
    // The folder goes under $XDG_DATA_HOME when that is an absolute path, otherwise under
    // $HOME/.local/share. In both cases the product folder and updates follow.
    ScopedEnv homeVariable ("HOME", home);
    {
        ScopedEnv data ("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ (UpdateManager::defaultUpdatesFolder().getFullPathName(),
                   juce::String (home) + "/.local/share/Tamsovox Pro/updates");
    }
    {
        ScopedEnv data ("XDG_DATA_HOME", home + "/data");
        EXPECT_EQ (UpdateManager::defaultUpdatesFolder().getFullPathName(), juce::String (home) + "/data/Tamsovox Pro/updates");
    }
    {
        ScopedEnv data ("XDG_DATA_HOME", "relative/data");   // not absolute: ignored
        EXPECT_EQ (UpdateManager::defaultUpdatesFolder().getFullPathName(),
                   juce::String (home) + "/.local/share/Tamsovox Pro/updates");
    }
}

} // namespace
} // namespace tvp::test
