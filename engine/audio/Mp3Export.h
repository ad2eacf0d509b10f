#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvp
{

/** Encodes a mono take of 32-bit float samples into an MP3 file at a constant bit rate
    near 192 kbit/s. Rates that round to 48000, 44100 or 32000 Hz are kept; any other is
    resampled to 48000 Hz first. The file is written beside the target under a temporary
    name and renamed over it only when complete, so a failed export leaves an existing
    file as it was. Synchronous; meant for the message thread.
    Returns an empty string on success, else a German error text. When the file could not
    be written, `fileError` (if given) receives the errno value that stopped it, so the
    caller can log the save as every failed save is logged. */
std::string exportMp3 (const float* samples, int count, double rate, const std::wstring& path,
                       int* fileError = nullptr);

/** The bit rate in kbit/s at which exportMp3 encodes a take of `rate` Hz, as the encoder's
    chosen format gives it; 0 when there is no format for that rate. */
int mp3ExportBitRate (double rate);

/** One output format the encoder offers. */
struct Mp3MediaType
{
    int sampleRate = 0;
    int channels = 0;
    int averageBytesPerSecond = 0;
};

/** The encoder's mono constant-bit-rate formats, in its own table order. */
std::vector<Mp3MediaType> availableMp3MediaTypes();

/** Index of the type with exactly `sampleRate` and one channel whose byte rate is nearest
    24 000 (192 kbit/s); on equal distance the earlier one. -1 when no type fits. */
int pickMp3MediaType (const std::vector<Mp3MediaType>& types, int sampleRate);

/** Picks from availableMp3MediaTypes(). Returns 0 and sets `chosen`, or the failure
    code 0xC00D36B4 when the encoder offers nothing mono at that rate. */
std::uint32_t chooseMp3MediaType (int sampleRate, Mp3MediaType& chosen);

/** Linear-interpolation resampling to 48000 Hz: ratio = rate / 48000, output length the
    integer part of count / ratio. Non-finite input samples are read as 0 so they do not
    spread into their neighbours. Requires rate > 0 and an output length that fits an int. */
std::vector<float> resampleTo48k (const float* samples, int count, double rate);

/** The 16-bit value written for one sample: clamped to [-1, 1], times 32767, rounded half
    away from zero; non-finite samples become 0. */
std::int16_t mp3SampleToPcm16 (float x) noexcept;

/** "MP3-Export fehlgeschlagen (Fehlercode 0x" + eight upper-case hex digits + ")." */
std::string mp3ExportFailureText (std::uint32_t code);

} // namespace tvp
