/*
 * Seals and opens token bytes with libsodium's secretbox under a key kept in its own file. protect
 * uses the stored key, or creates a random one and saves it as a private file when none can be
 * read. It then writes magic, a random nonce and the authenticated ciphertext. unprotect needs the
 * stored key and refuses data whose magic, length or MAC does not check. Key bytes are wiped from
 * the stack after each use.
 */
#include "online/TokenProtection.h"

#include "online/PrivateFile.h"
#include "online/Sha256.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvp::account
{

namespace
{
    // Marks the file layout: magic, nonce, then the sealed bytes.
    constexpr char magic[] = { 'T', 'V', 'P', 'K', '1' };
    constexpr size_t magicSize = sizeof (magic);

    // The key when the file holds exactly one of the right size.
    bool readKey (const juce::File& file, unsigned char (&key)[crypto_secretbox_KEYBYTES])
    {
        // O_NOFOLLOW refuses a symbolic link as the key file itself.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        // One byte larger than a key, so a longer file shows up as got == KEYBYTES + 1 and is
        // refused.
        unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
        size_t got = 0;
        for (;;)
        {
            const auto n = ::read (fd, buffer + got, sizeof (buffer) - got);
            // A read interrupted by a signal is retried; end of file or any other error ends the
            // loop.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t> (n);
            if (got == sizeof (buffer))
                break;
        }
        ::close (fd);
        const bool ok = got == crypto_secretbox_KEYBYTES;
        if (ok)
            std::memcpy (key, buffer, sizeof (key));
        sodium_memzero (buffer, sizeof (buffer));
        return ok;
    }
}

TokenProtection::TokenProtection (juce::File file) : keyFile (std::move (file)) {}

juce::MemoryBlock TokenProtection::protect (const juce::MemoryBlock& plain) const
{
    if (! initialiseSodium())
        return {};

    unsigned char key[crypto_secretbox_KEYBYTES];
    if (! readKey (keyFile, key))
    {
        randombytes_buf (key, sizeof (key));
        if (! writePrivateFile (keyFile, key, sizeof (key)))
        {
            sodium_memzero (key, sizeof (key));
            return {};
        }
    }

    // The size is magic (5) + nonce (24) + MAC (16) + plaintext, e.g. a 100-byte token seals to
    // 145 bytes.
    juce::MemoryBlock sealed (magicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.getSize());
    auto* out = static_cast<unsigned char*> (sealed.getData());
    std::memcpy (out, magic, magicSize);
    auto* nonce = out + magicSize;
    randombytes_buf (nonce, crypto_secretbox_NONCEBYTES);
    // The MAC and ciphertext go right after the nonce, filling the rest of the block.
    crypto_secretbox_easy (nonce + crypto_secretbox_NONCEBYTES, static_cast<const unsigned char*> (plain.getData()),
                           plain.getSize(), nonce, key);
    sodium_memzero (key, sizeof (key));
    return sealed;
}

juce::MemoryBlock TokenProtection::unprotect (const juce::MemoryBlock& protectedData) const
{
    // Short or wrongly marked data is refused before the key file is touched.
    constexpr auto overhead = magicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (protectedData.getSize() < overhead || std::memcmp (protectedData.getData(), magic, magicSize) != 0
        || ! initialiseSodium())
        return {};

    unsigned char key[crypto_secretbox_KEYBYTES];
    // Unlike protect, this never creates a key.
    if (! readKey (keyFile, key))
        return {};

    const auto* in = static_cast<const unsigned char*> (protectedData.getData());
    const auto* nonce = in + magicSize;
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    // cipherSize includes the 16-byte MAC; the overhead check above keeps the plaintext size from
    // going below zero.
    const auto cipherSize = protectedData.getSize() - magicSize - crypto_secretbox_NONCEBYTES;

    juce::MemoryBlock plain (cipherSize - crypto_secretbox_MACBYTES);
    const bool opened = crypto_secretbox_open_easy (static_cast<unsigned char*> (plain.getData()), cipher,
                                                    cipherSize, nonce, key) == 0;
    sodium_memzero (key, sizeof (key));
    if (! opened)
        return {};
    return plain;
}

} // namespace tvp::account
