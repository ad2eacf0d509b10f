/*
 * Drives the update cycle on the message thread, while a one-thread pool does the network, disk
 * and hashing work. A timer asks the service for an offer, and handleCheckAnswer checks the signed
 * manifest and its version rule before any accepted member changes. downloadUpdate streams the
 * installer into a per-version folder, verifyInstaller checks its size and SHA-256, and
 * finishVerification stores the manifest text and signature beside it. installUpdate re-checks
 * both files before startUpdater launches a copied updater and quits. Each pool job posts its
 * result back through callAsync guarded by the shared alive flag, so callbacks that run after
 * destruction do nothing.
 */
#include "online/UpdateManager.h"

#include "app/BoundedFile.h"
#include "app/Version.h"
#include "online/HttpTransfer.h"
#include "online/PrivateFile.h"
#include "online/ServerAddress.h"
#include "online/Sha256.h"
#include "online/Version.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace tvp::account
{

namespace
{
    // Six hours is 21,600,000 ms, which fits in an int.
    constexpr int checkIntervalMs = 6 * 60 * 60 * 1000;
    // The chunk size for hashing, for the output stream's buffer and for progress reports.
    constexpr int blockSize = 65536;
    // The manifest and its signature take a few hundred bytes.
    constexpr juce::int64 maxStoredManifestBytes = 64 * 1024;

    juce::String utf8 (const std::string& text) { return juce::String::fromUTF8 (text.c_str(), (int) text.size()); }

    // Size and digest of the installer against its manifest. Runs on the pool thread.
    juce::String verifyInstaller (const juce::File& file, const UpdateManifest& manifest)
    {
        // Runs after the download stream is closed, so it reads the finished file.
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return juce::String::fromUTF8 ("Heruntergeladene Datei nicht lesbar.");
        // The size is compared first, so a file of the wrong length is never hashed.
        if (in.getTotalLength() != manifest.size)
            return juce::String::fromUTF8 ("Dateigröße stimmt nicht – Download beschädigt oder manipuliert.");

        Sha256 digest;
        juce::HeapBlock<char> buffer (blockSize);
        // Reads until read() gives zero or an error; a read error ends the loop early, and the
        // digest then fails to match.
        for (;;)
        {
            const auto got = in.read (buffer.get(), blockSize);
            if (got <= 0)
                break;
            digest.update (buffer.get(), (size_t) got);
        }
        // A plain string comparison, so it matches only when finishHex gives the same lower-case
        // form that checkUpdateManifest demands of the manifest.
        if (digest.finishHex() != manifest.sha256)
            return juce::String::fromUTF8 ("Prüfsumme stimmt nicht – Update wurde verworfen.");
        return {};
    }

    // Compares the fields that name and describe the installer; channel, release date and the
    // rollback list are not compared.
    bool sameOffer (const UpdateManifest& a, const UpdateManifest& b)
    {
        return a.product == b.product && a.version == b.version && a.file == b.file && a.sha256 == b.sha256
            && a.size == b.size;
    }

    // The stored file: the manifest's exact bytes, CR LF, the signature, CR LF.
    juce::MemoryBlock storedManifestBytes (const juce::String& manifestText, const juce::String& signature)
    {
        // Base64 signatures contain no CR or LF, so the last CR LF inside the file always
        // separates the manifest from its signature, even when the manifest text holds line
        // breaks.
        juce::MemoryBlock bytes;
        bytes.append (manifestText.toRawUTF8(), manifestText.getNumBytesAsUTF8());
        bytes.append ("\r\n", 2);
        bytes.append (signature.toRawUTF8(), signature.getNumBytesAsUTF8());
        bytes.append ("\r\n", 2);
        return bytes;
    }

    // Reads the stored manifest back and checks it as the offer was checked, and that it
    // still describes the accepted installer.
    juce::String checkStoredManifest (const juce::File& file, const std::string& publicKey, const UpdateManifest& accepted)
    {
        // Every structural failure gives this one text; only a failing signature or field check
        // reports its own message.
        const auto mismatch = juce::String::fromUTF8 ("Gespeichertes Update-Manifest passt nicht zum Download – Update wurde verworfen.");
        juce::MemoryBlock block;
        // A non-empty result means the file is missing, unreadable or larger than 64 KiB.
        if (readFileWithin (file, maxStoredManifestBytes, block).isNotEmpty())
            return mismatch;
        std::string content (static_cast<const char*> (block.getData()), block.getSize());
        // Four bytes is the smallest possible file, with an empty manifest and an empty signature.
        // For example, "M\r\nS\r\n" loses its final CR LF, becomes "M\r\nS", splits at 1, and
        // yields "M" and "S".
        if (content.size() < 4 || content.compare (content.size() - 2, 2, "\r\n") != 0)
            return mismatch;
        content.resize (content.size() - 2);
        const auto split = content.rfind ("\r\n");
        if (split == std::string::npos)
            return mismatch;

        UpdateManifest stored;
        // The stored file may have changed since the download, so its signature and fields are
        // checked again with the built-in key.
        const auto error = checkUpdateManifest (content.substr (0, split), content.substr (split + 2), publicKey, stored);
        if (! error.empty())
            return utf8 (error);
        return sameOffer (stored, accepted) ? juce::String() : mismatch;
    }
}

// ---- environment ----------------------------------------------------------------------

juce::File UpdateManager::defaultUpdatesFolder()
{
    // Following the XDG rule, a relative or empty value is ignored and the default location is
    // used.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto data = juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return data.getChildFile ("Tamsovox Pro").getChildFile ("updates");
}

UpdateManager::Environment UpdateManager::systemEnvironment()
{
    Environment environment;
    environment.updatesFolder = defaultUpdatesFolder();
    environment.publicKey = updatePublicKey();
    environment.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    environment.startProcess = [] (const juce::StringArray& arguments)
    {
        // No streams: the updater's output goes nowhere and it outlives this program.
        juce::ChildProcess process;
        return process.start (arguments, 0);
    };
    environment.quit = []
    {
        // There may be no application object, for example in tests, and then quitting does
        // nothing.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    return environment;
}

// ---- life -----------------------------------------------------------------------------

UpdateManager::UpdateManager (AccountManager& accountManager, Environment env)
    : account (accountManager), environment (std::move (env))
{
    // hidden entries too: only what the updater keeps stays
    for (const auto& entry : updatesFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                             juce::File::FollowSymlinks::no))
        if (entry.getFileName() != "updater.log" && entry.getFileName() != "backup")
            entry.deleteRecursively();   // a link goes, never what it points to

    // The first check runs 20 s after start; timerCallback then switches the timer to the six-hour
    // interval.
    startTimer (20000);
}

UpdateManager::~UpdateManager()
{
    // Stopping the timer first means no new check can start during teardown.
    stopTimer();
    // Closures already posted still hold the shared flag, and seeing false they skip every member
    // access.
    alive->exchange (false);
    requestCancel.cancel();   // the check and the download end at once, whatever the server does
    // Waits up to 10 s for the running job, which the cancel above should already have ended.
    pool.removeAllJobs (true, 10000);
}

juce::File UpdateManager::updatesFolder() const
{
    // Creates the folder on each use, so that callers can always place children in it.
    environment.updatesFolder.createDirectory();
    return environment.updatesFolder;
}

juce::File UpdateManager::updaterSource() const
{
    return environment.executable.getSiblingFile ("TamsovoxUpdater");
}

juce::File UpdateManager::manifestFileFor (const juce::File& installer)
{
    // For example, "TamsovoxPro-1.2.3.run" gets "TamsovoxPro-1.2.3.run.tvpmanifest".
    return installer.getSiblingFile (installer.getFileName() + ".tvpmanifest");
}

void UpdateManager::setState (int newState, const juce::String& text)
{
    // Listeners are called synchronously, so they see the new state and text at once.
    state = newState;
    statusText = text;
    listeners.call ([] (Listener& l) { l.updateStateChanged(); });
}

void UpdateManager::timerCallback()
{
    // Restarting the timer sets the next call six hours from now, whatever the first delay was.
    startTimer (checkIntervalMs);
    // No automatic check runs while an offer is available, downloading or ready, so an accepted
    // offer is never replaced behind the user's back.
    if (state == idle || state == failed || state == upToDate)
        checkForUpdates (false);
}

// ---- check ----------------------------------------------------------------------------

void UpdateManager::checkForUpdates (bool manual)
{
    // Without a key, no manifest can be verified. Automatic checks stop silently, and only a
    // manual check tells the user why.
    if (environment.publicKey.empty())
    {
        if (manual)
            setState (failed, juce::String::fromUTF8 ("In diesem Build ist kein Update-Schlüssel hinterlegt (Entwicklungsversion)."));
        return;
    }
    // A running installation also blocks checks, because the check would overwrite the manifest
    // that is being installed.
    if (state == checking || state == downloading || installing)
        return;
    setState (checking, juce::String::fromUTF8 ("Suche nach Updates …"));

    const bool betaTester = (bool) account.getUser().getProperty ("beta_tester", false);
    const auto escape = [] (const juce::String& value) { return juce::URL::addEscapeChars (value, true); };
    // For example, version "1.2.3" as a non-tester gives "...?version=1.2.3&device=<escaped
    // id>&channel=stable".
    const auto path = "/api/v1/updates/check?version=" + escape (programVersion()) + "&device=" + escape (account.getDeviceId())
                    + "&channel=" + escape (betaTester ? "beta" : "stable");
    const bool signedIn = account.isSignedIn();
    const auto base = account.serverUrl();

    // Everything the job needs is copied here, so the pool thread reads no member of the manager.
    pool.addJob ([this, flag = alive, path, base, signedIn, betaTester, manual, &accountManager = account]
    {
        // Registers the request with requestCancel, so the destructor's cancel ends it at once.
        const RequestCancel::Scope scope (requestCancel);
        const auto answer = signedIn ? accountManager.authorizedRequest ("GET", path, {})
                                     : httpRequest ("GET", base + path, {}, {}, 15000);
        juce::MessageManager::callAsync ([this, flag, answer, manual, betaTester]
        {
            if (*flag)
                handleCheckAnswer (answer, manual, betaTester);
        });
    });
}

void UpdateManager::handleCheckAnswer (const HttpResponse& answer, bool manual, bool betaTester)
{
    // A body that is no JSON object says nothing, not "up to date".
    if (const auto checked = requireJsonObject (answer); ! checked.ok())
        return setState (manual ? failed : idle, checked.errorMessage());
    if (! (bool) answer.json.getProperty ("update", false))
        return setState (upToDate, "Tamsovox Pro ist aktuell (" + juce::String (programVersion()) + ").");

    const auto release = answer.json.getProperty ("release", {});
    // The raw text and signature are kept, because finishVerification must store exactly the
    // signed bytes.
    manifestText = release.getProperty ("manifest", {}).toString();
    signature = release.getProperty ("signature", {}).toString();

    UpdateManifest offered;
    // The result goes into a local manifest; the member manifest changes only after the version
    // and channel rules pass.
    const auto error = checkUpdateManifest (manifestText.toStdString(), signature.toStdString(), environment.publicKey, offered);
    if (! error.empty())
        return setState (failed, utf8 (error));

    rollback = answer.json.getProperty ("kind", {}).toString() == "rollback";
    // For a rollback, the running version must appear in the signed rollback_from list. Otherwise
    // the offer must be strictly newer: with 1.4.0 running, 1.3.9 is accepted only as a rollback
    // listing "1.4.0", since compareVersions("1.3.9", "1.4.0") is -1.
    const bool acceptable = rollback ? std::find (offered.rollbackFrom.begin(), offered.rollbackFrom.end(), programVersion())
                                           != offered.rollbackFrom.end()
                                     : compareVersions (offered.version, programVersion()) == 1;
    // The signed channel decides: a beta manifest is refused for a user without the beta_tester
    // flag, whatever channel was requested.
    if (! acceptable || (offered.channel == "beta" && ! betaTester))
        return setState (failed, juce::String::fromUTF8 ("Der Server hat ein unzulässiges Update angeboten – ignoriert."));

    manifest = offered;
    notes = release.getProperty ("notes", {}).toString();
    critical = (bool) release.getProperty ("critical", false);
    // Taken from the unsigned answer; downloadUpdate checks the address before use.
    downloadUrl = release.getProperty ("download_url", {}).toString();

    auto text = juce::String (rollback ? "Korrekturversion " : "Neue Version ") + utf8 (manifest.version)
              + juce::String::fromUTF8 (" verfügbar");
    if (critical)
        text << juce::String::fromUTF8 (" – wichtiges Sicherheitsupdate");
    setState (available, text);
}

// ---- download and verification --------------------------------------------------------

void UpdateManager::downloadUpdate()
{
    // A failed state allows a retry, but only if an offer was accepted earlier.
    if ((state != available && state != failed) || manifest.version.empty() || installing)
        return;
    // The address is not part of the signed manifest: only https, or this machine.
    if (! isAllowedServerAddress (downloadUrl))
        return setState (failed, "Unsichere Download-Adresse.");

    // Each download starts in an emptied folder named after the version. The file name passed
    // isPlainFileName, so it cannot leave that folder.
    const auto folder = updatesFolder().getChildFile (utf8 (manifest.version));
    folder.deleteRecursively();
    folder.createDirectory();
    downloadFile = folder.getChildFile (utf8 (manifest.file));

    progress = 0.0f;
    setState (downloading, juce::String::fromUTF8 ("Lade Update herunter …"));

    // The job works on copies of the address, target and manifest, so a later check on the message
    // thread cannot change what is being verified.
    pool.addJob ([this, flag = alive, url = downloadUrl, target = downloadFile, offer = manifest]
    {
        // Posts to the message thread and runs the call only while the manager is alive.
        const auto post = [this, flag] (std::function<void()> call)
        {
            juce::MessageManager::callAsync ([flag, call = std::move (call)] { if (*flag) call(); });
        };
        const auto fail = [&] (const char* text)
        {
            post ([this, text] { setState (failed, juce::String::fromUTF8 (text)); });
        };

        // The folder was just emptied, so the stream starts a new file.
        auto out = std::make_unique<juce::FileOutputStream> (target, blockSize);
        if (! out->openedOk())
            return fail ("Download konnte nicht gestartet werden.");

        HttpTransfer::Request request;
        request.method = "GET";
        request.url = url;
        request.headers = "User-Agent: TamsovoxPro/" + juce::String (programVersion()) + "\r\n";
        request.connectTimeoutMs = 15000;

        const RequestCancel::Scope scope (requestCancel);
        juce::int64 received = 0, reported = 0;
        bool written = true;
        // Called for each received chunk; returning false ends the transfer.
        const auto result = HttpTransfer::run (request, [&] (const char* data, size_t size, int status, juce::int64 total)
        {
            // More than the manifest's size cannot pass the check: stop reading there.
            if (status != 200 || ! *flag || received > offer.size)
                return false;
            // A failed write is remembered, so the download is reported as failed rather than
            // going on to verification.
            written = out->write (data, size);
            if (! written)
                return false;
            received += (juce::int64) size;
            // Reports about every 64 KiB and at the end. For example, 65,536 of 262,144 bytes
            // gives 0.25. An unknown or zero total leaves the bar at 0.
            if (received - reported >= blockSize || received == total)
            {
                reported = received;
                const float fraction = total > 0 ? (float) ((double) received / (double) total) : 0.0f;
                post ([this, fraction]
                {
                    progress = fraction;
                    listeners.call ([] (Listener& l) { l.updateStateChanged(); });
                });
            }
            return true;
        });
        // Flushing and reading the status before the stream closes catches a failure to write the
        // last buffered bytes. Closing also releases the file before verifyInstaller opens it.
        out->flush();
        written = written && out->getStatus().wasOk();
        out.reset();
        // A cancelled transfer or a destroyed manager ends quietly, with no change of state.
        if (! *flag || result.outcome == HttpTransfer::Outcome::cancelled)
            return;
        if (result.outcome == HttpTransfer::Outcome::noAnswer)
            return fail ("Download konnte nicht gestartet werden.");
        if (result.status != 200 || ! written)
            return fail ("Download fehlgeschlagen. Bitte später erneut versuchen.");

        // Hashing runs here on the pool thread, and only the outcome goes back to the message
        // thread.
        post ([this] { setState (downloading, juce::String::fromUTF8 ("Prüfe Signatur und Prüfsumme …")); });
        const auto error = verifyInstaller (target, offer);
        post ([this, error, target] { finishVerification (error, target); });
    });
}

juce::String UpdateManager::verifyDownload (const juce::File& file) const
{
    // Runs on the calling thread against the manifest accepted last.
    return verifyInstaller (file, manifest);
}

void UpdateManager::finishVerification (const juce::String& error, const juce::File& file)
{
    if (error.isNotEmpty())
    {
        // A rejected installer is removed at once, so no unverified file stays in the updates
        // folder.
        file.deleteFile();
        return setState (failed, error);
    }

    // Without its stored manifest the installation would be refused: not ready.
    const auto bytes = storedManifestBytes (manifestText, signature);
    // Saved through savePrivateFile beside the installer, where installUpdate and the updater's
    // --manifest argument look for it.
    if (const auto reason = savePrivateFile (manifestFileFor (file), bytes.getData(), bytes.getSize()); reason.isNotEmpty())
    {
        file.deleteFile();
        return setState (failed, juce::String::fromUTF8 ("Das Update konnte nicht gespeichert werden: ") + reason);
    }
    setState (ready, "Update " + utf8 (manifest.version) + " ist bereit zur Installation.");
}

// ---- installation ---------------------------------------------------------------------

juce::String UpdateManager::installUpdate()
{
    // Only a verified download with its stored manifest is in the ready state.
    if (state != ready)
        return juce::String::fromUTF8 ("Kein geprüftes Update bereit.");
    if (installing)
        return {};
    if (! updaterSource().existsAsFile())
        return juce::String::fromUTF8 ("TamsovoxUpdater fehlt – bitte den Installer manuell von der Website laden.");

    // Checked once more right before the hand-over, off the message thread: what the
    // updater gets is exactly what was verified.
    installing = true;
    pool.addJob ([this, flag = alive, file = downloadFile, offer = manifest, key = environment.publicKey]
    {
        // The stored manifest is checked first; the installer is hashed only if its manifest still
        // matches the accepted offer.
        auto error = checkStoredManifest (manifestFileFor (file), key, offer);
        if (error.isEmpty())
            error = verifyInstaller (file, offer);
        juce::MessageManager::callAsync ([this, flag, error] { if (*flag) startUpdater (error); });
    });
    return {};
}

void UpdateManager::startUpdater (const juce::String& error)
{
    // Cleared before anything else, so any outcome below leaves the manager able to try again.
    installing = false;
    if (error.isNotEmpty())
        return setState (failed, error);

    const auto source = updaterSource();
    // The updater runs from a copy in the updates folder, and the constructor's clean-up deletes
    // that copy at the next start.
    const auto runCopy = updatesFolder().getChildFile ("TamsovoxUpdater-run");
    if (runCopy != source)
    {
        runCopy.deleteFile();
        // A run copy that survives deletion, such as a directory, or a failed copy keeps the state
        // at ready, so the user can retry.
        if (! source.existsAsFile() || runCopy.exists() || ! source.copyFileTo (runCopy))
            return setState (ready, "Updater konnte nicht vorbereitet werden.");
    }
    runCopy.setExecutePermission (true);

    const juce::StringArray arguments { runCopy.getFullPathName(),
                                        "--installer", downloadFile.getFullPathName(),
                                        "--manifest", manifestFileFor (downloadFile).getFullPathName(),
                                        "--pid", juce::String ((int) ::getpid()),
                                        "--app", environment.executable.getFullPathName() };
    // The program quits only after the process has been started. Any failure leaves the state at
    // ready.
    if (! runCopy.existsAsFile() || environment.startProcess == nullptr || ! environment.startProcess (arguments))
        return setState (ready, "Updater konnte nicht gestartet werden.");

    juce::Logger::writeToLog ("Update " + utf8 (manifest.version)
                              + juce::String::fromUTF8 (" wird installiert – Anwendung beendet sich."));
    if (environment.quit)
        environment.quit();
}

} // namespace tvp::account
