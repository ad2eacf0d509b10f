#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tvp
{

// Reading a take: the first channel of an audio file as floats, and its rate. A take
// comes from outside like any other file (copied in, cut short, a FIFO in the folder),
// so nothing its header claims is trusted: the samples read are at most what the file
// holds, a header that claims more is read as far as the data goes, and memory grows
// only with what was actually read. A take left incomplete (its program killed while
// recording) counts less in its header than it holds: when the data chunk is the
// file's last, its audio is read to the file's end, in whole frames, unless what
// follows the counted data is a chunk or a tag (appended to a finished file by a tool
// that left the RIFF size as it was).
//
// Formats, recognised by their content, WAV first: WAV (RIFF or RF64; integer PCM of
// 8, 16, 24 or 32 bits or 32-bit float, any number of channels) and FLAC.
// Samples convert as the framework's readers convert them; a non-finite float sample
// becomes 0.

// The longest take that is read: three hours at 48 kHz. The page holds both tracks
// several times over (its own, the player's, the live render), so a longer one would
// take more memory than a desktop has to spare.
constexpr std::int64_t maxTakeSamples = (std::int64_t) 3 * 3600 * 48000;

// The rates a take may have; anything else is a broken header.
constexpr double minTakeRate = 8000.0, maxTakeRate = 384000.0;

// Reads a take file; only a regular file is opened. German error text, empty on
// success; on failure `samples` is empty and `sampleRate` unchanged. `cancel`, when
// set, stops a long read (the error text is then not meant for the user).
juce::String readMonoAudioFile (const juce::File& file, std::vector<float>& samples, double& sampleRate,
                                const std::atomic<bool>* cancel = nullptr);

// The same from a stream positioned at the file's start; its total length counts as
// the file's size.
juce::String readMonoAudioStream (juce::InputStream& in, std::vector<float>& samples, double& sampleRate,
                                  const std::atomic<bool>* cancel = nullptr);

} // namespace tvp
