#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace tvp
{

// Hands a mono signal from an audio thread to a file writer that runs on a background
// time-slice thread. Unlike juce::AudioFormatWriter::ThreadedWriter, a write neither
// locks nor wakes the background thread (which polls every few milliseconds), and a
// writer can be asked for its free space first, so that two files fed side by side
// either both take a block or both refuse it.
class RecordingWriter final : private juce::TimeSliceClient
{
public:
    // Takes ownership of the writer and starts draining on `thread`.
    RecordingWriter (juce::TimeSliceThread& thread, std::unique_ptr<juce::AudioFormatWriter> writer,
                     int fifoSamples);

    // Leaves the thread, writes what is still queued and completes the file.
    ~RecordingWriter() override;

    RecordingWriter (const RecordingWriter&) = delete;
    RecordingWriter& operator= (const RecordingWriter&) = delete;

    // Producer side (one thread): samples that fit now.
    int getFreeSpace() const noexcept;

    // Producer side: queues all n samples, or none when they do not fit (returns false).
    bool write (const float* samples, int n) noexcept;

    // True once the file refused samples (disk full, I/O error): the file ends short.
    bool hasFailed() const noexcept { return failed.load(); }

private:
    int useTimeSlice() override;
    void drain();

    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AbstractFifo fifo;
    juce::HeapBlock<float> queue;
    std::atomic<bool> failed { false };
};

} // namespace tvp
