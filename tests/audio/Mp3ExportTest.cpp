// MP3 export: written files are decoded again with LAME's own decoder (hip) and checked for
// rate, length, level and tone; failures must report their text and leave files alone.
#include "FileSizeLimit.h"
#include "Mp3Decoding.h"
#include "engine/audio/Mp3Export.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Expected text when a take holds no usable samples; RefusedTakesTouchNoFile expects it for null
// samples, a zero or negative count, and one sample at 96 kHz.
const std::string noData = "Keine Audiodaten.";

// Builds the whole expected message from eight hex digits exactly as written, so leading zeros and
// upper case are checked along with the wording.
std::string failure (const char* hex8) { return std::string ("MP3-Export fehlgeschlagen (Fehlercode 0x") + hex8 + ")."; }

// Non-finite samples, used to show that they become zero rather than spreading or clipping.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Sample i is amplitude * sin(2π·freq·i/rate), starting at phase zero; 1 kHz at 48 kHz gives
// exactly 48 samples per period.
std::vector<float> sine (int count, double rate, double freq, float amplitude)
{
    std::vector<float> s (static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * freq * i / rate));
    return s;
}

// Reads the whole file into memory; a file that cannot be opened yields an empty vector because
// the stream reads nothing.
std::vector<unsigned char> readBytes (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

// The temporary stream truncates the file and writes the text with no trailing newline.
void writeText (const fs::path& p, const std::string& text) { std::ofstream (p, std::ios::binary) << text; }

std::string readText (const fs::path& p)
{
    const auto b = readBytes (p);
    return { b.begin(), b.end() };
}

using tvp::test::decodeMp3;

// Amplitude of the `freq` component over [from, to), and the share of the window's power it
// carries.
struct Tone
{
    double amplitude = 0;
    double purity = 0;
};

// Correlates the window with a complex exponential at `freq`, which is one DFT bin; for a sine of
// amplitude A over whole periods, 2·|acc|/N comes out as A.
Tone measureTone (const std::vector<float>& y, std::size_t from, std::size_t to, double freq, double rate)
{
    std::complex<double> acc;
    double power = 0;
    for (std::size_t n = from; n < to; ++n)
    {
        acc += static_cast<double> (y[n]) * std::polar (1.0, -2.0 * std::numbers::pi * freq * static_cast<double> (n) / rate);
        power += static_cast<double> (y[n]) * y[n];
    }
    const double N = static_cast<double> (to - from);
    Tone t;
    t.amplitude = 2.0 * std::abs (acc) / N;
    // Tone power A²/2 over the window's mean power: a pure 0.5 sine gives 0.125 / 0.125 = 1, and
    // any noise or other tone lowers it; an all-zero window gives 0.
    t.purity = power > 0 ? (t.amplitude * t.amplitude / 2.0) / (power / N) : 0.0;
    return t;
}

double rms (const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double> (y[n]) * y[n];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// Every entry below a directory, with file contents, to show that nothing was touched.
std::set<std::string> snapshot (const fs::path& dir)
{
    // A file is stored as "relative/path=contents" and any other entry as "relative/path/", so
    // comparing two snapshots catches created, removed or rewritten entries.
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator (dir))
        entries.insert (fs::relative (e.path(), dir).string() + (e.is_regular_file() ? "=" + readText (e.path()) : "/"));
    return entries;
}

// Each test gets its own directory under the temp directory, named by process id and test name, so
// concurrent test processes and tests do not share files.
class Mp3ExportFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tvp-mp3-" + std::to_string (::getpid()) + "-"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same process id and test name left behind.
        fs::remove_all (dir);
        fs::create_directories (dir);
    }
    void TearDown() override { fs::remove_all (dir); }

    // exportMp3 takes its destination as a wide string, so paths are handed over in that form.
    std::wstring target (const std::string& name) const { return (dir / name).wstring(); }

    fs::path dir;
};

// ---------------------------------------------------------------------------------------------

