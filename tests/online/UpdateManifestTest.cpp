// Signed update manifests: signature, field checks and the order of versions. The tests
// make their own Ed25519 key pair and sign at test time.
#include "TestSigner.h"

#include "online/Base64.h"
#include "online/UpdateManifest.h"
#include "online/Version.h"

#include <sodium.h>

#include <cstring>

#include <gtest/gtest.h>

namespace tvp::account
{
namespace
{

using test::Signer;
using test::fromHex;
using test::toBase64;


// 64 lower-case hex digits, the form the checks accept. 63 or 65 digits, or upper-case ones, are
// refused.
const std::string sha (64, 'a');

// Builds compact JSON with the members in a fixed order. size goes in unquoted and exactly as
// given, so a case can pass "12.5" or "12abc". extra is put just before the closing brace.
std::string manifestText (const std::string& product = "TamsovoxPro", const std::string& version = "1.2.0",
                          const std::string& file = "TamsovoxPro-1.2.0.run", const std::string& size = "1234",
                          const std::string& hash = sha, const std::string& extra = "")
{
    return R"({"product":")" + product + R"(","version":")" + version + R"(","channel":"stable","file":")" + file
         + R"(","sha256":")" + hash + R"(","released":"2026-12-01","size":)" + size + extra + "}";
}

TEST (UpdateManifest, AcceptsASignedManifestAndReadsEveryField)
{
    const Signer signer;
    // The "version" inside extra is not read as the manifest's version, which stays 1.2.0.
    const auto text = manifestText ("TamsovoxPro", "1.2.0", "TamsovoxPro-1.2.0.run", "1234", sha,
                                    R"(,"rollback_from":["1.3.0","1.3.1"],"extra":{"version":"9.9.9"})");
    UpdateManifest manifest;
    EXPECT_EQ (checkUpdateManifest (text, signer.sign (text), signer.key(), manifest), "");
    EXPECT_EQ (manifest.product, "TamsovoxPro");
    EXPECT_EQ (manifest.version, "1.2.0");
    EXPECT_EQ (manifest.channel, "stable");
    EXPECT_EQ (manifest.file, "TamsovoxPro-1.2.0.run");
    EXPECT_EQ (manifest.sha256, sha);
    EXPECT_EQ (manifest.released, "2026-12-01");
    EXPECT_EQ (manifest.size, 1234);
    // rollbackFrom keeps the listed order.
    EXPECT_EQ (manifest.rollbackFrom, (std::vector<std::string> { "1.3.0", "1.3.1" }));
}

