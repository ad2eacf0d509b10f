// Take files read as outside input: whatever a header claims, a take is read as far as
// its data goes or refused in German, only regular files are opened, and memory follows
// what the file holds. Honest takes read exactly as the framework's readers read them.
#include "app/TakeReader.h"

#include "TempHome.h"
#include "support/TakeBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvp::test
{
namespace
{
const auto notAudio = juce::String::fromUTF8 ("Die Datei ist keine lesbare WAV- oder FLAC-Aufnahme.");
const auto badRate = juce::String::fromUTF8 ("Die Aufnahme hat eine ungültige Abtastrate.");
const auto tooLong = juce::String::fromUTF8 ("Die Aufnahme ist zu lang: Höchstens drei Stunden bei 48 kHz lassen sich laden.");
const auto notAFile = juce::String::fromUTF8 ("Das ist keine normale Datei.");
const auto missing = juce::String::fromUTF8 ("Die Datei wurde nicht gefunden.");

class TakeReaderTest : public TempHome
{
protected:
    juce::File write (const std::string& name, const std::string& bytes)
    {
        // std::ofstream: the framework deletes a file given nothing to hold
        const auto f = homeFolder().getChildFile (name);
        std::ofstream (f.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << bytes;
        return f;
    }

    // The first channel as the framework's own readers give it.
    static std::vector<float> frameworkRead (const juce::File& file, double& rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
        if (reader == nullptr)
            return {};
        std::vector<float> samples ((size_t) reader->lengthInSamples);
        float* channel[] { samples.data() };
        reader->read (channel, 1, 0, (int) samples.size());
        rate = reader->sampleRate;
        return samples;
    }

    // Mono, as the recorder and the export write takes.
    static bool frameworkWrite (juce::AudioFormat&& format, const juce::File& file, const std::vector<float>& x,
                                double rate, int bits)
    {
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, bits, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        const float* channel[] { x.data() };
        return writer->writeFromFloatArrays (channel, 1, (int) x.size());
    }

    struct Read
    {
        juce::String error;
        std::vector<float> samples;
        double rate = -1.0;
    };

    static Read read (const juce::File& file)
    {
        Read r;
        r.error = readMonoAudioFile (file, r.samples, r.rate);
        return r;
    }
};

//==============================================================================
// Honest takes of every kind the reader takes come out exactly as the framework reads them.
TEST_F (TakeReaderTest, HonestTakesReadAsTheFrameworkReadsThem)
{
    struct Case { const char* name; Wav wav; };
    const Case cases[] {
        { "24 bit mono, as the recorder writes", { .bits = 24 } },
        { "16 bit", { .bits = 16, .rate = 44100 } },
        { "8 bit", { .bits = 8 } },
        { "32 bit integer", { .bits = 32 } },
        { "32 bit float", { .tag = 3, .bits = 32, .rate = 96000 } },
        { "24 bit stereo: the first channel", { .channels = 2, .bits = 24 } },
        { "extensible 24 bit, 3 channels", { .channels = 3, .bits = 24, .extensible = true } },
        { "extensible float", { .tag = 3, .bits = 32, .extensible = true } },
        { "metadata chunk before the data", { .before = chunk ("LIST", "INFOISFT" + le (5, 4) + "tvp!\0" + std::string (1, '\0')) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write ("take.wav", c.wav.bytes());
        double expectedRate = 0.0;
        const auto expected = frameworkRead (file, expectedRate);
        ASSERT_EQ (expected.size(), (size_t) c.wav.frames);
        const auto r = read (file);
        EXPECT_EQ (r.error, "");
        EXPECT_EQ (r.rate, expectedRate);
        EXPECT_EQ (r.samples, expected);
    }

    // a take written by the framework's writer, as the recorder and the export write them
    for (const bool flac : { false, true })
    {
        SCOPED_TRACE (flac ? "FLAC" : "WAV");
        const auto file = homeFolder().getChildFile (flac ? "take.flac" : "take2.wav");
        std::vector<float> x (10000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.8f * (float) std::sin ((double) i * 0.031) * (float) ((i / 1000) % 3) / 2.0f;
        if (flac)
            ASSERT_TRUE (frameworkWrite (juce::FlacAudioFormat(), file, x, 44100, 24));
        else
            ASSERT_TRUE (frameworkWrite (juce::WavAudioFormat(), file, x, 44100, 24));
        double expectedRate = 0.0;
        const auto expected = frameworkRead (file, expectedRate);
        const auto r = read (file);
        EXPECT_EQ (r.error, "");
        EXPECT_EQ (r.rate, 44100.0);
        EXPECT_EQ (r.samples, expected);
    }
}

// Headers that claim far more than the file holds: read as far as the data goes, and
// the take in memory is no larger than the file.
struct LyingCase
{
    const char* name;
    Wav wav;
};

const LyingCase lyingCases[] {
    { "24 bit, data claims 0xFFFFFFF0 (a 1,964-byte file)", { .bits = 24, .claimedData = 0xfffffff0u } },
    { "24 bit, data claims 1.5 GB (500 million samples, within the length limit)", { .claimedData = 1'500'000'000u } },
    { "16 bit, data claims 0xFFFFFFFF", { .bits = 16, .frames = 1001, .claimedData = 0xffffffffu } },
    { "32 bit float, data claims 2 GiB", { .tag = 3, .bits = 32, .claimedData = 0x80000000u } },
    { "8 bit stereo, data claims 0xFFFFFFFE", { .channels = 2, .bits = 8, .claimedData = 0xfffffffeu } },
    { "RF64, ds64 claims 2^62 bytes", { .rf64 = true, .claimedDs64Data = std::uint64_t (1) << 62 } },
    { "RF64, ds64 claims 2^64 - 1 bytes", { .bits = 16, .rf64 = true, .claimedDs64Data = ~std::uint64_t (0) } },
    { "RF64, ds64 claims 6 GB", { .rf64 = true, .claimedDs64Data = 6'000'000'000ull } },
    { "RIFF size claims 4 GiB", { .claimedRiff = 0xffffffffu } },
    { "RIFF size claims nothing", { .claimedRiff = 0 } },
};

TEST_F (TakeReaderTest, AHeaderThatClaimsMoreIsReadAsFarAsTheDataGoes)
{
    for (const auto& c : lyingCases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.wav.bytes();
        const auto file = write ("lie.wav", bytes);
        double expectedRate = 0.0;
        const auto expected = frameworkRead (write ("honest.wav", c.wav.honest().bytes()), expectedRate);
        ASSERT_EQ (expected.size(), (size_t) c.wav.frames);

        const auto r = read (file);
        EXPECT_EQ (r.error, "");
        EXPECT_EQ (r.rate, expectedRate);
        EXPECT_EQ (r.samples, expected);
        EXPECT_LE (r.samples.capacity() * sizeof (float), bytes.size() * 4) << "memory follows the file, not the header";
    }

    // cut inside the data, even inside a frame: what is there is the take
    const Wav stereo { .channels = 2, .bits = 24, .frames = 500 };
    const auto whole = stereo.bytes();
    double rate = 0.0;
    const auto full = frameworkRead (write ("whole.wav", whole), rate);
    for (const size_t cut : { whole.size() - 1, whole.size() - 6, whole.size() - 6 * 250 - 4 })
    {
        SCOPED_TRACE (cut);
        const auto r = read (write ("cut.wav", whole.substr (0, cut)));
        EXPECT_EQ (r.error, "");
        const auto frames = (cut - (whole.size() - 3000)) / 6;
        ASSERT_EQ (r.samples.size(), frames);
        EXPECT_TRUE (std::equal (r.samples.begin(), r.samples.end(), full.begin()));
    }
}

// A take whose program was killed while recording: its header counts the audio of its
// last update (or none), the file holds more. With the data chunk last, what is there
// is the take, in whole frames; a header that claims more than the file holds, or a
// RIFF size that covers a chunk after the data, is read by the header as before. So is a
// finished take to which a tool appended a chunk or a tag without counting it in the
// RIFF size: what follows the counted data reads as one, and is no audio.
TEST_F (TakeReaderTest, ATakeLeftIncompleteIsReadToItsEndInWholeFrames)
{
    const Wav mono { .frames = 640 };            // 24 bit, 1,920 data bytes
    const Wav stereo { .channels = 2, .bits = 16, .frames = 640 };
    const Wav odd { .bits = 8, .frames = 641 };  // an odd length, padded
    const auto info = chunk ("LIST", "INFOISFT" + le (5, 4) + "tvp!" + std::string (2, '\0'));
    // An ID3v2.3 tag with one title frame; its size in four seven-bit bytes.
    const auto title = std::string ("TIT2") + le (0, 3) + "\x05" + le (0, 2) + "\x03Take";
    const auto id3 = std::string ("ID3\x03\x00\x00", 6) + le (0, 3) + (char) title.size() + title;
    const auto id3v1 = "TAG" + std::string ("Take") + std::string (121, '\0');
    // The audio of `wav` with `bytes` put in at data byte `at`.
    const auto withAudio = [] (const Wav& wav, size_t at, const std::string& bytes)
    {
        auto b = wav.bytes();
        return b.replace (b.size() - (size_t) wav.frames * (size_t) (wav.channels * wav.bits / 8) + at, bytes.size(), bytes);
    };
    const auto looksLikeAChunk = withAudio (mono, 900, "LIST" + le (0x7fffff00u, 4));
    const auto looksLikeATag = withAudio (mono, 900, std::string ("ID3\x03\x00\x00\x00\x00\x80\x00", 10));
    struct Case
    {
        const char* name;
        std::string whole;   // the take with its header telling the truth
        std::string bytes;
        size_t frames;
    };
    const Case cases[] {
        { "header counts nothing (killed before its first update)", mono.bytes(), countingOnly (mono.bytes(), 0), 640 },
        { "header counts 300 of 640 frames", mono.bytes(), countingOnly (mono.bytes(), 900), 640 },
        { "header counts a partial frame", mono.bytes(), countingOnly (mono.bytes(), 901), 640 },
        { "header counts 300 frames, the file ends inside a frame", mono.bytes(),
          countingOnly (mono.bytes() + "\x01\x02", 900), 640 },
        { "header counts all frames, the file ends inside a frame", mono.bytes(),
          countingOnly (mono.bytes() + "\x01\x02", 1920), 640 },
        { "header counts nothing, 16-bit stereo ending inside a frame", stereo.bytes(),
          countingOnly (stereo.bytes() + "\x01\x02\x03", 0), 640 },
        { "header counts 300 frames, the audio after them starts as a chunk would but does not fit", looksLikeAChunk,
          countingOnly (looksLikeAChunk, 900), 640 },
        { "header counts 300 frames, the audio after them starts as an ID3 tag would but is none", looksLikeATag,
          countingOnly (looksLikeATag, 900), 640 },
        { "header exact", mono.bytes(), mono.bytes(), 640 },
        { "header exact, odd length and its pad byte", odd.bytes(), odd.bytes(), 641 },
        { "header claims more than the file holds", mono.bytes(), Wav { .frames = 640, .claimedData = 0xfffffff0u }.bytes(), 640 },
        { "header counts 300 frames, RIFF size covers what follows", mono.bytes(),
          countingOnly (mono.bytes(), 900).replace (4, 4, le (mono.bytes().size() - 8, 4)), 300 },
        { "header exact, a chunk after the data inside the RIFF size", mono.bytes(),
          [&] { auto b = mono.bytes() + info; return b.replace (4, 4, le (b.size() - 8, 4)); }(), 640 },
        // a finished take, then what a tool appended without counting it in the RIFF size
        { "header exact, then an ID3v2 tag", mono.bytes(), mono.bytes() + id3, 640 },
        { "header exact, then an ID3v1 tag", mono.bytes(), mono.bytes() + id3v1, 640 },
        { "header exact, then a LIST chunk", mono.bytes(), mono.bytes() + info, 640 },
        { "header exact, then an \"id3 \" chunk", mono.bytes(), mono.bytes() + chunk ("id3 ", id3), 640 },
        { "header exact, then a bext chunk", mono.bytes(), mono.bytes() + chunk ("bext", std::string (602, '\0')), 640 },
        { "header exact, then a JUNK chunk", mono.bytes(), mono.bytes() + chunk ("JUNK", std::string (28, '\0')), 640 },
        { "header exact, then a PEAK chunk", mono.bytes(), mono.bytes() + chunk ("PEAK", le (1, 4) + le (0, 4) + std::string (8, '\x11')), 640 },
        { "header exact, then a cue chunk", mono.bytes(), mono.bytes() + chunk ("cue ", le (0, 4)), 640 },
        { "header exact, then a smpl chunk and a LIST chunk", mono.bytes(),
          mono.bytes() + chunk ("smpl", std::string (36, '\0')) + info, 640 },
        { "header exact, then an empty JUNK chunk", mono.bytes(), mono.bytes() + chunk ("JUNK", ""), 640 },
        { "odd length and its pad byte, then a LIST chunk", odd.bytes(), odd.bytes() + info, 641 },
        { "16-bit stereo, then an ID3v2 tag", stereo.bytes(), stereo.bytes() + id3, 640 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double rate = 0.0;
        const auto whole = frameworkRead (write ("whole.wav", c.whole), rate);
        ASSERT_GE (whole.size(), c.frames);
        const auto r = read (write ("take.wav", c.bytes));
        EXPECT_EQ (r.error, "");
        EXPECT_EQ (r.rate, rate);
        EXPECT_EQ (r.samples.size(), c.frames);
        EXPECT_TRUE (r.samples.size() <= whole.size() && std::equal (r.samples.begin(), r.samples.end(), whole.begin()));
    }
}

// In a child of the test: the lying takes read under an address-space limit 512 MB
// above what the process uses; exits 0 when each reads as far as its data goes.
[[noreturn]] void readUnderAddressLimit (const std::vector<juce::File>& files)
{
    long pages = 0;
    std::ifstream ("/proc/self/statm") >> pages;
    const rlim_t limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (rlim_t) (512u << 20);
    const rlimit tight { limit, limit };
    if (setrlimit (RLIMIT_AS, &tight) != 0)
        _exit (3);
    for (size_t i = 0; i < files.size(); ++i)
    {
        std::vector<float> samples;
        double rate = 0.0;
        const auto error = readMonoAudioFile (files[i], samples, rate);
        if (error.isNotEmpty() || samples.size() != (size_t) lyingCases[i].wav.frames)
        {
            std::fprintf (stderr, "%s: %s\n", lyingCases[i].name, error.toRawUTF8());
            _exit (1);
        }
    }
    _exit (0);
}

// Under an address-space limit a few hundred MB above what the process uses, reading the
// lying takes must still work: an allocation of what a header claims fails there.
TEST_F (TakeReaderTest, LyingHeadersNeverAllocateWhatTheyClaim)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    std::vector<juce::File> files;
    for (const auto& c : lyingCases)
        files.push_back (write ("lie" + std::to_string (files.size()) + ".wav", c.wav.bytes()));

    EXPECT_EXIT (readUnderAddressLimit (files), ::testing::ExitedWithCode (0), "");
}

// What cannot be a take is refused with a German text, and leaves the rate alone.
TEST_F (TakeReaderTest, BrokenTakesAreRefusedInGerman)
{
    const auto good = Wav {}.bytes();
    struct Case { const char* name; std::string bytes; juce::String error; };
    const Case cases[] {
        { "empty file", "", notAudio },
        { "text", "kein Audio, nur Text", notAudio },
        { "cut inside the format chunk", good.substr (0, 30), notAudio },
        { "cut before the data chunk", good.substr (0, 36), notAudio },
        { "no format chunk", "RIFF" + le (20, 4) + "WAVE" + chunk ("data", std::string (12, '\0')), notAudio },
        { "a chunk before the data claims 0xFFFFFFF0", Wav { .before = chunk ("bext", "x", 0xfffffff0u) }.bytes(), notAudio },
        { "smpl chunk claims 2 GiB", Wav { .before = chunk ("smpl", std::string (60, '\0'), 0x80000000u) }.bytes(), notAudio },
        { "ADPCM", Wav { .tag = 2, .bits = 4 }.bytes(), notAudio },
        { "12 bit", Wav { .bits = 12 }.bytes(), notAudio },
        { "16 bit float", Wav { .tag = 3, .bits = 16 }.bytes(), notAudio },
        { "no channels", Wav { .channels = 0 }.bytes(), notAudio },
        { "rate 0", Wav { .rate = 0 }.bytes(), badRate },
        { "rate 4 GHz", Wav { .rate = 0xffffffffu }.bytes(), badRate },
        { "rate 1 Hz", Wav { .rate = 1 }.bytes(), badRate },
        { "FLAC magic only", "fLaC", notAudio },
        { "FLAC without frames", "fLaC" + std::string ("\x80\x00\x00\x22", 4) + std::string (34, '\0'), notAudio },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> samples { 1.0f };
        double rate = 12345.0;
        EXPECT_EQ (readMonoAudioFile (write ("bad.wav", c.bytes), samples, rate), c.error);
        EXPECT_TRUE (samples.empty());
        EXPECT_EQ (rate, 12345.0);
    }
}

// Only regular files are opened; a FIFO (whose opening would wait for a writer for
// ever), a directory, a device or a socket is refused at once.
TEST_F (TakeReaderTest, OnlyRegularFilesAreRead)
{
    const auto folder = homeFolder();
    const auto fifo = folder.getChildFile ("fifo_bearbeitet.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.getChildFile ("zero_bearbeitet.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    const auto dir = folder.getChildFile ("dir_bearbeitet.wav");
    ASSERT_TRUE (dir.createDirectory());
    const auto socketFile = folder.getChildFile ("socket_bearbeitet.wav");
    const int listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    ASSERT_EQ (::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    const auto take = write ("real.wav", Wav {}.bytes());
    const auto link = folder.getChildFile ("link_bearbeitet.wav");
    ASSERT_TRUE (take.createSymbolicLink (link, true));

    struct Case { juce::File file; juce::String error; size_t samples; };
    const Case cases[] {
        { fifo, notAFile, 0 },
        { device, notAFile, 0 },
        { dir, notAFile, 0 },
        { socketFile, notAFile, 0 },
        { folder.getChildFile ("missing.wav"), missing, 0 },
        { link, "", 640 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto result = std::async (std::launch::async, [&c] { return read (c.file); });
        if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            // a reader waiting on the FIFO: give it a writer so the test ends
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the read blocked";
            result.wait();
            if (fd >= 0)
                ::close (fd);
            continue;
        }
        const auto r = result.get();
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (r.samples.size(), c.samples);
    }
    ::close (listening);
}

// A take longer than the limit is refused before anything is read; a sparse file makes
// one without using the disk.
TEST_F (TakeReaderTest, ATakeLongerThanThreeHoursAt48kHzIsRefused)
{
    const auto file = write ("long.wav", Wav { .bits = 8, .frames = 0, .claimedData = (std::uint32_t) (maxTakeSamples + 1) }.bytes());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 44 + maxTakeSamples + 1), 0);
    const auto r = read (file);
    EXPECT_EQ (r.error, tooLong);
    EXPECT_EQ (r.samples.capacity(), 0u);
}

TEST_F (TakeReaderTest, NonFiniteFloatSamplesBecomeSilence)
{
    std::string data;
    for (const float f : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -0.25f })
    {
        std::uint32_t raw;
        std::memcpy (&raw, &f, 4);
        data += le (raw, 4);
    }
    const auto bytes = "RIFF" + le (0, 4) + "WAVE"
                       + chunk ("fmt ", le (3, 2) + le (1, 2) + le (48000, 4) + le (192000, 4) + le (4, 2) + le (32, 2))
                       + chunk ("data", data);
    const auto r = read (write ("nan.wav", bytes));
    EXPECT_EQ (r.error, "");
    EXPECT_EQ (r.samples, (std::vector<float> { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f }));
}

//==============================================================================
// FLAC: the total a STREAMINFO block claims is no promise either.
TEST_F (TakeReaderTest, AFlacTakeIsReadAsFarAsItsFramesGo)
{
    const auto file = homeFolder().getChildFile ("take.flac");
    std::vector<float> x (20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin ((double) i * 0.05);
    ASSERT_TRUE (frameworkWrite (juce::FlacAudioFormat(), file, x, 48000, 16));
    double rate = 0.0;
    const auto expected = frameworkRead (file, rate);
    ASSERT_EQ (expected.size(), x.size());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    std::string flac (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_EQ (flac.substr (0, 4), "fLaC");

    // STREAMINFO's total samples are the low 36 bits of the 8 bytes from offset 18
    auto claimAll = flac;
    claimAll[21] = (char) (claimAll[21] | 0x0f);
    for (int i = 22; i < 26; ++i)
        claimAll[(size_t) i] = (char) 0xff;
    auto r = read (write ("lie.flac", claimAll));
    EXPECT_EQ (r.error, "");
    EXPECT_EQ (r.samples, expected);
    EXPECT_LE (r.samples.capacity() * sizeof (float), claimAll.size() * 64);

    // cut in the middle: the frames before the cut are the take
    r = read (write ("cut.flac", flac.substr (0, flac.size() / 2)));
    EXPECT_EQ (r.error, "");
    EXPECT_GT (r.samples.size(), 4096u);
    EXPECT_LT (r.samples.size(), expected.size());
    EXPECT_TRUE (std::equal (r.samples.begin(), r.samples.end(), expected.begin()));
}

} // namespace
} // namespace tvp::test
