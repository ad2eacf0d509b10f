// Take files built byte by byte, so every size field can lie.
#pragma once

#include <cstdint>
#include <cstring>
#include <cmath>
#include <fstream>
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

inline std::uint32_t le32At (const std::string& s, size_t p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (unsigned char) s[p + (size_t) i];
    return v;
}

// A WAV whose data and RIFF sizes count only `dataBytes` of its data, as its writer left
// them at an update before the program was killed. `wav` has its data chunk last.
inline std::string countingOnly (std::string wav, std::uint32_t dataBytes)
{
    for (size_t pos = 12; pos + 8 <= wav.size();)
    {
        if (wav.compare (pos, 4, "data") == 0)
        {
            wav.replace (pos + 4, 4, le (dataBytes, 4));
            wav.replace (4, 4, le (pos + dataBytes + (dataBytes & 1), 4));
            return wav;
        }
        const auto length = le32At (wav, pos + 4);
        pos += 8 + length + (length & 1);
    }
    return wav;
}

// The sizes a WAV file's header states, found by walking its chunks to "data".
struct WavHeader
{
    std::uint32_t riffSize = 0, dataSize = 0;
    std::int64_t dataStart = 0;
};

inline std::optional<WavHeader> readWavHeader (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::string bytes (4096, '\0');
    in.read (bytes.data(), (std::streamsize) bytes.size());
    bytes.resize ((size_t) in.gcount());
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return {};
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto length = le32At (bytes, pos + 4);
        if (bytes.compare (pos, 4, "data") == 0)
            return WavHeader { le32At (bytes, 4), length, (std::int64_t) pos + 8 };
        pos += 8 + (size_t) length + (length & 1);
    }
    return {};
}

} // namespace tvp::test
