// The sealed token file "account.dat" and its key file. The first byte picks what the
// rest is: 0 the sealed file, 1 the key file, 2 the session text inside a well-sealed
// file, read by the account manager at start.
#include "FuzzSupport.h"

#include "app/SettingsKeys.h"
#include "app/UnreadableFile.h"
#include "app/UserNotices.h"
#include "online/PrivateFile.h"
#include "online/TokenProtection.h"

#include <sodium.h>

using namespace tvp;

namespace
{
    const juce::MemoryBlock plainSession ("{\"refresh_token\":\"r\",\"email\":\"a@b.c\"}", 38);

    juce::File accountFolder()
    {
        return fuzz::privateHome().getChildFile ("token");
    }

    // The key every seed was sealed with: 32 bytes 0x01..0x20.
    void writeFixedKey (const juce::File& keyFile)
    {
        unsigned char key[crypto_secretbox_KEYBYTES];
        for (size_t i = 0; i < sizeof (key); ++i)
            key[i] = (unsigned char) (i + 1);
        keyFile.deleteFile();
        if (! account::writePrivateFile (keyFile, key, sizeof (key)))
            fuzz::fail ("the key file can be written");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto folder = accountFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    const auto keyFile = folder.getChildFile ("account.key");
    const account::TokenProtection protection (keyFile);
    const juce::MemoryBlock rest (data + 1, size - 1);

    switch (data[0] % 3)
    {
        case 0:
        {
            // Only bytes sealed with the key open, and they open to their own length.
            writeFixedKey (keyFile);
            const auto plain = protection.unprotect (rest);
            TVP_FUZZ_CHECK (plain.isEmpty() || plain.getSize() + 5 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES == rest.getSize(), {});
            break;
        }
        case 1:
        {
            // Whatever the key file holds, sealing and opening give the bytes back, and a
            // file sealed with another key does not open.
            keyFile.replaceWithData (rest.getData(), rest.getSize());
            const auto sealed = protection.protect (plainSession);
            TVP_FUZZ_CHECK (protection.unprotect (sealed) == plainSession, juce::String ((int) rest.getSize()));
            const auto usedKey = keyFile.loadFileAsString();
            writeFixedKey (keyFile);
            if (keyFile.loadFileAsString() != usedKey)
                TVP_FUZZ_CHECK (protection.unprotect (sealed).isEmpty(), {});
            break;
        }
        default:
        {
            writeFixedKey (keyFile);
            const auto sealed = protection.protect (rest);
            account::writePrivateFile (folder.getChildFile ("account.dat"), sealed.getData(), sealed.getSize());

            juce::PropertiesFile::Options options;
            options.applicationName = "token";
            options.filenameSuffix = ".settings";
            options.folderName = folder.getFullPathName();
            options.millisecondsBeforeSaving = -1;
            juce::PropertiesFile settings (options);
            settings.setValue (settingsKeys::serverUrl, "http://127.0.0.1:9");   // nothing listens: a renewal fails at once
            juce::MessageManager::getInstance();
            userNotices::takeWaiting();
            account::AccountManager account (settings, folder);
            TVP_FUZZ_CHECK (! account.isSignedIn() || fuzz::isStrictUtf8 (account.getEmail().toStdString()), {});

            // A file that gives no session is kept byte for byte before anything replaces it.
            const auto kept = folder.findChildFiles (juce::File::findFiles, false, unreadableCopyPattern ("account.dat"));
            const auto notices = userNotices::takeWaiting();
            TVP_FUZZ_CHECK (kept.size() <= 1 && notices.size() == kept.size(), juce::String (kept.size()));
            if (! kept.isEmpty())
            {
                juce::MemoryBlock keptBytes;
                kept[0].loadFileAsData (keptBytes);
                TVP_FUZZ_CHECK (keptBytes == sealed && ! account.isSignedIn(), {});
            }
            break;
        }
    }
    return 0;
}
