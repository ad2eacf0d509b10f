#pragma once

#include "engine/audio/RecordingFileStream.h"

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
//
// While recording, the background thread keeps the file's header current: after every
// second of audio written, and a second after the last update when more came since, the
// writer rewrites the header for what the file holds. A take whose program is killed
// then lacks at most its last second.
class RecordingWriter final : private juce::TimeSliceClient
{
public:
    // Takes ownership of the writer and starts draining on `thread`. `stream` is the
    // writer's own output (the writer owns it); its failures count as the file's.
    RecordingWriter (juce::TimeSliceThread& thread, std::unique_ptr<juce::AudioFormatWriter> writer,
                     const RecordingFileStream& stream, int fifoSamples);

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
    void writeToFile (const float* samples, int n);
    void updateHeader();

    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    const RecordingFileStream& stream;
    // background thread only: samples written since the header was last brought up to date
    const int samplesPerHeader;
    int sinceHeader = 0;
    juce::uint32 headerTime;
    juce::AbstractFifo fifo;
    juce::HeapBlock<float> queue;
    std::atomic<bool> failed { false };
};

} // namespace tvp