TEST (UpdateManifest, VerificationIsPlainEd25519)
{
    // RFC 8032, section 7.1, test 1: the empty message.
    const auto key = fromHex ("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signature = fromHex ("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                    "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The error reached is the malformed text, not the signature message. The check is therefore
    // the plain detached Ed25519 one over the exact text bytes, with nothing added before them.
    UpdateManifest manifest;
    // The signature holds, so the check goes on to the text, which is no JSON object.
    EXPECT_EQ (checkUpdateManifest ("", toBase64 (signature.data(), signature.size()),
                                    toBase64 (key.data(), key.size()), manifest),
               "Update-Manifest fehlerhaft.");
}

TEST (UpdateManifest, AnyChangeOrWrongKeyIsABadSignatureAndLeavesTheRecord)
{
    const Signer signer, stranger;
    const auto text = manifestText();
    const auto signature = signer.sign (text);
    const std::string badSignature = "Update-Signatur ungültig – das Paket stammt nicht vom offiziellen Herausgeber.";

    auto changed = text;
    // The text ends in "1234}", so this turns the 4 of the size into 5 (0x34 ^ 1 = 0x35).
    changed[changed.size() - 2] ^= 1;

    struct Case { std::string text, signature, key; };
    // Each case fails only at the signature: a changed or extended text, the other key or its
    // signature, a shortened or extended Base64 signature or key, and an empty key.
    const Case cases[] = {
        { changed, signature, signer.key() },
        { text + " ", signature, signer.key() },
        { text, signature, stranger.key() },
        { text, stranger.sign (text), signer.key() },
        { text, signature.substr (4), signer.key() },
        { text, signature, signer.key().substr (4) },
        { text, signature + "!", signer.key() },
        { text, signature, "" },
        { text, signature, updatePublicKey() },   // the shipped placeholder verifies nothing
    };
    for (const auto& c : cases)
    {
        UpdateManifest manifest;
        manifest.version = "kept";
        EXPECT_EQ (checkUpdateManifest (c.text, c.signature, c.key, manifest), badSignature);
        // A refused manifest leaves the record as it was.
        EXPECT_EQ (manifest.version, "kept");
    }
}

TEST (UpdateManifest, FieldChecksInOrder)
{
    const Signer signer;
    const std::string product = "Update gehört zu einem anderen Produkt.";
    const std::string version = "Ungültige Versionsnummer im Update.";
    const std::string incomplete = "Update-Manifest unvollständig.";
    const std::string fileName = "Ungültiger Dateiname im Update.";
    const std::string malformed = "Update-Manifest fehlerhaft.";

    struct Case { std::string text; std::string error; };
    // Product comes first: even a space after its colon, with most fields missing, gives the
    // product error. Versions need a lower-case tag with a number, no leading zeros (beta.0 is
    // fine), and fields short enough to read. Sizes of 0, -1, " 5" or 12.5 and hashes other than
    // 64 lower-case hex are incomplete. Bad numbers, duplicate keys, bad escapes, a trailing comma
    // and raw control characters are malformed. File names need a stem, a lower-case .run, and no
    // spaces or path characters.
    const Case cases[] = {
        { manifestText ("tamsovoxpro"), product },
        { manifestText ("TamsovoxPro "), product },
        { R"({"product": "TamsovoxPro","version":"1.2.0"})", product },
        { manifestText ("TamsovoxPro", "1.2.3-beta.4"), "" },
        { manifestText ("TamsovoxPro", "1.2"), version },
        { manifestText ("TamsovoxPro", "1.2.3-beta"), version },
        { manifestText ("TamsovoxPro", "1.2.3-RC.1"), version },
        { manifestText ("TamsovoxPro", "1.2.3 "), version },
        { manifestText ("TamsovoxPro", "99999999999999999999.0.0"), version },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "0"), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "-1"), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "99999999999999999999"), malformed },   // beyond what any JSON reader here takes
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", " 5"), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", std::string (63, 'a')), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", std::string (65, 'a')), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", std::string (64, 'Z')), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", std::string (64, 'A')), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", std::string (63, 'a') + "g"), incomplete },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", "0123456789abcdef" + std::string (48, 'f')), "" },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "12.5"), incomplete },
        { manifestText ("TamsovoxPro", "01.2.0"), version },     // leading zeros: not as published
        { manifestText ("TamsovoxPro", "1.2.00"), version },
        { manifestText ("TamsovoxPro", "1.2.0-rc.01"), version },
        { manifestText ("TamsovoxPro", "1.0.0-beta.0"), "" },
        { manifestText ("TamsovoxPro", std::string (50000, '1') + ".0.0"), version },
        // not strict JSON, or a key twice: what another reader would see differently
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "12abc"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "012"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", sha, R"(,"product":"Other")"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", sha, R"(,"size":6)"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a\\q.run"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a\\u41.run"), malformed },
        { manifestText ("Tamsovox\\u41\",\"x\":\"Pro"), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", sha, ",") , malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run", "5", sha, R"(,"x":")" + std::string (1, '\x01') + "\""), malformed },
        { manifestText ("TamsovoxPro", "1.2.0", "a.run"), "" },
        { manifestText ("TamsovoxPro", "1.2.0", "Tv_1-2.x.run"), "" },
        { manifestText ("TamsovoxPro", "1.2.0", ".run"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", "setup.RUN"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", "setup.exe"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", "my setup.run"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", "../setup.run"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", "a\\\\b.run"), fileName },
        { manifestText ("TamsovoxPro", "1.2.0", ""), fileName },
    };
    for (const auto& c : cases)
    {
        UpdateManifest manifest;
        // Every case is signed correctly, so each error comes from the field checks.
        EXPECT_EQ (checkUpdateManifest (c.text, signer.sign (c.text), signer.key(), manifest), c.error) << c.text;
    }
}

// The fields no check of their own looks at: what another JSON reader would read as a
// channel, release text or rollback list is read the same here, or the manifest is refused.
TEST (UpdateManifest, CarriedFieldsReadAsStringsOrRefuseTheManifest)
{
    const Signer signer;
    const std::string malformed = "Update-Manifest fehlerhaft.";
    const auto text = [] (const std::string& members)
    {
        return R"({"product":"TamsovoxPro","version":"1.2.0","file":"a.run","sha256":")" + sha + R"(","size":5)"
             + members + "}";
    };

    // channel and released must be strings, and rollback_from must be an array of strings. Any
    // whitespace around a member's colon or inside its array is refused as malformed rather than
    // read. Members inside a nested object are not looked at.
    struct Case { std::string members, error, channel, released; std::vector<std::string> rollback; };
    const Case cases[] = {
        { "", "", "", "", {} },
        { R"(,"channel":"beta","released":"heute","rollback_from":["1.3.0","1.3.1"])", "", "beta", "heute", { "1.3.0", "1.3.1" } },
        { R"(,"rollback_from":[])", "", "", "", {} },
        { R"(,"channel":5)", malformed, "", "", {} },
        { R"(,"channel":null)", malformed, "", "", {} },
        { R"(,"channel":["beta"])", malformed, "", "", {} },
        { R"(,"channel": "beta")", malformed, "", "", {} },
        { R"(,"channel" :"beta")", malformed, "", "", {} },
        { R"(,"released":20261201)", malformed, "", "", {} },
        { R"(,"released":{"tag":1})", malformed, "", "", {} },
        { R"(,"rollback_from":"1.0.0")", malformed, "", "", {} },
        { R"(,"rollback_from":["1.0.0",2,"1.0.1"])", malformed, "", "", {} },
        { R"(,"rollback_from":[null])", malformed, "", "", {} },
        { R"(,"rollback_from":[ "1.0.0"])", malformed, "", "", {} },
        { R"(,"rollback_from":["1.0.0" ])", malformed, "", "", {} },
        { R"(,"rollback_from":["1.0.0", "1.0.1"])", malformed, "", "", {} },
        { R"(,"rollback_from" :[])", malformed, "", "", {} },
        { R"(,"extra":{"channel":5,"rollback_from":7})", "", "", "", {} },   // not members of the manifest
    };
    for (const auto& c : cases)
    {
        const auto t = text (c.members);
        UpdateManifest manifest;
        // Presetting {"old"} shows that a missing or empty rollback_from replaces the list with an
        // empty one rather than leaving it.
        manifest.rollbackFrom = { "old" };
        EXPECT_EQ (checkUpdateManifest (t, signer.sign (t), signer.key(), manifest), c.error) << t;
        if (! c.error.empty())
            continue;
        EXPECT_EQ (manifest.channel, c.channel) << t;
        EXPECT_EQ (manifest.released, c.released) << t;
        EXPECT_EQ (manifest.rollbackFrom, c.rollback) << t;
    }
}

