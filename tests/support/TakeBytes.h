// Take files built byte by byte, so every size field can lie.
#pragma once

#include <cstdint>
#include <cstring>
#include <cmath>
#include <optional>
#include <string>

namespace tvp::test
{

inline std::string le (std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += (char) ((v >> (8 * i)) & 0xff);
    return s;
}

inline std::string chunk (const char* id, const std::string& body, std::optional<std::uint32_t> claimed = {})
{
    auto s = std::string (id, 4) + le (claimed.value_or ((std::uint32_t) body.size()), 4) + body;
    if (! claimed && body.size() % 2 != 0)
        s += '\0';
    return s;
}

// A WAV file built byte by byte, so every field can lie.
struct Wav
{
    int tag = 1, channels = 1, bits = 24;
    std::uint32_t rate = 48000;
    int frames = 640;
    bool rf64 = false, extensible = false;
    std::optional<std::uint32_t> claimedData, claimedRiff;
    std::optional<std::uint64_t> claimedDs64Data;
    std::string before;   // chunks between "fmt " and "data"

    // A different value at every frame and channel, reaching both signs and full scale.
    std::string data() const
    {
        std::string d;
        const int width = bits / 8;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto v = (std::uint32_t) ((std::uint64_t) (i * 2654435761u + (unsigned) c * 40503u) >> (32 - bits));
                if (tag == 3)
                {
                    const float f = (float) std::sin (i * 0.01 + c) * 0.9f;
                    std::uint32_t raw;
                    std::memcpy (&raw, &f, 4);
                    d += le (raw, 4);
                }
                else
                {
                    d += le (v, width);
                }
            }
        return d;
    }

    std::string bytes() const
    {
        const auto blockAlign = (std::uint32_t) (channels * bits / 8);
        std::string fmt = le (extensible ? 0xfffe : (std::uint32_t) tag, 2) + le ((std::uint32_t) channels, 2) + le (rate, 4)
                          + le (rate * blockAlign, 4) + le (blockAlign, 2) + le ((std::uint32_t) bits, 2);
        if (extensible)
            fmt += le (22, 2) + le ((std::uint32_t) bits, 2) + le (4, 4) + le ((std::uint32_t) tag, 4)
                   + std::string ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
        const auto samples = data();
        std::string body = "WAVE";
        if (rf64)
            body += chunk ("ds64", le (0, 8) + le (claimedDs64Data.value_or (samples.size()), 8) + le ((std::uint64_t) frames, 8)
                                       + le (0, 4));
        body += chunk ("fmt ", fmt) + before
                + chunk ("data", samples, rf64 ? std::optional<std::uint32_t> (0xffffffffu) : claimedData);
        return (rf64 ? std::string ("RF64") + le (0xffffffffu, 4)
                     : std::string ("RIFF") + le (claimedRiff.value_or ((std::uint32_t) body.size()), 4))
               + body;
    }

    // The same take with every size telling the truth.
    Wav honest() const
    {
        auto w = *this;
        w.rf64 = false;
        w.claimedData.reset();
        w.claimedRiff.reset();
        w.claimedDs64Data.reset();
        return w;
    }
};

} // namespace tvp::test
