// A take file (WAV, RF64 or FLAC) as the recording page reads it. Whatever its header
// claims, the take in memory follows the bytes that are there: a WAV frame takes at
// least one byte, a FLAC frame of up to 65535 samples at least eight; the first
// reservation is at most 16 samples per input byte. A refusal leaves nothing behind; an
// accepted take has a usable rate and finite samples, and a WAV take one byte longer
// reads as the same take, a longer one (a header older than its audio reads to the
// file's end) or, where those bytes complete a chunk or tag appended after the counted
// data, a shorter one: one is always the start of the other.
// libFuzzer's malloc limit makes an allocation of what a header claims a finding of its
// own.
#include "FuzzSupport.h"

#include "app/TakeReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    std::vector<float> samples;
    double rate = -1.0;
    const auto error = readMonoAudioStream (in, samples, rate);
    if (error.isNotEmpty())
    {
        TVP_FUZZ_CHECK (samples.empty() && samples.capacity() == 0 && rate == -1.0, error);
        return 0;
    }

    TVP_FUZZ_CHECK (rate >= minTakeRate && rate <= maxTakeRate, juce::String (rate));
    const bool flac = size >= 4 && std::memcmp (data, "fLaC", 4) == 0;
    const auto most = flac ? size / 8 * 65535 : size;
    TVP_FUZZ_CHECK (samples.size() <= most, juce::String ((juce::int64) samples.size()));
    TVP_FUZZ_CHECK (samples.capacity() <= std::max (16 * size, 2 * samples.size()),
                    juce::String ((juce::int64) samples.capacity()));
    TVP_FUZZ_CHECK (std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); }), {});

    // A WAV that grows (a take still being written, or one whose header is older than
    // its audio) reads on: one byte less gives the same take or a start of it, or, when
    // the cut leaves a chunk or tag after the counted data incomplete (so no longer one),
    // the same take read on past the counted data. (With a second data or fmt chunk, a cut
    // one can leave the first to be read instead.)
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto once = [bytes] (std::string_view id)
    {
        const auto first = bytes.find (id);
        return first != std::string_view::npos && bytes.find (id, first + 1) == std::string_view::npos;
    };
    if (! flac && once ("data") && once ("fmt "))
    {
        juce::MemoryInputStream cut (data, size - 1, false);
        std::vector<float> shorter;
        double cutRate = -1.0;
        if (readMonoAudioStream (cut, shorter, cutRate).isEmpty())
        {
            const auto common = std::min (shorter.size(), samples.size());
            TVP_FUZZ_CHECK (cutRate == rate && std::equal (shorter.begin(), shorter.begin() + (std::ptrdiff_t) common, samples.begin()),
                            juce::String ((juce::int64) shorter.size()) + " of " + juce::String ((juce::int64) samples.size()));
        }
    }

    // the same bytes give the same take
    juce::MemoryInputStream again (data, size, false);
    std::vector<float> second;
    double secondRate = -1.0;
    TVP_FUZZ_CHECK (readMonoAudioStream (again, second, secondRate).isEmpty() && second == samples && secondRate == rate, {});
    return 0;
}
