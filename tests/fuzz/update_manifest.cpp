// Update manifests: the input is the manifest text, signed here with a key made at
// start so that every input reaches the field checks (a signed manifest is still
// outside text). What the check accepts, any JSON reader must read the same way.
#include "FuzzSupport.h"

#include "app/JsonFile.h"
#include "online/UpdateManifest.h"
#include "online/Version.h"
#include "tests/online/TestSigner.h"

using namespace tvp;

namespace
{
    bool isHex (const std::string& text)
    {
        return text.find_first_not_of ("0123456789abcdefABCDEF") == std::string::npos;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const test::Signer signer;
    const auto text = fuzz::bytesOf (data, size);
    account::UpdateManifest manifest;
    if (! account::checkUpdateManifest (text, signer.sign (text), signer.key(), manifest).empty())
        return 0;

    // Valid JSON whose members are exactly the fields read.
    const auto json = parseJsonWithin (fuzz::shown (text));
    if (fuzz::onlyEmptyNameRefused (text, json))
        return 0;
    TVP_FUZZ_CHECK (json.getDynamicObject() != nullptr && ! json.isArray(), fuzz::shown (text).substring (0, 300));
    for (const auto& [key, field] : { std::pair<const char*, const std::string*> { "product", &manifest.product },
                                      { "version", &manifest.version }, { "channel", &manifest.channel },
                                      { "file", &manifest.file }, { "sha256", &manifest.sha256 },
                                      { "released", &manifest.released } })
    {
        const auto member = json.getProperty (key, {});
        if (member.isVoid())
            TVP_FUZZ_CHECK (field->empty(), key);
        else
            TVP_FUZZ_CHECK (member.isString() && member.toString() == fuzz::shown (*field),
                            juce::String (key) + ": " + fuzz::describe (fuzz::shown (*field)) + " read, "
                                + fuzz::describe (member.toString()) + " in the JSON");
    }
    const auto sizeMember = json.getProperty ("size", {});
    TVP_FUZZ_CHECK ((sizeMember.isInt() || sizeMember.isInt64()) && static_cast<juce::int64> (sizeMember) == manifest.size,
                    juce::String (manifest.size) + " read, " + sizeMember.toString() + " in the JSON");
    const auto rollback = json.getProperty ("rollback_from", {});
    if (rollback.isVoid())
        TVP_FUZZ_CHECK (manifest.rollbackFrom.empty(), {});
    else
    {
        TVP_FUZZ_CHECK (rollback.isArray() && (size_t) rollback.size() == manifest.rollbackFrom.size(), rollback.toString());
        for (int i = 0; i < rollback.size(); ++i)
            TVP_FUZZ_CHECK (rollback[i].isString() && rollback[i].toString() == fuzz::shown (manifest.rollbackFrom[(size_t) i]),
                            fuzz::describe (fuzz::shown (manifest.rollbackFrom[(size_t) i])));
    }

    // The values themselves: a digest in hex, a version in its one spelling.
    TVP_FUZZ_CHECK (manifest.sha256.size() == 64 && isHex (manifest.sha256), fuzz::shown (manifest.sha256));
    const auto version = account::parseVersion (manifest.version);
    TVP_FUZZ_CHECK (version.size() == 5 && fuzz::versionSpelling (version) == manifest.version, fuzz::shown (manifest.version));
    return 0;
}
