// Decoding an exported MP3 again with LAME's own decoder (hip), for checks of its rate,
// bit rate, length and content.
#pragma once

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tvp::test
{

struct DecodedMp3
{
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    int kbps = 0;
    std::vector<float> audio; // encoder delay and padding removed
};

inline void quietMp3Decoder (const char*, va_list) {}

inline DecodedMp3 decodeMp3 (const std::filesystem::path& file)
{
    DecodedMp3 d;
    std::ifstream in (file, std::ios::binary);
    std::vector<unsigned char> bytes { std::istreambuf_iterator<char> (in), {} };
    // mpglib holds the last frame back until bytes after it arrive.
    bytes.insert (bytes.end(), 4096, 0);

    hip_t hip = hip_decode_init();
    hip_set_errorf (hip, quietMp3Decoder);
    hip_set_debugf (hip, quietMp3Decoder);
    hip_set_msgf (hip, quietMp3Decoder);
    std::vector<short> left (4608), right (4608), all;
    mp3data_struct info {};
    int delay = -1, padding = -1;
    for (std::size_t pos = 0; pos < bytes.size(); pos += 1024)
    {
        const std::size_t len = std::min<std::size_t> (1024, bytes.size() - pos);
        int got = hip_decode1_headersB (hip, bytes.data() + pos, len, left.data(), right.data(), &info, &delay, &padding);
        while (got > 0)
        {
            all.insert (all.end(), left.begin(), left.begin() + got);
            got = hip_decode1_headersB (hip, bytes.data(), 0, left.data(), right.data(), &info, &delay, &padding);
        }
        if (got < 0)
        {
            hip_decode_exit (hip);
            return d;
        }
    }
    hip_decode_exit (hip);

    // The decoder adds 529 samples of its own in front; the Info frame's padding already
    // covers them at the end.
    const long start = delay + 529;
    const long length = static_cast<long> (all.size()) - delay - padding;
    if (! info.header_parsed || delay < 0 || padding < 0 || length < 0)
        return d;
    for (long i = 0; i < length; ++i)
        d.audio.push_back (static_cast<float> (all[static_cast<std::size_t> (start + i)]) / 32768.0f);
    d.ok = true;
    d.sampleRate = info.samplerate;
    d.channels = info.stereo;
    d.kbps = info.bitrate;
    return d;
}

} // namespace tvp::test
