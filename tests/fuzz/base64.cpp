// Base64 of keys, signatures and tokens: decodeBase64 against libsodium's decoder, and
// the input's own bytes encoded by libsodium and decoded again.
#include "FuzzSupport.h"

#include "online/Base64.h"

#include <sodium.h>

#include <algorithm>

using namespace tvp;

namespace
{
    std::string encode (const std::string& bytes, int variant)
    {
        std::string text (sodium_base64_encoded_len (bytes.size(), variant), '\0');
        sodium_bin2base64 (text.data(), text.size(), reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(),
                           variant);
        text.resize (text.size() - 1);
        return text;
    }

    std::vector<std::uint8_t> asBytes (const std::string& s) { return { s.begin(), s.end() }; }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = fuzz::bytesOf (data, size);

    // Round trips of the input's bytes through every form libsodium writes.
    for (const bool urlSafe : { false, true })
    {
        const int padded = urlSafe ? sodium_base64_VARIANT_URLSAFE : sodium_base64_VARIANT_ORIGINAL;
        const int bare = urlSafe ? sodium_base64_VARIANT_URLSAFE_NO_PADDING : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
        for (const int variant : { padded, bare })
            TVP_FUZZ_CHECK (account::decodeBase64 (encode (input, variant), urlSafe) == asBytes (input), juce::String (variant));

        // The input as text: where libsodium reads it (skipping the same characters),
        // both read the same bytes. Only ASCII without zero bytes: libsodium 1.0.18 takes
        // some bytes from 0x80 up for letters of the alphabet ("\x9c" reads as one) and
        // skips a zero byte as one of the ignored characters (strchr finds the list's
        // end), where a text with them is no Base64 at all.
        std::vector<std::uint8_t> expected (input.size() + 1);
        size_t length = 0;
        const char* end = nullptr;
        const bool ascii = std::all_of (input.begin(), input.end(), [] (char c) { return c > 0 && (unsigned char) c < 0x80; });
        if (ascii && sodium_base642bin (expected.data(), expected.size(), input.data(), input.size(), "= \r\n", &length, &end, bare) == 0
            && end == input.data() + input.size())
        {
            expected.resize (length);
            TVP_FUZZ_CHECK (account::decodeBase64 (input, urlSafe) == expected, juce::String (urlSafe ? "url-safe" : "standard"));
        }
    }
    return 0;
}
