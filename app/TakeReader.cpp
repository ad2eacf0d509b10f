#include "app/TakeReader.h"

#include "app/BoundedFile.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace tvp
{

namespace
{
namespace texts
{
    const auto notAudio = juce::String::fromUTF8 ("Die Datei ist keine lesbare WAV- oder FLAC-Aufnahme.");
    const auto badRate = juce::String::fromUTF8 ("Die Aufnahme hat eine ungültige Abtastrate.");
    const auto tooLong = juce::String::fromUTF8 ("Die Aufnahme ist zu lang: Höchstens drei Stunden bei 48 kHz lassen sich laden.");
    const auto unreadable = juce::String::fromUTF8 ("Die Datei konnte nicht gelesen werden.");
    const auto noMemory = juce::String::fromUTF8 ("Für diese Aufnahme reicht der Arbeitsspeicher nicht.");
    const auto cancelled = juce::String::fromUTF8 ("Abgebrochen.");
}

// Integer samples become floats as the framework's readers make them: left-aligned in
// 32 bits, then scaled, so a take reads the same as before.
constexpr float fixedScale = 1.0f / (float) 0x7fffffff;

bool isCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

std::uint16_t le16 (const unsigned char* p) noexcept { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint32_t le32 (const unsigned char* p) noexcept { return (std::uint32_t) le16 (p) | ((std::uint32_t) le16 (p + 2) << 16); }
std::uint64_t le64 (const unsigned char* p) noexcept { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

float fromFixed (std::uint32_t leftAligned) noexcept
{
    return (float) (std::int32_t) leftAligned * fixedScale;
}

bool isRateOk (double rate) noexcept
{
    return rate >= minTakeRate && rate <= maxTakeRate;
}

//==============================================================================
// WAV: the chunks are walked by their lengths up to the file's end; only "fmt ", "ds64"
// and "data" are read, and only their fixed fields, so no length in the file decides
// how much memory is taken. The data chunk counts only as far as the file goes, and
// as far as the file goes when the header is older than the audio (below).
struct WavFormat
{
    bool found = false, isFloat = false;
    int channels = 0, bits = 0;
    double rate = 0.0;
};

WavFormat parseFmt (const unsigned char* f, std::uint32_t length)
{
    WavFormat w;
    const auto tag = le16 (f);
    w.channels = le16 (f + 2);
    w.rate = (double) le32 (f + 4);
    w.bits = le16 (f + 14);
    int kind = tag;
    if (tag == 0xfffe)
        kind = length >= 40 ? (int) le32 (f + 24) : 0;   // the sub-format's first field: 1 PCM, 3 float
    w.isFloat = kind == 3;
    w.found = w.channels > 0
              && ((kind == 1 && (w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32))
                  || (kind == 3 && w.bits == 32));
    return w;
}

float wavSample (const unsigned char* p, int bits, bool isFloat) noexcept
{
    switch (bits)
    {
        case 8:  return fromFixed ((std::uint32_t) (p[0] ^ 0x80) << 24);
        case 16: return fromFixed ((std::uint32_t) le16 (p) << 16);
        case 24: return fromFixed (((std::uint32_t) le16 (p) | ((std::uint32_t) p[2] << 16)) << 8);
        default: break;
    }
    if (! isFloat)
        return fromFixed (le32 (p));
    float value;
    const auto raw = le32 (p);
    std::memcpy (&value, &raw, sizeof (value));
    return std::isfinite (value) ? value : 0.0f;
}

// Whether a chunk or a tag begins at `pos`: a RIFF chunk (an id of four printable ASCII
// characters and a length that fits in the file), an ID3v2 tag ("ID3", a version below
// 0xff and a size of four seven-bit bytes that fits in the file) or an ID3v1 tag ("TAG"
// and exactly its 128 bytes up to the file's end).
bool startsChunkOrTag (juce::InputStream& in, juce::int64 pos, juce::int64 fileSize)
{
    unsigned char head[10] {};
    const auto left = fileSize - pos;
    const auto got = (int) std::min<juce::int64> (left, sizeof (head));
    if (got < 3 || ! in.setPosition (pos) || in.read (head, got) != got)
        return false;

    if (std::memcmp (head, "TAG", 3) == 0 && left == 128)
        return true;
    if (got == 10 && std::memcmp (head, "ID3", 3) == 0 && head[3] != 0xff && head[4] != 0xff
        && (head[6] | head[7] | head[8] | head[9]) < 0x80)
        return ((juce::int64) head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9]) <= left - 10;
    if (got < 8)
        return false;
    const auto printable = [] (unsigned char c) { return c >= 0x20 && c <= 0x7e; };
    return printable (head[0]) && head[0] != ' ' && printable (head[1]) && printable (head[2]) && printable (head[3])
           && (juce::int64) le32 (head + 4) <= left - 8;
}

juce::String readWav (juce::InputStream& in, bool rf64, std::uint32_t riffSize, std::vector<float>& samples,
                      double& rate, const std::atomic<bool>* cancel)
{
    const auto fileSize = in.getTotalLength();
    WavFormat format;
    std::uint64_t ds64DataSize = 0;
    bool haveDs64 = false;
    juce::int64 dataStart = -1;
    std::uint64_t dataSize = 0;
    bool dataAfterFormat = false;

    for (juce::int64 pos = 12; pos + 8 <= fileSize;)
    {
        unsigned char head[8];
        if (! in.setPosition (pos) || in.read (head, 8) != 8)
            break;
        const auto length = le32 (head + 4);
        const auto body = pos + 8;
        std::uint64_t skip = length;

        if (std::memcmp (head, "fmt ", 4) == 0 && length >= 16)
        {
            unsigned char f[40] {};
            const int wanted = (int) std::min<std::uint32_t> (length, sizeof (f));
            if (in.read (f, wanted) != wanted)
                break;
            format = parseFmt (f, length);
            if (! format.found)
                return texts::notAudio;
        }
        else if (std::memcmp (head, "ds64", 4) == 0 && rf64 && length >= 28)
        {
            unsigned char d[28];
            if (in.read (d, 28) != 28)
                break;
            ds64DataSize = le64 (d + 8);
            haveDs64 = true;
        }
        else if (std::memcmp (head, "data", 4) == 0)
        {
            dataStart = body;
            dataSize = rf64 && haveDs64 && length == 0xffffffffu ? ds64DataSize : length;
            dataAfterFormat = format.found;
            if (format.found)
                break;
            skip = dataSize;
        }
        // chunks are padded to an even length
        if (skip >= (std::uint64_t) (fileSize - body))
            break;
        pos = body + (juce::int64) skip + (juce::int64) (skip & 1);
    }

    if (! format.found || dataStart < 0)
        return texts::notAudio;
    if (! isRateOk (format.rate))
        return texts::badRate;

    const auto frameBytes = (juce::int64) format.channels * (format.bits / 8);
    const auto available = std::max<juce::int64> (0, fileSize - dataStart);
    auto bytes = std::min<std::uint64_t> (dataSize, (std::uint64_t) available);

    // A take whose writer never completed it (the program was killed, the power went)
    // holds audio beyond what its header counts: the header tells the state of its last
    // update. The RIFF size then ends where the data chunk ends, so that chunk is the
    // file's last, and everything after its start is audio. A file whose RIFF size
    // covers more (chunks after the data) is read by its header, and so is a finished
    // file to which a tool appended a chunk or a tag without counting it in the RIFF
    // size: what follows the counted data then reads as one.
    const auto paddedDataEnd = (std::uint64_t) dataStart + dataSize + (dataSize & 1);
    const auto riffEnd = (std::uint64_t) riffSize + 8;
    if (! rf64 && dataAfterFormat && riffEnd <= paddedDataEnd && paddedDataEnd < (std::uint64_t) fileSize
        && ! startsChunkOrTag (in, (juce::int64) paddedDataEnd, fileSize))
        bytes = (std::uint64_t) available;

    const auto frames = (juce::int64) (bytes / (std::uint64_t) frameBytes);
    if (frames > maxTakeSamples)
        return texts::tooLong;

    samples.resize ((size_t) frames);
    if (! in.setPosition (dataStart))
        return texts::unreadable;
    const auto chunkFrames = std::max<juce::int64> (1, 65536 / frameBytes);
    std::vector<unsigned char> buffer ((size_t) (chunkFrames * frameBytes));
    for (juce::int64 done = 0; done < frames;)
    {
        if (isCancelled (cancel))
            return texts::cancelled;
        const auto wanted = std::min (chunkFrames, frames - done);
        const auto got = std::max (0, in.read (buffer.data(), (int) (wanted * frameBytes))) / frameBytes;
        for (juce::int64 i = 0; i < got; ++i)
            samples[(size_t) (done + i)] = wavSample (buffer.data() + i * frameBytes, format.bits, format.isFloat);
        done += got;
        if (got < wanted)
        {
            // the file ended early (it shrank while being read): what arrived is the take
            samples.resize ((size_t) done);
            break;
        }
    }
    rate = format.rate;
    return {};
}

//==============================================================================
// FLAC: decoded frame by frame until the stream ends. The total STREAMINFO claims only
// sizes the first reservation, within a bound of the file's size; the take grows with
// the frames that really decode.
struct FlacRead
{
    juce::InputStream& in;
    std::vector<float>& samples;
    const std::atomic<bool>* cancel;
    juce::String error;
    double rate = 0.0;
};

FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& r = *static_cast<FlacRead*> (data);
    const auto got = r.in.read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
    *bytes = (size_t) std::max (0, got);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus flacSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    auto& r = *static_cast<FlacRead*> (data);
    return offset <= (FLAC__uint64) r.in.getTotalLength() && r.in.setPosition ((juce::int64) offset)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus flacTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    *offset = (FLAC__uint64) static_cast<FlacRead*> (data)->in.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    *length = (FLAC__uint64) static_cast<FlacRead*> (data)->in.getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEof (const FLAC__StreamDecoder*, void* data)
{
    return static_cast<FlacRead*> (data)->in.isExhausted();
}

FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data)
{
    auto& r = *static_cast<FlacRead*> (data);
    const auto n = frame->header.blocksize;
    if (isCancelled (r.cancel))
        r.error = texts::cancelled;
    else if ((std::int64_t) r.samples.size() + n > maxTakeSamples)
        r.error = texts::tooLong;
    else if (r.rate == 0.0 && ! isRateOk ((double) frame->header.sample_rate))
        r.error = texts::badRate;
    if (r.error.isNotEmpty())
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

    if (r.rate == 0.0)
        r.rate = (double) frame->header.sample_rate;
    const auto shift = 32 - std::clamp ((int) frame->header.bits_per_sample, 1, 32);
    try
    {
        for (unsigned i = 0; i < n; ++i)
            r.samples.push_back (fromFixed ((std::uint32_t) buffer[0][i] << shift));
    }
    catch (const std::bad_alloc&)
    {
        r.error = texts::noMemory;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& r = *static_cast<FlacRead*> (data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& info = metadata->data.stream_info;
    if (! isRateOk ((double) info.sample_rate))
        return;   // the frames' own rate decides
    r.rate = (double) info.sample_rate;
    const auto bound = std::min<std::uint64_t> ((std::uint64_t) maxTakeSamples,
                                                (std::uint64_t) std::max<juce::int64> (0, r.in.getTotalLength()) * 16);
    try
    {
        r.samples.reserve ((size_t) std::min<std::uint64_t> (info.total_samples, bound));
    }
    catch (const std::bad_alloc&) {}   // grows as it decodes instead
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // a damaged frame is skipped; the decoder finds the next one
}

juce::String readFlac (juce::InputStream& in, std::vector<float>& samples, double& rate, const std::atomic<bool>* cancel)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                          &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return texts::noMemory;
    FlacRead r { in, samples, cancel, {}, 0.0 };
    if (FLAC__stream_decoder_init_stream (decoder.get(), flacRead, flacSeek, flacTell, flacLength, flacEof, flacWrite,
                                          flacMetadata, flacError, &r)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return texts::unreadable;
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    if (r.error.isNotEmpty())
        return r.error;
    if (! ok && samples.empty())
        return texts::notAudio;
    if (r.rate == 0.0)
        return samples.empty() ? texts::notAudio : texts::badRate;
    samples.shrink_to_fit();
    rate = r.rate;
    return {};
}

juce::String readFrom (juce::InputStream& in, std::vector<float>& samples, double& rate, const std::atomic<bool>* cancel)
{
    if (in.getTotalLength() < 0)
        return texts::unreadable;
    unsigned char magic[12] {};
    const auto got = in.read (magic, sizeof (magic));
    if (got == 12 && std::memcmp (magic + 8, "WAVE", 4) == 0)
    {
        if (std::memcmp (magic, "RIFF", 4) == 0)
            return readWav (in, false, le32 (magic + 4), samples, rate, cancel);
        if (std::memcmp (magic, "RF64", 4) == 0)
            return readWav (in, true, le32 (magic + 4), samples, rate, cancel);
    }
    if (got >= 4 && std::memcmp (magic, "fLaC", 4) == 0 && in.setPosition (0))
        return readFlac (in, samples, rate, cancel);
    return texts::notAudio;
}
} // namespace

juce::String readMonoAudioStream (juce::InputStream& in, std::vector<float>& samples, double& sampleRate,
                                  const std::atomic<bool>* cancel)
{
    samples.clear();
    double rate = sampleRate;
    juce::String error;
    try
    {
        error = readFrom (in, samples, rate, cancel);
    }
    catch (const std::bad_alloc&)
    {
        error = texts::noMemory;
    }
    if (error.isNotEmpty())
    {
        std::vector<float>().swap (samples);
        return error;
    }
    sampleRate = rate;
    return {};
}

juce::String readMonoAudioFile (const juce::File& file, std::vector<float>& samples, double& sampleRate,
                                const std::atomic<bool>* cancel)
{
    samples.clear();
    std::unique_ptr<juce::InputStream> in;
    if (auto error = openFileForReading (file, in); error.isNotEmpty())
        return error;
    return readMonoAudioStream (*in, samples, sampleRate, cancel);
}

} // namespace tvp
