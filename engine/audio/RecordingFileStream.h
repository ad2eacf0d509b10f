#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tvp
{

// The file stream under a recording's WAV writer: buffered like the framework's file
// stream and writing the same bytes, but every byte is checked. The framework's stream
// loses the outcome of the buffer it writes out on a seek, and the writer seeks each
// time it brings the header up to date while recording. Here a write that fails or
// comes up short marks the stream as failed, and from then on nothing more is written,
// so a full disk can never leave a hole in the take.
class RecordingFileStream final : public juce::OutputStream
{
public:
    // Opens the file for writing at its end, creating it when missing.
    RecordingFileStream (const juce::File& file, size_t bufferBytes);
    ~RecordingFileStream() override;   // writes out what is buffered and closes

    RecordingFileStream (const RecordingFileStream&) = delete;
    RecordingFileStream& operator= (const RecordingFileStream&) = delete;

    bool openedOk() const noexcept { return fd >= 0; }
    // True once a write failed or was short, or the file could not be opened.
    bool hasFailed() const noexcept { return failed; }

    // Hands the buffer to the system; no sync to the disk.
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeAt (const char* data, size_t numBytes, juce::int64 offset);
    bool flushBuffer();

    int fd = -1;
    juce::HeapBlock<char> buffer;
    const size_t bufferSize;
    size_t buffered = 0;
    juce::int64 position = 0;   // where the next byte goes, buffered ones counted
    bool failed = false;
};

} // namespace tvp
