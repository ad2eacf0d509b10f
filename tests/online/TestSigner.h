// An Ed25519 key pair made at test time, to sign manifests as the publisher would.
#pragma once

#include <sodium.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tvp::test
{

// Uses libsodium's original Base64 alphabet with padding. sodium_base64_encoded_len counts the
// closing zero byte, so the string starts one character too long and is then cut back at that
// zero.
inline std::string toBase64 (const unsigned char* data, std::size_t size)
{
    std::string text (sodium_base64_encoded_len (size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64 (text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize (std::strlen (text.c_str()));
    return text;
}

// Reads hex.size() / 2 bytes, so an odd last digit is dropped. The result code of sodium_hex2bin
// is not looked at, so callers pass well-formed hex.
inline std::vector<unsigned char> fromHex (const std::string& hex)
{
    std::vector<unsigned char> bytes (hex.size() / 2);
    sodium_hex2bin (bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
    return bytes;
}

struct Signer
{
    // Each Signer makes its own key pair, so what one Signer signs fails against another's key.
    // sodium_init returns 0, or 1 when it has already run, and below 0 only on failure.
    Signer()
    {
        EXPECT_GE (sodium_init(), 0);
        crypto_sign_keypair (publicKey, secretKey);
    }
    std::string key() const { return toBase64 (publicKey, sizeof (publicKey)); }
    // Makes a detached signature: only the crypto_sign_BYTES signature, in Base64, without the
    // message.
    std::string sign (const std::string& text) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (text.data()), text.size(),
                              secretKey);
        return toBase64 (signature, sizeof (signature));
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

} // namespace tvp::test
