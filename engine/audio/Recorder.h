#pragma once

#include "engine/audio/RecordingWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tvp
{

// The audio engine's raw capture and its recording of the unprocessed and the processed
// voice side by side into two WAV files, written on its own recorder thread.
// recordingLock guards the capture and the writer pointers: the message thread holds
// it for short copies and pointer swaps, the input thread only tries it and skips that
// block's work when it is taken. Operations run on the message thread unless they say
// they are for the input thread.
class Recorder
{
public:
    Recorder();
    ~Recorder();   // ends a recording and stops the recorder thread

    Recorder (const Recorder&) = delete;
    Recorder& operator= (const Recorder&) = delete;

    //==== message thread ====================================================================
    // `rate` is the running input's (48 kHz before the first start).
    void startCapture (double seconds, double rate);
    float getCaptureProgress() const;
    bool isCaptureArmed() const noexcept                      { return captureArmed.load(); }
    std::vector<float> takeCapture();

    // `inputOpen` and `rate` describe the running input.
    juce::String startRecording (const juce::File& folder, bool inputOpen, double rate);
    void stopRecording();
    void setPaused (bool paused) noexcept                     { recordingPaused = paused; }
    bool isRecording() const noexcept                         { return recording.load(); }
    bool isPaused() const noexcept                            { return recordingPaused.load(); }
    double getRecordedSeconds (double rate) const noexcept;
    std::int64_t getDroppedSamples() const noexcept           { return droppedSamples.load(); }
    int getBacklog() const noexcept;
    const juce::String& getError() const noexcept             { return recordingError; }
    const juce::File& getOriginalFile() const noexcept        { return originalFile; }
    const juce::File& getProcessedFile() const noexcept       { return processedFile; }

    // The watchdog's part: ends a recording whose input changed its rate or whose file
    // write failed (that one with an error text and a log line).
    void stopIfRateChanged();
    void stopIfWriteFailed();

    //==== input thread ======================================================================
    // The input starts at `rate`: a WAV header carries one rate, so a recording cannot
    // go on at another.
    void inputStarting (double rate) noexcept;
    // One block of the unprocessed voice into an armed capture.
    void captureBlock (const float* in, int m) noexcept;
    // One block of both signals into the files, while recording and not paused.
    void recordBlock (const float* in, const float* processed, int m) noexcept;

    static constexpr int recorderFifoSamples = 65536;

private:
    std::unique_ptr<RecordingWriter> createRecordingWriter (const juce::File& file, double rate);

    std::vector<float> captureBuffer;
    std::atomic<int> capturedCount { 0 };
    std::atomic<bool> captureArmed { false };
    juce::TimeSliceThread recorderThread { "Tamsovox Recorder" };
    std::unique_ptr<RecordingWriter> originalWriter, processedWriter;
    juce::SpinLock recordingLock;
    std::atomic<bool> recording { false }, recordingPaused { false };
    std::atomic<std::int64_t> recordedSamples { 0 }, droppedSamples { 0 };
    std::atomic<double> recordingRate { 0.0 };
    std::atomic<bool> recordingRateChanged { false };
    juce::File processedFile, originalFile;
    juce::String recordingError;
};

} // namespace tvp
