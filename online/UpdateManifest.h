#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvp::account
{

// What a signed update manifest says about one installer. Texts are UTF-8 bytes.
struct UpdateManifest
{
    std::string product;
    std::string version;
    std::string channel;
    std::string file;
    std::string sha256;
    std::string released;
    std::int64_t size = 0;
    std::vector<std::string> rollbackFrom;
};

// The publisher's Ed25519 public key (Base64) built into the program. Empty switches
// updates off.
std::string updatePublicKey();

// The installer's file name ending that a manifest must name.
inline constexpr const char* installerExtension = ".run";

// Verifies the Ed25519 signature (Base64) of the manifest text's exact bytes with the
// given public key (Base64), then reads and checks the manifest's fields into `manifest`.
// German error text, empty when the manifest is valid; a bad signature leaves `manifest`
// untouched.
std::string checkUpdateManifest (const std::string& manifestText, const std::string& signature,
                                 const std::string& publicKey, UpdateManifest& manifest);

} // namespace tvp::account