TEST (Mp3Pcm, ClampsRoundsAndZeroesNonFiniteSamples)
{
    // Scaling is by 32767 on both sides, so -1 maps to -32767, not -32768. 0.51/32767 scales to
    // 0.51 and rounds to 1, while 0.49/32767 rounds to 0.
    const struct { float in; int out; } cases[] = {
        { 0.0f, 0 },       { 1.0f, 32767 },   { -1.0f, -32767 }, { 1.5f, 32767 }, { -2.0f, -32767 },
        { 0.5f, 16384 },   { -0.5f, -16384 }, // 16383.5 rounds away from zero
        { 0.25f, 8192 },   { 0.51f / 32767.0f, 1 }, { -0.51f / 32767.0f, -1 }, { 0.49f / 32767.0f, 0 },
        { nan, 0 },        { inf, 0 },        { -inf, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tvp::mp3SampleToPcm16 (c.in), c.out) << "input " << c.in;
}

TEST (Mp3Pcm, FailureTextHasEightUpperCaseHexDigits)
{
    EXPECT_EQ (tvp::mp3ExportFailureText (0xC00D36B4u), failure ("C00D36B4"));
    EXPECT_EQ (tvp::mp3ExportFailureText (0x5u), failure ("00000005"));
    EXPECT_EQ (tvp::mp3ExportFailureText (0x80070005u), failure ("80070005"));
}

TEST (Mp3Resample, InterpolatesLinearlyAndClampsAtTheEnd)
{
    // A ramp s[k] = k makes every output equal its read position x = i * ratio, held at the
    // last sample once x passes it.
    const struct { double rate; int count; std::size_t expectedCount; } cases[] = {
        { 22050.0, 22050, 48000 }, { 96000.0, 96000, 48000 }, { 16000.0, 1600, 4800 },
        { 8000.0, 7, 42 },         { 47000.0, 4700, 4800 },   { 96000.0, 1, 0 },
    };
    // Expected counts are the input duration at 48 kHz: 7 samples at 8 kHz give 7·6 = 42, 4700 at
    // 47 kHz give 4800, and one sample at 96 kHz gives 0.5, which truncates to none.
    for (const auto& c : cases)
    {
        std::vector<float> ramp (static_cast<std::size_t> (c.count));
        for (int k = 0; k < c.count; ++k)
            ramp[static_cast<std::size_t> (k)] = static_cast<float> (k);
        const auto out = tvp::resampleTo48k (ramp.data(), c.count, c.rate);
        ASSERT_EQ (out.size(), c.expectedCount) << "rate " << c.rate;
        // Input samples per output sample. At 22050 Hz the ratio is about 0.459, so output 100
        // reads position 45.9, between ramp values 45 and 46, and interpolation must give 45.9.
        const double ratio = c.rate / 48000.0;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // Past the last input sample the output holds it: with 7 samples at 8 kHz (ratio 1/6),
            // output 41 reads 6.83 and must equal 6.
            const double x = std::min (static_cast<double> (i) * ratio, static_cast<double> (c.count - 1));
            ASSERT_FLOAT_EQ (out[i], static_cast<float> (x)) << "rate " << c.rate << " index " << i;
        }
    }
}

TEST (Mp3Resample, NonFiniteSamplesDoNotSpreadIntoNeighbours)
{
    // A constant 0.5 with three non-finite samples; outputs near 1000·48000/22050 ≈ 2177 read
    // them, and the bounds [0, 0.5] allow zeros blended with 0.5 but no NaN, infinity or
    // overshoot.
    std::vector<float> in (2205, 0.5f);
    in[1000] = nan;
    in[1001] = inf;
    in[1002] = -inf;
    const auto out = tvp::resampleTo48k (in.data(), static_cast<int> (in.size()), 22050.0);
    ASSERT_EQ (out.size(), 4800u);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out[i])) << i;
        ASSERT_GE (out[i], 0.0f) << i;
        ASSERT_LE (out[i], 0.5f) << i;
    }
}

