#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvp::account
{

// Incremental SHA-256 (FIPS 180-4) with the digest as 64 lower-case hexadecimal digits.
// libsodium does the hashing; the context is a plain value that allocates nothing, so a
// file can be digested in chunks of any size.
class Sha256
{
public:
    Sha256() { reset(); }

    void reset();
    // Adds `length` bytes (0 allowed).
    void update (const void* data, std::size_t length);
    // Adds one whole 64-byte block.
    void processBlock (const std::uint8_t* block);
    // The digest of everything fed so far. The context itself is left as it was, so more
    // bytes may follow.
    std::string finishHex() const;

private:
    crypto_hash_sha256_state state {};
};

// One-shot digest of a buffer.
std::string sha256Hex (const void* data, std::size_t length);

// libsodium wants one call of sodium_init before anything else; safe from any thread.
bool initialiseSodium();

} // namespace tvp::account
