#pragma once

#include <juce_core/juce_core.h>

namespace tvp::account
{

// Protects the token file for the current user: libsodium's secretbox (XSalsa20 with
// Poly1305) under a random key of this user, kept in a file of mode 0600 beside the
// protected data. A key file that is missing, damaged or another one gives nothing back
// on unprotect, never a crash; protect makes a new key when there is no usable one.
class TokenProtection
{
public:
    explicit TokenProtection (juce::File keyFile);

    // Protected bytes, empty on failure (no key could be read or made).
    juce::MemoryBlock protect (const juce::MemoryBlock& plain) const;
    // Plain bytes, empty for empty input, a missing key or bytes that do not open with it.
    juce::MemoryBlock unprotect (const juce::MemoryBlock& protectedData) const;

    const juce::File keyFile;
};

} // namespace tvp::account