// The wanted type is the mono type at the rate whose average bytes per second is nearest 24000
// (192 kbit/s), and the result is its index. For 20000 and 28000, both are 4000 away, so index 0
// wins whichever comes first. When no mono type at the rate exists, including an empty list, the
// result is -1.
TEST (Mp3MediaTypes, PicksNearest192kbitMonoAndKeepsTheEarlierOnATie)
{
    using T = tvp::Mp3MediaType;
    const struct { const char* name; std::vector<T> types; int rate; int expected; } cases[] = {
        { "nearest wins", { { 48000, 1, 16000 }, { 48000, 1, 24000 }, { 48000, 1, 40000 } }, 48000, 1 },
        { "tie, lower first", { { 48000, 1, 20000 }, { 48000, 1, 28000 } }, 48000, 0 },
        { "tie, higher first", { { 48000, 1, 28000 }, { 48000, 1, 20000 } }, 48000, 0 },
        { "other rate and stereo ignored",
          { { 44100, 1, 24000 }, { 48000, 2, 24000 }, { 48000, 1, 16000 }, { 48000, 1, 12000 } }, 48000, 2 },
        { "no mono type at the rate", { { 48000, 2, 24000 }, { 44100, 1, 24000 } }, 48000, -1 },
        { "empty", {}, 48000, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tvp::pickMp3MediaType (c.types, c.rate), c.expected) << c.name;
}

TEST (Mp3MediaTypes, EncoderOffers192kbitAtTheKeptRatesAndNothingAbove48k)
{
    // 24000 bytes per second is 192 kbit/s. Rates outside the kept set return the code, and
    // `chosen` is then not examined.
    const struct { int rate; std::uint32_t code; int bytesPerSecond; } cases[] = {
        { 48000, 0, 24000 }, { 44100, 0, 24000 }, { 32000, 0, 24000 },
        { 22050, 0, 20000 }, // 160 kbit/s is the top of the lower MPEG versions
        { 96000, 0xC00D36B4u, 0 }, { 44101, 0xC00D36B4u, 0 },
    };
    for (const auto& c : cases)
    {
        tvp::Mp3MediaType chosen;
        EXPECT_EQ (tvp::chooseMp3MediaType (c.rate, chosen), c.code) << c.rate;
        if (c.code == 0)
        {
            EXPECT_EQ (chosen.sampleRate, c.rate);
            EXPECT_EQ (chosen.channels, 1);
            EXPECT_EQ (chosen.averageBytesPerSecond, c.bytesPerSecond) << c.rate;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F (Mp3ExportFiles, DecodesToTheRightRateLengthLevelAndTone)
{
    // 44100.4 must round to 44100. 22050 Hz and 96000 Hz takes of one second come back as 48000
    // samples at 48 kHz, and 100000 samples at 48 kHz end on a shorter last 100 ms chunk.
    const struct { double rate; int count; float amplitude; int outRate; std::size_t outCount; } cases[] = {
        { 48000.0, 48000, 0.5f, 48000, 48000 },
        { 48000.0, 100000, 0.5f, 48000, 100000 }, // last 100 ms chunk shorter
        { 44100.0, 44100, 0.5f, 44100, 44100 },
        { 44100.4, 44100, 0.5f, 44100, 44100 },   // rounds to a kept rate
        { 32000.0, 32000, 0.5f, 32000, 32000 },
        { 22050.0, 22050, 0.5f, 48000, 48000 },   // resampled
        { 96000.0, 96000, 0.5f, 48000, 48000 },   // resampled
        { 44100.0, 1000, 0.5f, 44100, 1000 },     // shorter than one chunk
        { 48000.0, 48000, 1.0f, 48000, 48000 },   // full scale
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "rate " << c.rate << " count " << c.count << " amplitude " << c.amplitude);
        const auto take = sine (c.count, c.rate, 1000.0, c.amplitude);
        const auto path = dir / "take.mp3";
        // An empty string is the success result.
        ASSERT_EQ (tvp::exportMp3 (take.data(), c.count, c.rate, path.wstring()), "");

        const auto d = decodeMp3 (path);
        ASSERT_TRUE (d.ok);
        EXPECT_EQ (d.sampleRate, c.outRate);
        EXPECT_EQ (d.channels, 1);
        EXPECT_EQ (d.kbps, 192);
        ASSERT_EQ (d.audio.size(), c.outCount);

        // A tenth of a second is a whole number of 1 kHz periods at every output rate: 4410
        // samples at 44100 Hz hold exactly 100.
        const std::size_t tenth = static_cast<std::size_t> (c.outRate / 10); // whole periods of 1 kHz
        // The window drops the first tenth and the last, partial or whole, tenth, so at least
        // three tenths are needed. For 100000 samples at 48 kHz it runs from 4800 to
        // 100000/4800·4800 − 4800 = 91200.
        if (c.outCount >= 3 * tenth)
        {
            const auto tone = measureTone (d.audio, tenth, c.outCount / tenth * tenth - tenth, 1000.0, c.outRate);
            EXPECT_NEAR (tone.amplitude, c.amplitude, 0.015 * c.amplitude);
            EXPECT_GT (tone.purity, 0.99);
        }
        else
        {
            // Too short for a windowed measurement (1000 samples < 3·4410): the RMS of a sine is
            // A/√2, allowed within 10%.
            EXPECT_NEAR (rms (d.audio, 0, d.audio.size()), c.amplitude / std::sqrt (2.0), 0.1 * c.amplitude);
        }
        // Only the written take remains, so nothing temporary was left beside it.
        EXPECT_EQ (snapshot (dir).size(), 1u) << "no temporary file left";
    }
}

TEST_F (Mp3ExportFiles, SilenceStaysSilent)
{
    const std::vector<float> take (48000, 0.0f);
    const auto path = dir / "silence.mp3";
    ASSERT_EQ (tvp::exportMp3 (take.data(), 48000, 48000.0, path.wstring()), "");
    const auto d = decodeMp3 (path);
    ASSERT_TRUE (d.ok);
    ASSERT_EQ (d.audio.size(), 48000u);
    // Zero input must decode to exact digital silence, not merely quiet.
    EXPECT_EQ (rms (d.audio, 0, d.audio.size()), 0.0);
}

TEST_F (Mp3ExportFiles, NonFiniteSamplesBecomeSilence)
{
    // 0.4 s to 0.6 s of a tone replaced by NaN and infinities: that stretch must decode as
    // silence, not as full-scale clicks, and the tone around it must survive.
    for (const double rate : { 48000.0, 22050.0 })
    {
        SCOPED_TRACE (::testing::Message() << "rate " << rate);
        const int count = static_cast<int> (rate);
        auto take = sine (count, rate, 1000.0, 0.5f);
        const float bad[] = { nan, inf, -inf };
        // Samples from 40% to 60% of the second cycle through NaN, +inf and −inf.
        for (int i = count * 4 / 10; i < count * 6 / 10; ++i)
            take[static_cast<std::size_t> (i)] = bad[i % 3];

        const auto path = dir / "take.mp3";
        ASSERT_EQ (tvp::exportMp3 (take.data(), count, rate, path.wstring()), "");
        const auto d = decodeMp3 (path);
        ASSERT_TRUE (d.ok);
        // Both rates decode to 48000 samples: 48 kHz is kept as is, and one second at 22050 Hz is
        // resampled to 48 kHz.
        ASSERT_EQ (d.audio.size(), 48000u);
        // Samples 21600 to 26400 lie inside the replaced 0.4–0.6 s stretch with 0.05 s to spare on
        // each side.
        EXPECT_LT (rms (d.audio, 21600, 26400), 1e-3); // 0.45 s to 0.55 s
        // Samples 4800 to 14400 are 0.1–0.3 s, exactly 200 periods of 1 kHz, well before the
        // replaced stretch.
        EXPECT_NEAR (measureTone (d.audio, 4800, 14400, 1000.0, 48000).amplitude, 0.5, 0.01);
    }
}

// What the export names as its bit rate is what the file carries.
TEST_F (Mp3ExportFiles, NamedBitRateIsTheOneEncoded)
{
    for (const double rate : { 48000.0, 44100.0, 32000.0, 22050.0 })
    {
        const int count = static_cast<int> (rate) * 3;
        const auto take = sine (count, rate, 440.0, 0.3f);
        const auto path = dir / "rate.mp3";
        ASSERT_EQ (tvp::exportMp3 (take.data(), count, rate, path.wstring()), "") << rate;
        const auto d = decodeMp3 (path);
        ASSERT_TRUE (d.ok) << rate;
        // The rate the export reports for a given input rate must match the bit rate found in the
        // decoded frame headers.
        EXPECT_EQ (tvp::mp3ExportBitRate (rate), d.kbps) << rate;
    }
    // A zero or NaN rate gives 0 instead of a bit rate.
    EXPECT_EQ (tvp::mp3ExportBitRate (0.0), 0);
    EXPECT_EQ (tvp::mp3ExportBitRate (nan), 0);
}

TEST_F (Mp3ExportFiles, ReplacesAnExistingFileOnSuccess)
{
    const auto path = dir / "take.mp3";
    // A non-MP3 file already sits at the target; on success it must be replaced by a decodable
    // take, and no second file may remain.
    writeText (path, "earlier take");
    const auto take = sine (44100, 44100.0, 1000.0, 0.5f);
    ASSERT_EQ (tvp::exportMp3 (take.data(), 44100, 44100.0, path.wstring()), "");
    const auto d = decodeMp3 (path);
    ASSERT_TRUE (d.ok);
    EXPECT_EQ (d.audio.size(), 44100u);
    EXPECT_EQ (snapshot (dir).size(), 1u);
}

TEST_F (Mp3ExportFiles, WritesNonAsciiFileNamesAsUtf8)
{
    const auto take = sine (4800, 48000.0, 1000.0, 0.5f);
    // Includes a character beyond the Basic Multilingual Plane, whose UTF-8 form takes four bytes;
    // the file must exist under the UTF-8 spelling built from the u8 literal.
    const std::wstring path = dir.wstring() + L"/Aufnahme_\u00e4\u00df\u20ac\U0001F3A4.mp3";
    ASSERT_EQ (tvp::exportMp3 (take.data(), 4800, 48000.0, path), "");
    const auto expected = dir / fs::path (u8"Aufnahme_äß€🎤.mp3");
    ASSERT_TRUE (fs::is_regular_file (expected));
    EXPECT_EQ (decodeMp3 (expected).audio.size(), 4800u);
}

TEST_F (Mp3ExportFiles, RefusedTakesTouchNoFile)
{
    const std::vector<float> take (48000, 0.25f);
    // 48000 samples at 1 Hz would resample to 48000·48000 = 2,304,000,000 samples, more than the
    // largest int.
    const struct { const char* name; const float* samples; int count; double rate; std::string text; } cases[] = {
        { "null samples", nullptr, 48000, 48000.0, noData },
        { "zero count", take.data(), 0, 48000.0, noData },
        { "negative count", take.data(), -5, 48000.0, noData },
        { "nothing left at 48 kHz", take.data(), 1, 96000.0, noData },
        { "zero rate", take.data(), 48000, 0.0, failure ("C00D36B4") },
        { "negative rate", take.data(), 48000, -48000.0, failure ("C00D36B4") },
        { "NaN rate", take.data(), 48000, std::numeric_limits<double>::quiet_NaN(), failure ("C00D36B4") },
        { "infinite rate", take.data(), 48000, std::numeric_limits<double>::infinity(), failure ("C00D36B4") },
        { "take too long once resampled", take.data(), 48000, 1.0, failure ("C00D36B4") },
    };
    // With one existing and one absent target, each refusal is checked both for replacing and for
    // creating a file.
    writeText (dir / "existing.mp3", "earlier take");
    const auto before = snapshot (dir);
    for (const auto& c : cases)
    {
        EXPECT_EQ (tvp::exportMp3 (c.samples, c.count, c.rate, target ("existing.mp3")), c.text) << c.name;
        EXPECT_EQ (tvp::exportMp3 (c.samples, c.count, c.rate, target ("new.mp3")), c.text) << c.name;
        // The directory must match the earlier snapshot entry for entry, so nothing was created,
        // changed or removed.
        EXPECT_EQ (snapshot (dir), before) << c.name;
    }
}

TEST_F (Mp3ExportFiles, UnwritableDestinationsReportACodeAndLeaveEverythingInPlace)
{
    fs::create_directory (dir / "folder");
    writeText (dir / "folder" / "inside.txt", "keep");
    writeText (dir / "plain.txt", "keep too");
    const auto before = snapshot (dir);
    const auto take = sine (4800, 48000.0, 1000.0, 0.5f);

    // fileWrite: the file system refused the file, so the caller has a reason to log
    const struct { const char* name; std::wstring path; std::string text; bool fileWrite; } cases[] = {
        { "missing folder", target ("missing/take.mp3"), failure ("80070003"), true },
        { "file used as a folder", target ("plain.txt/take.mp3"), failure ("80070003"), true },
        { "existing folder as target", target ("folder"), failure ("80070005"), true },
        { "path ends in a separator", target ("folder") + L"/", failure ("8007007B"), false },
        { "empty path", L"", failure ("8007007B"), false },
        { "NUL inside the name", target ("take") + std::wstring (1, L'\0') + L".mp3", failure ("8007007B"), false },
        { "name too long", target (std::string (300, 'n') + ".mp3"), failure ("800700CE"), true },
        { "lone surrogate", target ("take") + std::wstring (1, static_cast<wchar_t> (0xD800)), failure ("8007007B"), false },
    };
    for (const auto& c : cases)
    {
        // Set to a nonzero value only when the file system itself refused, which is what
        // `fileWrite` states for each case.
        int fileError = 0;
        EXPECT_EQ (tvp::exportMp3 (take.data(), 4800, 48000.0, c.path, &fileError), c.text) << c.name;
        EXPECT_EQ (fileError != 0, c.fileWrite) << c.name;
        EXPECT_EQ (snapshot (dir), before) << c.name;
    }
}

// A write failing halfway (here the file-size limit standing in for a full disk) must keep the
// file that was there and remove the partial output.
TEST_F (Mp3ExportFiles, FailedWriteKeepsTheExistingFile)
{
    writeText (dir / "take.mp3", "earlier take");
    const auto before = snapshot (dir);
    // Five seconds at 192 kbit/s is about 120000 bytes, far beyond the 8192-byte limit, so the
    // write fails partway through.
    const auto take = sine (5 * 48000, 48000.0, 1000.0, 0.5f);
    std::string result;
    int fileError = 0;
    {
        // Scoped so the limit and the SIGXFSZ handling are restored before the snapshot reads
        // files back.
        const tvp::test::FileSizeLimit guard (8192);
        result = tvp::exportMp3 (take.data(), 5 * 48000, 48000.0, target ("take.mp3"), &fileError);
    }
    EXPECT_EQ (result, failure ("800700DF"));
    // SIGXFSZ is ignored while the limit holds, so the oversized write fails with EFBIG, and that
    // is what comes back through fileError.
    EXPECT_EQ (fileError, EFBIG);
    // The earlier take must be unchanged, and no partial output may remain beside it.
    EXPECT_EQ (snapshot (dir), before);
}

} // namespace
