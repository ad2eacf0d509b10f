#include "engine/audio/RecordingWriter.h"

#include <algorithm>

namespace tvp
{
namespace
{
// How long the background thread sleeps when the queue is empty. A 65,536-sample queue
// holds more than a second at 48 kHz, so a short poll never lets it fill.
constexpr int pollMilliseconds = 5;
// The longest a header lags behind the audio written, in wall time.
constexpr juce::uint32 headerMilliseconds = 1000;
} // namespace

RecordingWriter::RecordingWriter (juce::TimeSliceThread& t, std::unique_ptr<juce::AudioFormatWriter> w,
                                  const RecordingFileStream& s, int fifoSamples)
    : thread (t), writer (std::move (w)), stream (s), samplesPerHeader (std::max (1, (int) writer->getSampleRate())),
      headerTime (juce::Time::getMillisecondCounter()), fifo (fifoSamples), queue ((size_t) fifoSamples, true)
{
    thread.addTimeSliceClient (this);
}

RecordingWriter::~RecordingWriter()
{
    // Waits while the thread is inside useTimeSlice, so nothing drains beside us below.
    thread.removeTimeSliceClient (this);
    while (fifo.getNumReady() > 0)
        drain();
    writer.reset();
}

int RecordingWriter::getFreeSpace() const noexcept
{
    return fifo.getFreeSpace();
}

bool RecordingWriter::write (const float* samples, int n) noexcept
{
    if (n <= 0)
        return true;
    if (fifo.getFreeSpace() < n)
        return false;

    const auto scope = fifo.write (n);
    std::copy_n (samples, scope.blockSize1, queue.get() + scope.startIndex1);
    std::copy_n (samples + scope.blockSize1, scope.blockSize2, queue.get() + scope.startIndex2);
    return true;
}

int RecordingWriter::useTimeSlice()
{
    if (fifo.getNumReady() > 0)
        drain();
    // the rest of a second, written before a pause or a stall of the input
    if (sinceHeader > 0 && juce::Time::getMillisecondCounter() - headerTime >= headerMilliseconds)
        updateHeader();
    return fifo.getNumReady() > 0 ? 0 : pollMilliseconds;
}

void RecordingWriter::drain()
{
    const auto scope = fifo.read (fifo.getNumReady());
    for (const auto& [start, size] : { std::pair { scope.startIndex1, scope.blockSize1 },
                                      std::pair { scope.startIndex2, scope.blockSize2 } })
    {
        if (size <= 0)
            continue;
        writeToFile (queue.get() + start, size);
    }
}

void RecordingWriter::writeToFile (const float* samples, int n)
{
    // in pieces that end where a second is complete, so the header never lags more
    while (n > 0)
    {
        const int piece = std::min (n, samplesPerHeader - sinceHeader);
        // A failed disk write loses these samples; the queue moves on either way, and the
        // flag lets the engine end the recording instead of letting it run on short.
        if (! writer->writeFromFloatArrays (&samples, 1, piece))
            failed = true;
        samples += piece;
        n -= piece;
        sinceHeader += piece;
        if (sinceHeader >= samplesPerHeader)
            updateHeader();
    }
}

void RecordingWriter::updateHeader()
{
    // The WAV writer's flush writes out the data, then the header for all of it, and goes
    // back to the end; what the stream refused there shows in its failure.
    if (! failed.load() && (! writer->flush() || stream.hasFailed()))
        failed = true;
    sinceHeader = 0;
    headerTime = juce::Time::getMillisecondCounter();
}

} // namespace tvp
