/*
 * Records the input two ways: a short in-memory capture of the unprocessed signal, and a recording
 * of the unprocessed and processed signals into a pair of WAV files. The message thread arms and
 * takes the capture, starts and stops recordings and runs the watchdog checks. The input thread
 * feeds each block through captureBlock and recordBlock. Atomic flags carry state between the two
 * threads, and the writers finish their files when they are destroyed, which happens outside the
 * lock.
 */
#include "engine/audio/Recorder.h"

#include <algorithm>
#include <cmath>

namespace tvp
{

namespace
{
    const char* const recordingWriteFailedText = "Aufnahme abgebrochen: Die Datei konnte nicht geschrieben werden.";
}

Recorder::Recorder()
{
    recorderThread.startThread();
}

Recorder::~Recorder()
{
    stopRecording();
    recorderThread.stopThread (2000);
}

//==============================================================================
void Recorder::startCapture (double seconds, double rate)
{
    // The buffer holds whole samples: 2.5 s at 48000 Hz gives 120000. A non-positive duration
    // gives an empty buffer, which reads as progress 0, and the first captureBlock disarms it.
    const double length = seconds > 0.0 ? std::floor (rate * seconds) : 0.0;
    const juce::SpinLock::ScopedLockType lock (recordingLock);
    // Disarmed during reallocation so that a block which reads the flag first skips instead of
    // spinning on the lock.
    captureArmed = false;
    captureBuffer.assign ((size_t) length, 0.0f);
    capturedCount = 0;
    captureArmed = true;
}

float Recorder::getCaptureProgress() const
{
    // the length changes only on this thread
    const auto length = captureBuffer.size();
    // The fraction of the buffer filled: 24000 of 96000 samples gives 0.25.
    return length == 0 ? 0.0f : (float) ((double) capturedCount.load() / (double) length);
}

std::vector<float> Recorder::takeCapture()
{
    const juce::SpinLock::ScopedLockType lock (recordingLock);
    captureArmed = false;
    // Only the filled part is returned. Disarming ends further blocks, and capturedCount keeps its
    // value, so progress still reads correctly.
    return { captureBuffer.begin(), captureBuffer.begin() + capturedCount.load() };
}

//==============================================================================
std::unique_ptr<RecordingWriter> Recorder::createRecordingWriter (const juce::File& file, double rate)
{
    auto stream = std::make_unique<RecordingFileStream> (file, 32768);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    // Mono, 24-bit, no metadata. On success the writer owns the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return nullptr;
    // The reference stays valid while the writer lives, so RecordingWriter can ask the stream
    // itself whether a write was refused.
    const auto& out = *stream.release(); // the writer owns it now
    return std::make_unique<RecordingWriter> (recorderThread, std::move (writer), out, recorderFifoSamples);
}

juce::String Recorder::startRecording (const juce::File& folder, bool inputOpen, double rate)
{
    // Any earlier pair is completed before its file names and writers are replaced.
    stopRecording();
    recordingError.clear();
    if (! inputOpen)
        return "Kein Mikrofon aktiv.";
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return "Ordner kann nicht angelegt werden: " + folder.getFullPathName();

    // A second start within the same second gets its own pair instead of appending.
    const auto stamp = "Aufnahme_" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    juce::File original, processed;
    // Tries the stamp alone, then the suffixes _2, _3 and so on, until neither file of the pair
    // exists.
    for (int attempt = 1;; ++attempt)
    {
        const auto base = attempt == 1 ? stamp : stamp + "_" + juce::String (attempt);
        original = folder.getChildFile (base + "_original.wav");
        processed = folder.getChildFile (base + "_bearbeitet.wav");
        if (! original.exists() && ! processed.exists())
            break;
    }

    auto writerA = createRecordingWriter (original, rate);
    // The second file is only created once the first exists.
    auto writerB = writerA != nullptr ? createRecordingWriter (processed, rate) : nullptr;
    if (writerA == nullptr || writerB == nullptr)
    {
        // Half a pair is no recording: neither file stays (both names were free above).
        writerA.reset();
        writerB.reset();
        // The stream creates the file on open, so a file can exist even when its writer was never
        // made.
        original.deleteFile();
        processed.deleteFile();
        return "Aufnahmedatei konnte nicht erstellt werden.";
    }
    originalFile = original;
    processedFile = processed;

    {
        const juce::SpinLock::ScopedLockType lock (recordingLock);
        originalWriter = std::move (writerA);
        processedWriter = std::move (writerB);
    }
    recordedSamples = 0;
    droppedSamples = 0;
    recordingRate = rate;
    recordingRateChanged = false;
    recordingPaused = false;
    // Set last, so the input thread sees the reset counters and the new writers once it sees the
    // flag.
    recording = true;
    return {};
}

void Recorder::stopRecording()
{
    // Cleared first so the input thread stops queuing. Taking the pointers under the lock then
    // guarantees it is not inside a write.
    recording = false;
    std::unique_ptr<RecordingWriter> a, b;
    {
        const juce::SpinLock::ScopedLockType lock (recordingLock);
        a = std::move (originalWriter);
        b = std::move (processedWriter);
    }
    // out of the input thread's reach: completing the files may take a moment
    b.reset();
    a.reset();
}

void Recorder::stopIfRateChanged()
{
    // exchange clears the flag, so one rate change stops the recording only once.
    if (recordingRateChanged.exchange (false))
        stopRecording();
}

void Recorder::stopIfWriteFailed()
{
    // the writer pointers change only on this thread
    const auto failed = [] (const std::unique_ptr<RecordingWriter>& w) { return w != nullptr && w->hasFailed(); };
    if (failed (originalWriter) || failed (processedWriter))
    {
        stopRecording();
        recordingError = juce::String::fromUTF8 (recordingWriteFailedText);
        juce::Logger::writeToLog (recordingError);
    }
}

int Recorder::getBacklog() const noexcept
{
    // the writer pointers change only on this thread
    const auto queued = [] (const std::unique_ptr<RecordingWriter>& w)
    { return w == nullptr ? 0 : recorderFifoSamples - 1 - w->getFreeSpace(); };
    // AbstractFifo holds at most capacity minus one, so an empty queue reads 65535 free and
    // reports 0. The fuller of the two queues is reported.
    return std::max (queued (originalWriter), queued (processedWriter));
}

double Recorder::getRecordedSeconds (double rate) const noexcept
{
    return (double) recordedSamples.load() / rate;
}

//==============================================================================
void Recorder::inputStarting (double rate) noexcept
{
    // The input thread cannot destroy writers, so it only stops queuing. The watchdog's
    // stopIfRateChanged completes the files on the message thread.
    if (recording.load() && rate != recordingRate.load())
    {
        recording = false;
        recordingRateChanged = true;
    }
}

void Recorder::captureBlock (const float* in, int m) noexcept
{
    if (captureArmed.load() && recordingLock.tryEnter())
    {
        // Checked again under the lock, because takeCapture or startCapture may have disarmed the
        // capture after the first check.
        if (captureArmed.load())
        {
            const int length = (int) captureBuffer.size();
            const int count = capturedCount.load (std::memory_order_relaxed);
            // With length 96000, count 95000 and m 2048, k is 1000, and the check below then
            // disarms the capture.
            const int k = std::min (length - count, m);
            if (k > 0)
            {
                std::copy_n (in, k, captureBuffer.data() + count);
                capturedCount.store (count + k);
            }
            if (count + std::max (k, 0) >= length)
                captureArmed = false;
        }
        recordingLock.exit();
    }
}

void Recorder::recordBlock (const float* in, const float* processed, int m) noexcept
{
    if (recording.load() && ! recordingPaused.load())
    {
        // Both files take a block or neither does, and only what they took counts.
        bool written = false;
        if (recordingLock.tryEnter())
        {
            // Both queues must have room for all m samples, or the block goes to neither file and
            // the two files stay aligned.
            if (originalWriter != nullptr && processedWriter != nullptr
                && originalWriter->getFreeSpace() >= m && processedWriter->getFreeSpace() >= m)
            {
                originalWriter->write (in, m);
                processedWriter->write (processed, m);
                recordedSamples.fetch_add (m);
                written = true;
            }
            recordingLock.exit();
        }
        // Counts blocks that found the lock taken or a queue too full.
        if (! written)
            droppedSamples.fetch_add (m);
    }
}

} // namespace tvp