TEST (VersionOrder, ComparesFieldByFieldWithPreReleasesFirst)
{
    struct Case { const char* a; const char* b; int order; };
    // Fields compare as numbers, so 01.0.1 equals 1.0.1 and 1.0.10 is above 1.0.9. Pre-releases
    // rank alpha below beta below rc below the release, and beta.10 is above beta.9. A text that
    // does not parse sorts below any version and equal to any other such text. A field that
    // overflows makes the text unparsable.
    const Case cases[] = {
        { "1.0.1", "01.0.1", 0 },
        { "1.0.10", "1.0.9", 1 },
        { "2.0.0-alpha.1", "2.0.0-beta.1", -1 },
        { "2.0.0-beta.1", "2.0.0-rc.1", -1 },
        { "2.0.0-rc.1", "2.0.0", -1 },
        { "2.0.0-beta.10", "2.0.0-beta.9", 1 },
        { "garbage", "0.0.0", -1 },
        { "garbage", "other", 0 },
        { "1.0.0", "", 1 },
        { "99999999999999999999.0.0", "0.0.0", -1 },
        { "1.2.3", "1.2.3", 0 },
    };
    // Each case is checked both ways, so the order must flip exactly when the arguments swap.
    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ (compareVersions (c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    // The fields are major, minor, patch, then the pre-release rank (beta 1, rc 2, release 3) and
    // its number (0 for a release). {-1} means the text is no version.
    EXPECT_EQ (parseVersion ("2.0.0-rc.3"), (std::vector<std::int64_t> { 2, 0, 0, 2, 3 }));
    EXPECT_EQ (parseVersion ("1.4.0"), (std::vector<std::int64_t> { 1, 4, 0, 3, 0 }));
    EXPECT_EQ (parseVersion ("1.4"), (std::vector<std::int64_t> { -1 }));
}

// Texts far longer than any version are read in one pass and refused, however long.
TEST (VersionOrder, LongAndOddTextsAreNoVersion)
{
    struct Case { std::string text; std::vector<std::int64_t> fields; };
    // The limit is 100 characters of the whole text: 95 zeros and "1.0.0" make 100 and parse as
    // 1.0.0, while one more zero makes 101 and fails. A trailing space or newline, an unknown or
    // empty tag, an empty field, a sign or a non-ASCII digit each give {-1}.
    const Case cases[] = {
        { std::string (50000, '1'), { -1 } },
        { std::string (50000, '1') + ".0.0", { -1 } },
        { "1.0.0-rc." + std::string (200000, '9'), { -1 } },
        { std::string (97, '0') + "1.0", { -1 } },               // 100 characters and no third part
        { std::string (95, '0') + "1.0.0", { 1, 0, 0, 3, 0 } },   // 100 characters
        { std::string (96, '0') + "1.0.0", { -1 } },              // 101
        { "1.2.3-beta.4", { 1, 2, 3, 1, 4 } },
        { "1.2.3-beta.4 ", { -1 } },
        { "1.2.3-gamma.4", { -1 } },
        { "1.2.3-", { -1 } },
        { "1..3", { -1 } },
        { "-1.2.3", { -1 } },
        { "1.2.3\n", { -1 } },
        { "\xef\xbc\x91.2.3", { -1 } },                           // a full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseVersion (c.text), c.fields) << c.text.substr (0, 40);
    // A field of 50000 nines makes the text no version, so it sorts below 0.0.0.
    EXPECT_EQ (compareVersions (std::string (50000, '9') + ".0.0", "0.0.0"), -1);
    // parseVersion accepts leading zeros, but isCanonicalVersion refuses them; a pre-release
    // number of 0 is canonical.
    EXPECT_TRUE (isCanonicalVersion ("10.0.1-rc.0"));
    EXPECT_FALSE (isCanonicalVersion ("1.0.01"));
}

} // namespace
} // namespace tvp::account
