/*
 * Wraps libsodium's incremental SHA-256 state, making sure sodium_init has run before the first
 * init. finishHex finalises a copy of the state, so one context can report digests and keep taking
 * bytes.
 */
#include "online/Sha256.h"

namespace tvp::account
{

bool initialiseSodium()
{
    // A function-local static is initialised once even across threads; every later call returns
    // that first result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

void Sha256::reset()
{
    initialiseSodium();
    crypto_hash_sha256_init (&state);
}

void Sha256::update (const void* data, std::size_t length)
{
    // An empty update never reaches libsodium, so `data` may be null when `length` is 0.
    if (length > 0)
        crypto_hash_sha256_update (&state, static_cast<const unsigned char*> (data), length);
}

void Sha256::processBlock (const std::uint8_t* block)
{
    update (block, 64);
}

std::string Sha256::finishHex() const
{
    auto copy = state;   // finishing pads the state: keep ours untouched
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&copy, digest);

    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve (2 * sizeof (digest));
    for (const auto byte : digest)
    {
        // High nibble first: byte 0x3a becomes "3a".
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

std::string sha256Hex (const void* data, std::size_t length)
{
    Sha256 context;
    context.update (data, length);
    return context.finishHex();
}

} // namespace tvp::account
