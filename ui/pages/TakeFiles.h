#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <vector>

namespace tvp::ui
{

// Writes `samples` as a mono 24-bit WAV or FLAC file (FLAC at compression level 0).
// The file is written beside the target under a hidden temporary name, flushed to disk
// and only then renamed over the target, so a write that fails halfway (full disk,
// pulled stick) or is cancelled leaves an existing target as it was.
// German error text, empty on success.
juce::String writeTakeFile (const std::vector<float>& samples, double rate, const juce::File& target, bool flac,
                            const std::atomic<bool>* cancel = nullptr);

// Writes `samples` in the format the target's name ends in: ".mp3" through exportMp3,
// ".flac" as FLAC, anything else as WAV. Every failure is logged as every failed save is,
// with the file and the reason. German error text, empty on success.
juce::String exportTakeFile (const std::vector<float>& samples, double rate, const juce::File& target,
                             const std::atomic<bool>* cancel = nullptr);

} // namespace tvp::ui
