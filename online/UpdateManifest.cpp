/*
 * Checks an update manifest from the server: first the Ed25519 signature over the exact text, then
 * strict JSON, then each field that the download and installation later rely on. Small readers
 * take string fields and a string list out of the JSON text through the shared JSON helpers; a
 * field that is missing or of another type reads as empty.
 */
#include "online/UpdateManifest.h"

#include "online/Base64.h"
#include "online/JsonFieldReader.h"
#include "online/Sha256.h"
#include "online/Version.h"

#include <sodium.h>

#include <algorithm>

namespace tvp::account
{

std::string updatePublicKey()
{
    // Placeholder until the publisher's key is known: not a point on the curve, so
    // nothing verifies against it and no update is ever accepted.
    return "Vk4eN8pqW2ZsD6hJx0TcR5mGyB9fL3uAo7iEt1XnM2s=";
}

namespace
{
    std::string readStringField (const std::string& json, const char* key)
    {
        // An absent key and a value that is not a string both give an empty string, which the
        // field checks below then reject where it matters.
        auto position = findJsonKey (json, key);
        if (position == jsonKeyNotFound)
            return {};
        return readJsonString (json, position).value_or (std::string());
    }

    std::vector<std::string> readStringList (const std::string& json, const char* key)
    {
        std::vector<std::string> list;
        auto i = findJsonKey (json, key);
        // Anything but an array where the key's value starts gives an empty list.
        if (i == jsonKeyNotFound || i >= json.size() || json[i] != '[')
            return list;

        ++i;
        while (i < json.size() && json[i] != ']')
        {
            // Reads an item at i; an item that is not a string ends the list, keeping the items
            // read so far. A comma after an item is skipped.
            const auto item = readJsonString (json, i);
            if (! item)
                break;
            list.push_back (*item);
            if (i < json.size() && json[i] == ',')
                ++i;
        }
        return list;
    }

    bool isPlainFileName (const std::string& name)
    {
        const std::string extension = installerExtension;
        // Needs at least one character before ".run" and allows only letters, digits, '-', '.' and
        // '_'. So "TamsovoxPro-1.2.3.run" passes, while ".run" and "../x.run" fail; with no
        // separator allowed, the name stays inside the download folder.
        if (name.size() < extension.size() + 1
            || name.compare (name.size() - extension.size(), extension.size(), extension) != 0)
            return false;

        for (const char c : name)
        {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                              || c == '-' || c == '.' || c == '_';
            if (! allowed)
                return false;
        }
        return true;
    }

    // What the download's digest is compared with: 64 lower-case hexadecimal digits.
    bool isLowerCaseHexDigest (const std::string& text)
    {
        return text.size() == 64
            && std::all_of (text.begin(), text.end(), [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }

    bool signatureValid (const std::string& text, const std::string& signatureBase64, const std::string& keyBase64)
    {
        const auto key = decodeBase64 (keyBase64, false);
        const auto signature = decodeBase64 (signatureBase64, false);
        // Ed25519 keys are 32 bytes and signatures 64. Wrong sizes are refused before libsodium is
        // even initialised.
        if (key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES
            || ! initialiseSodium())
            return false;

        // The signature covers the exact text bytes, so any change, even whitespace, fails.
        return crypto_sign_verify_detached (signature.data(), reinterpret_cast<const unsigned char*> (text.data()),
                                            text.size(), key.data()) == 0;
    }
}

std::string checkUpdateManifest (const std::string& manifestText, const std::string& signature,
                                 const std::string& publicKey, UpdateManifest& manifest)
{
    // Nothing is read from the text until its signature holds.
    if (! signatureValid (manifestText, signature, publicKey))
        return "Update-Signatur ungültig – das Paket stammt nicht vom offiziellen Herausgeber.";

    // Strict JSON with each key once, so that every reader of the text sees the same
    // fields.
    if (! isStrictJsonObject (manifestText))
        return "Update-Manifest fehlerhaft.";

    // From here on, a later error leaves `manifest` partly filled. UpdateManager passes a local
    // manifest and keeps it only when the result is empty.
    manifest.product = readStringField (manifestText, "product");
    manifest.version = readStringField (manifestText, "version");
    manifest.channel = readStringField (manifestText, "channel");
    manifest.file = readStringField (manifestText, "file");
    manifest.sha256 = readStringField (manifestText, "sha256");
    manifest.released = readStringField (manifestText, "released");
    // A missing size reads as 0, which the check below rejects.
    manifest.size = readJsonInteger (manifestText, "size").value_or (0);
    manifest.rollbackFrom = readStringList (manifestText, "rollback_from");

    if (manifest.product != "TamsovoxPro")
        return "Update gehört zu einem anderen Produkt.";
    if (! isCanonicalVersion (manifest.version))
        return "Ungültige Versionsnummer im Update.";
    // The channel and release date are read but not checked here.
    if (! isLowerCaseHexDigest (manifest.sha256) || manifest.size <= 0)
        return "Update-Manifest unvollständig.";
    if (! isPlainFileName (manifest.file))
        return "Ungültiger Dateiname im Update.";
    return {};
}

} // namespace tvp::account
