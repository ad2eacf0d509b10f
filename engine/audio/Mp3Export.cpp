/*
 * Exports a mono float take as a constant-bit-rate MP3 file through LAME, reporting failures as
 * German text with an HRESULT-style code; an empty string means success. exportMp3 checks the
 * input and encodes directly when the rate rounds to 48, 44.1 or 32 kHz, otherwise it resamples
 * linearly to 48 kHz first. encode picks the mono type nearest 192 kbit/s, runs a probe encoder to
 * learn the preset's level scale and a second encoder that cancels it, writes 100 ms chunks and
 * the flush, then writes the Info frame over the file's start before committing.
 */
#include "engine/audio/Mp3Export.h"

#include "engine/files/FileReplacement.h"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace tvp
{
namespace
{
const char* const noDataText = "Keine Audiodaten.";
const char* const noEncoderText =
    "Der MP3-Encoder (LAME) ist nicht verfügbar.";

// Failure codes in Windows' HRESULT form, file-system and encoder errors mapped to their
// nearest equivalent, so a reported code reads the same on every platform.
constexpr std::uint32_t codeInvalidMediaType = 0xC00D36B4u;
constexpr std::uint32_t codeFail = 0x80004005u;
constexpr std::uint32_t codePathNotFound = 0x80070003u;
constexpr std::uint32_t codeAccessDenied = 0x80070005u;
constexpr std::uint32_t codeOutOfMemory = 0x8007000Eu;
constexpr std::uint32_t codeDiskFull = 0x80070070u;
constexpr std::uint32_t codeInvalidName = 0x8007007Bu;
constexpr std::uint32_t codeNameTooLong = 0x800700CEu;
constexpr std::uint32_t codeFileTooLarge = 0x800700DFu;

constexpr int targetBytesPerSecond = 24000; // 192 kbit/s

// Groups errno values by meaning (permission and read-only, missing path, full disk or quota); any
// value not listed becomes the generic failure code.
std::uint32_t codeFromErrno (int e) noexcept
{
    switch (e)
    {
        case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return codeAccessDenied;
        case ENOENT: case ENOTDIR: return codePathNotFound;
        case ENOSPC: case EDQUOT: return codeDiskFull;
        case EFBIG: return codeFileTooLarge;
        case ENAMETOOLONG: return codeNameTooLong;
        case ENOMEM: return codeOutOfMemory;
        default: return codeFail;
    }
}

std::uint32_t codeFromLame (int result) noexcept
{
    return result == -2 ? codeOutOfMemory : codeFail; // -2: LAME's allocation failure
}

// Count of 48 kHz samples spanning count input samples, rounded down: 22050 samples at 22050 Hz
// give a ratio of 0.459375 and 48000 samples; 10 samples at 96 kHz give 5.
double resampledLength (int count, double rate) noexcept
{
    const double ratio = rate / 48000.0;
    return std::floor (count / ratio);
}

// The rate the file is encoded at: the take's own when MP3 has it, else 48 kHz after
// resampling; 0 for a rate no take can have.
int encoderRate (double rate) noexcept
{
    if (! (std::isfinite (rate) && rate > 0.0))
        return 0;
    // Only the rounded rate decides, so 44100.4 is encoded at 44100, while 22050 or 96000 fall to
    // 48000 and need resampling.
    const double rounded = std::round (rate);
    if (rounded == 48000.0 || rounded == 44100.0 || rounded == 32000.0)
        return static_cast<int> (rounded);
    return 48000;
}

float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// wchar_t holds UTF-32 here. False for code points no file name can carry (NUL would
// silently cut the name short).
bool toUtf8 (const std::wstring& in, std::string& out)
{
    // Encodes each code point as UTF-8 by hand: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80
    // | (0xE9 & 0x3F) = 0xA9. On false, out holds only the part before the rejected code point.
    out.clear();
    for (const wchar_t wc : in)
    {
        const auto c = static_cast<std::uint32_t> (wc);
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        if (c < 0x80)
        {
            out += static_cast<char> (c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return true;
}

void quietReport (const char*, va_list) {}

// Owns one LAME handle for its scope; copying is deleted so lame_close runs once, and a null
// handle from lame_init is left for encode to check.
struct LameEncoder
{
    lame_t gf = lame_init();
    LameEncoder() = default;
    LameEncoder (const LameEncoder&) = delete;
    LameEncoder& operator= (const LameEncoder&) = delete;
    ~LameEncoder()
    {
        if (gf != nullptr)
            lame_close (gf);
    }
};

bool startEncoder (lame_t gf, int r, int kbps, float scale)
{
    // Same rate in and out, so LAME does not resample; scale multiplies the input level. False
    // when LAME rejects the settings.
    lame_set_errorf (gf, quietReport);
    lame_set_debugf (gf, quietReport);
    lame_set_msgf (gf, quietReport);
    lame_set_num_channels (gf, 1);
    lame_set_mode (gf, MONO);
    lame_set_in_samplerate (gf, r);
    lame_set_out_samplerate (gf, r);
    lame_set_VBR (gf, vbr_off);
    lame_set_brate (gf, kbps);
    lame_set_scale (gf, scale);
    lame_set_bWriteVbrTag (gf, 1); // the Info frame lets players trim encoder delay and padding
    return lame_init_params (gf) >= 0;
}

std::string encode (const float* samples, int count, int r, const std::wstring& path, int* fileError)
{
    // The raw errno goes to *fileError when the caller passed one; the message carries the mapped
    // code.
    const auto fileFailed = [fileError] (int e)
    {
        if (fileError != nullptr)
            *fileError = e;
        return mp3ExportFailureText (codeFromErrno (e));
    };

    // LAME's bit-rate presets scale the input down a little (0.97 at 192 kbit/s) for headroom;
    // the export keeps the take's level, so a probe measures that factor and the real encoder
    // undoes it.
    LameEncoder probe, lame;
    if (probe.gf == nullptr || lame.gf == nullptr)
        return noEncoderText;

    Mp3MediaType type;
    if (const auto code = chooseMp3MediaType (r, type))
        return mp3ExportFailureText (code);
    const int kbps = type.averageBytesPerSecond * 8 / 1000;
    if (! startEncoder (probe.gf, r, kbps, 1.0f))
        return mp3ExportFailureText (codeInvalidMediaType);
    const float presetScale = lame_get_scale (probe.gf);
    // A probe scale of 0.97 gives the real encoder about 1.031, so the factors cancel; a scale
    // that is not positive cannot be inverted and fails as a bad media type.
    if (! (presetScale > 0.0f) || ! startEncoder (lame.gf, r, kbps, 1.0f / presetScale))
        return mp3ExportFailureText (codeInvalidMediaType);

    std::string target;
    if (! toUtf8 (path, target))
        return mp3ExportFailureText (codeInvalidName);

    // An empty path or one ending in a slash has no file name to create.
    if (target.empty() || target.back() == '/')
        return mp3ExportFailureText (codeInvalidName);
    FileReplacement part;
    if (const int e = part.create (target))
        return fileFailed (e);

    // At 48 kHz a chunk is 4800 samples and the output buffer 4800 + 1200 + 7200 = 13200 bytes,
    // reused for every chunk, the flush and the Info frame.
    const int chunk = r / 10; // 100 ms
    std::vector<short> pcm (static_cast<std::size_t> (chunk));
    std::vector<unsigned char> mp3 (static_cast<std::size_t> (chunk + chunk / 4 + 7200)); // LAME's worst case
    const int mp3Size = static_cast<int> (mp3.size());

    for (int pos = 0; pos < count; pos += chunk)
    {
        // The last chunk is shorter: 10000 samples at 48 kHz run as 4800, 4800 and 400.
        const int n = std::min (chunk, count - pos);
        for (int i = 0; i < n; ++i)
            pcm[static_cast<std::size_t> (i)] = mp3SampleToPcm16 (samples[pos + i]);
        // Mono passes the same buffer as both channels; zero bytes back is not an error, as LAME
        // may still hold the frames.
        const int bytes = lame_encode_buffer (lame.gf, pcm.data(), pcm.data(), n, mp3.data(), mp3Size);
        if (bytes < 0)
            return mp3ExportFailureText (codeFromLame (bytes));
        if (const int e = part.write (mp3.data(), static_cast<std::size_t> (bytes)))
            return fileFailed (e);
    }

    const int tail = lame_encode_flush (lame.gf, mp3.data(), mp3Size);
    if (tail < 0)
        return mp3ExportFailureText (codeFromLame (tail));
    if (const int e = part.write (mp3.data(), static_cast<std::size_t> (tail)))
        return fileFailed (e);

    // The Info frame was reserved as the first frame; fill it in now that the totals are known.
    const std::size_t tagSize = lame_get_lametag_frame (lame.gf, mp3.data(), mp3.size());
    // A tag of zero bytes or one larger than the buffer is not written.
    if (tagSize > 0 && tagSize <= mp3.size())
    {
        part.seek (0);
        if (const int e = part.write (mp3.data(), tagSize))
            return fileFailed (e);
    }

    if (const int e = part.commit())
        return fileFailed (e);
    return {};
}

} // namespace

std::string mp3ExportFailureText (std::uint32_t code)
{
    // Eight uppercase hex digits with leading zeros, so every code prints at the same width.
    char hex[16];
    std::snprintf (hex, sizeof (hex), "%08X", static_cast<unsigned> (code));
    return std::string ("MP3-Export fehlgeschlagen (Fehlercode 0x") + hex + ").";
}

std::int16_t mp3SampleToPcm16 (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    // Clamps to full scale and maps onto ±32767: -1 gives -32767, 0.5 gives lround(16383.5) =
    // 16384; NaN and infinities become silence.
    const float clamped = std::min (std::max (x, -1.0f), 1.0f);
    return static_cast<std::int16_t> (std::lround (static_cast<double> (clamped) * 32767.0));
}

std::vector<float> resampleTo48k (const float* samples, int count, double rate)
{
    const double ratio = rate / 48000.0;
    const auto outCount = static_cast<std::size_t> (resampledLength (count, rate));
    std::vector<float> out (outCount);
    for (std::size_t i = 0; i < outCount; ++i)
    {
        // Linear interpolation at i * ratio: with ratio 0.5 (24 kHz) out[1] lies halfway between
        // samples 0 and 1. Indices past the end are held at the last sample, and non-finite
        // samples count as zero.
        const double x = static_cast<double> (i) * ratio;
        const auto j = static_cast<long long> (x);
        const float a = finiteOrZero (samples[std::min<long long> (j, count - 1)]);
        const float b = finiteOrZero (samples[std::min<long long> (j + 1, count - 1)]);
        out[i] = static_cast<float> (a + (x - static_cast<double> (j)) * (b - a));
    }
    return out;
}

std::vector<Mp3MediaType> availableMp3MediaTypes()
{
    std::vector<Mp3MediaType> types;
    // Skips entries the tables report as not positive; each bit rate is stored as bytes per
    // second, 192 kbit/s as 24000.
    for (int version = 0; version <= 2; ++version)       // MPEG-2, MPEG-1, MPEG-2.5
        for (int rateIndex = 0; rateIndex <= 2; ++rateIndex)
        {
            const int rate = lame_get_samplerate (version, rateIndex);
            for (int bitrateIndex = 1; bitrateIndex <= 14; ++bitrateIndex) // 0 is free format
            {
                const int kbps = lame_get_bitrate (version, bitrateIndex);
                if (rate > 0 && kbps > 0)
                    types.push_back ({ rate, 1, kbps * 1000 / 8 });
            }
        }
    return types;
}

int pickMp3MediaType (const std::vector<Mp3MediaType>& types, int sampleRate)
{
    int best = -1;
    long long bestDistance = 0;
    for (std::size_t i = 0; i < types.size(); ++i)
    {
        const auto& t = types[i];
        if (t.sampleRate != sampleRate || t.channels != 1)
            continue;
        const long long distance = std::llabs (static_cast<long long> (t.averageBytesPerSecond) - targetBytesPerSecond);
        // Strict less-than keeps the earliest of equal distances: with only 160 and 224 kbit/s at
        // a rate, both are 4000 bytes/s away and the first listed wins. -1 when no mono type has
        // the rate.
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int> (i);
            bestDistance = distance;
        }
    }
    return best;
}

std::uint32_t chooseMp3MediaType (int sampleRate, Mp3MediaType& chosen)
{
    const auto types = availableMp3MediaTypes();
    const int index = pickMp3MediaType (types, sampleRate);
    // On failure chosen is left untouched; 0 means it was filled.
    if (index < 0)
        return codeInvalidMediaType;
    chosen = types[static_cast<std::size_t> (index)];
    return 0;
}

int mp3ExportBitRate (double rate)
{
    Mp3MediaType type;
    // The kbit/s an export at this rate would use, or 0 where its format cannot be chosen.
    if (const int r = encoderRate (rate); r == 0 || chooseMp3MediaType (r, type) != 0)
        return 0;
    return type.averageBytesPerSecond * 8 / 1000;
}

std::string exportMp3 (const float* samples, int count, double rate, const std::wstring& path, int* fileError)
{
    if (samples == nullptr || count <= 0)
        return noDataText;

    // Zero, negative and non-finite rates have no MP3 format and would break the resampling.
    if (! (std::isfinite (rate) && rate > 0.0))
        return mp3ExportFailureText (codeInvalidMediaType);

    try
    {
        // 44100.4 Hz encodes directly at 44100; 96000 Hz gives 48000, which differs, so it is
        // resampled.
        if (const int r = encoderRate (rate); static_cast<double> (r) == std::round (rate))
            return encode (samples, count, r, path, fileError);

        const double length = resampledLength (count, rate);
        // Stretching to 48 kHz can pass int range for long takes at low rates: 0.5 Hz multiplies
        // the length by 96000.
        if (length > static_cast<double> (INT_MAX))
            return mp3ExportFailureText (codeInvalidMediaType);
        if (length < 1.0)
            return noDataText; // shorter than one sample at 48 kHz
        const auto resampled = resampleTo48k (samples, count, rate);
        return encode (resampled.data(), static_cast<int> (resampled.size()), 48000, path, fileError);
    }
    catch (const std::bad_alloc&)
    {
        // Allocation failures in resampling or in encode's buffers end here as the out-of-memory
        // code.
        return mp3ExportFailureText (codeOutOfMemory);
    }
}

} // namespace tvp
