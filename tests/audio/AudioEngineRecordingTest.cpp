// Raw capture and the two-file recording of AudioEngine, and the writer that carries the
// recording from the input thread to the disk.
#include "EngineFixture.h"

#include "FileSizeLimit.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/RecordingWriter.h"
#include "support/TakeBytes.h"

#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace tvp;
using namespace tvp::test;

namespace
{

// A 220 Hz sine at amplitude 0.3 that depends only on the frame index and the rate, so a test can
// recompute the expected value of any captured or recorded sample.
float tone (std::int64_t frame, double rate)
{
    return 0.3f * (float) std::sin (tau * 220.0 * (double) frame / rate);
}

// Passing true hands the input stream to the reader, which deletes it; createReaderFor gives null
// when the file is not a readable WAV, and the tests check for that before using the reader.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// Reads only the left (first) channel into a one-channel buffer, and casts the length to int, so
// it suits only the short mono files these tests write.
std::vector<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer (1, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// Each test gets a temp folder with a random name, so parallel or repeated runs never share files.
class EngineRecording : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Only the path is made here, not the folder, so a test can check that a failed start
        // creates nothing and that a successful one creates the folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tvp-recording-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        // The folder and everything the tests wrote in it are removed after the fixture's own
        // teardown.
        folder.deleteRecursively();
    }

    // A microphone that runs at 44.1 kHz in blocks of 441 samples (a hundredth of a second).
    TestDevice& useMic441()
    {
        // A fresh world holding only this device is set before makeEngine, so the engine is built
        // against it and not against the fixture's default devices.
        world = std::make_shared<TestDeviceWorld>();
        auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1, .sampleRates = { 44100.0, 48000.0 },
                                      .bufferSizes = { 441, 480 }, .defaultSampleRate = 44100.0,
                                      .defaultBufferSize = 441 });
        m.setInputGenerator ([] (int, std::int64_t frame) { return tone (frame, 44100.0); });
        makeEngine();
        // -6.0206 dB is 20·log10(0.5), so the processed signal is half the input; the two-file
        // test checks the processed file at gain 0.5 for this reason.
        engine->liveParams.publish (transparentParams (-6.0206f));
        engine->setSampleRateAndBufferSize (44100.0, 441);
        EXPECT_EQ (engine->openInput ("Mic"), juce::String());
        tick();
        return m;
    }

    // Steps in real time as far as the recorder sees it: a few blocks, then the disk
    // thread catches up.
    void stepRecording (TestDevice& device, int blocks)
    {
        // Steps at most 10 blocks at a time and waits for the disk thread to empty the backlog
        // after each chunk, so the recorder's queues never fill and nothing is dropped; for
        // example, 25 blocks run as 10, 10 and 5.
        for (int done = 0; done < blocks; done += 10)
        {
            device.step (std::min (10, blocks - done));
            // A failed ASSERT here returns only from this helper, so the calling test goes on but
            // is marked as failed.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return engine->getRecordingBacklog() == 0; }));
        }
    }

    juce::File folder;
};

TEST_F (EngineRecording, CaptureFillsToItsLengthAndReportsProgress)
{
    // Only channel 0 carries the tone, so the mono mix checked at the end is half of it.
    mic.setInputGenerator ([] (int channel, std::int64_t frame) { return channel == 0 ? tone (frame, 48000.0) : 0.0f; });
    engine->setSampleRateAndBufferSize (48000.0, 480);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    EXPECT_EQ (engine->getCaptureProgress(), 0.0f);
    EXPECT_FALSE (engine->isCaptureArmed());

    // 5 s at 48 kHz is 240,000 samples, which is 500 blocks of 480; 250 blocks fill it halfway
    // (progress 0.5), and the 500th block fills it exactly and disarms it.
    engine->startCapture (5.0);
    EXPECT_TRUE (engine->isCaptureArmed());
    EXPECT_TRUE (engine->isCapturing());
    mic.step (250);
    EXPECT_FLOAT_EQ (engine->getCaptureProgress(), 0.5f);
    mic.step (249);
    EXPECT_TRUE (engine->isCaptureArmed());
    mic.step (1);
    EXPECT_FALSE (engine->isCaptureArmed());
    EXPECT_FLOAT_EQ (engine->getCaptureProgress(), 1.0f);
    // Extra blocks after the capture is full must not grow it beyond 240,000 samples.
    mic.step (10); // full: nothing more is taken

    const auto capture = engine->takeCapture();
    ASSERT_EQ (capture.size(), 240000u);
    // Every 997th sample is compared exactly, because the capture is the raw mix before any
    // processing.
    for (size_t i = 0; i < capture.size(); i += 997)
        ASSERT_EQ (capture[i], tone ((std::int64_t) i, 48000.0) * 0.5f) << i; // the unprocessed mono mix
}

TEST_F (EngineRecording, TakingEarlyStopsTheCapture)
{
    engine->setSampleRateAndBufferSize (48000.0, 480);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    engine->startCapture (5.0);
    mic.step (100);
    // 100 blocks of 480 is 48,000 samples; taking the capture early disarms it, and a second take
    // still returns those same 48,000 samples, so taking does not empty it.
    const auto capture = engine->takeCapture();
    EXPECT_EQ (capture.size(), 48000u);
    EXPECT_FALSE (engine->isCaptureArmed());
    mic.step (10);
    EXPECT_EQ (engine->takeCapture().size(), 48000u);

    // With a zero length the first block disarms it, and progress stays 0 rather than reporting 1.
    engine->startCapture (0.0); // nothing to fill
    mic.step (1);
    EXPECT_FALSE (engine->isCaptureArmed());
    EXPECT_EQ (engine->getCaptureProgress(), 0.0f);
}

TEST_F (EngineRecording, CaptureLengthFollowsTheInputRateOr48kHzBeforeAnyStart)
{
    auto& m = world->addDevice ({ .name = "Mic 44", .numInputChannels = 1, .sampleRates = { 44100.0 },
                                  .bufferSizes = { 441 }, .defaultSampleRate = 44100.0, .defaultBufferSize = 441 });
    // Seconds are turned into samples at 48 kHz while no input has started, so 1 s means 48,000
    // samples even though the device then runs at 44.1 kHz; 120 blocks of 441 (52,920 samples) are
    // more than either length.
    engine->startCapture (1.0); // no input has started yet
    ASSERT_EQ (engine->openInput ("Mic 44"), juce::String());
    m.step (120);
    EXPECT_EQ (engine->takeCapture().size(), 48000u);

    engine->startCapture (1.0); // the input runs at 44.1 kHz now
    m.step (120);
    EXPECT_EQ (engine->takeCapture().size(), 44100u);
}

TEST_F (EngineRecording, LongBlocksAreCapturedWhole)
{
    world = std::make_shared<TestDeviceWorld>();
    // Blocks of 20,000 samples, so two of them (40,000) still fit within 1 s at 48 kHz.
    auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1, .bufferSizes = { 20000 } });
    // Each sample's value encodes its own frame index, so any lost, cut or reordered part of a
    // block shows up at its index.
    m.setInputGenerator ([] (int, std::int64_t frame) { return (float) frame * 1.0e-5f; });
    makeEngine();
    engine->setSampleRateAndBufferSize (48000.0, 20000);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    engine->startCapture (1.0);
    m.step (2);
    const auto capture = engine->takeCapture();
    ASSERT_EQ (capture.size(), 40000u);
    for (size_t i = 0; i < capture.size(); ++i)
        ASSERT_EQ (capture[i], (float) i * 1.0e-5f) << i;
}

TEST_F (EngineRecording, TwoFilesOfEqualLengthWithoutThePause)
{
    auto& m = useMic441();
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    EXPECT_TRUE (engine->isRecording());
    stepRecording (m, 500);
    engine->setRecordingPaused (true);
    EXPECT_TRUE (engine->isRecordingPaused());
    stepRecording (m, 300);
    // The 300 paused blocks (3 s) are not counted: 500 blocks of 441 are 5 s, and 200 more make 7
    // s.
    EXPECT_DOUBLE_EQ (engine->getRecordedSeconds(), 5.0);
    engine->setRecordingPaused (false);
    stepRecording (m, 200);
    EXPECT_DOUBLE_EQ (engine->getRecordedSeconds(), 7.0);
    engine->stopRecording();
    EXPECT_FALSE (engine->isRecording());
    EXPECT_EQ (engine->getRecordingDroppedSamples(), 0);

    const auto original = engine->getOriginalFile();
    const auto processed = engine->getProcessedFile();
    EXPECT_EQ (original.getParentDirectory(), folder);
    // The stamp is the part between the fixed prefix and the original file's suffix, and the
    // processed file must carry the same stamp.
    const auto stamp = original.getFileName().fromFirstOccurrenceOf ("Aufnahme_", false, false)
                                             .upToFirstOccurrenceOf ("_original.wav", false, false);
    EXPECT_TRUE (original.getFileName().startsWith ("Aufnahme_")) << original.getFileName();
    EXPECT_EQ (processed.getFileName(), "Aufnahme_" + stamp + "_bearbeitet.wav");
    // local time like 2025-03-07_18-05-09
    ASSERT_EQ (stamp.length(), 19) << stamp;
    EXPECT_TRUE (stamp.containsOnly ("0123456789-_")) << stamp;
    // In the 19-character form, the date (YYYY-MM-DD) takes 10 characters, so the separating
    // underscore sits at index 10.
    EXPECT_EQ (stamp.indexOfChar ('_'), 10) << stamp;
    EXPECT_EQ (stamp.substring (0, 4), juce::String (juce::Time::getCurrentTime().getYear()));

    // The original file holds the input unchanged, while the processed file holds it at the 0.5
    // gain set by the -6.0206 dB parameters.
    for (const auto& [file, gain] : { std::pair { original, 1.0f }, std::pair { processed, 0.5f } })
    {
        auto reader = openWav (file);
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 1u);
        ASSERT_EQ (reader->lengthInSamples, 7 * 44100);
        const auto samples = readAll (*reader);
        for (size_t j = 0; j < samples.size(); j += 37)
        {
            // the paused three seconds are absent: the file jumps from 5 s to 8 s
            const auto frame = (std::int64_t) j + (j < 5 * 44100 ? 0 : 3 * 44100);
            // The 2e-6 tolerance allows for 24-bit quantisation, whose step is 2^-23, about
            // 1.2e-7.
            ASSERT_NEAR (samples[j], tone (frame, 44100.0) * gain, 2.0e-6) << file.getFileName() << " " << j;
        }
    }
}

TEST_F (EngineRecording, RecordingNeedsAnOpenInputAndACreatableFolder)
{
    // Without an open input the start fails before anything is created, so the folder is still
    // absent afterwards.
    EXPECT_EQ (engine->startRecording (folder), "Kein Mikrofon aktiv.");
    EXPECT_FALSE (folder.exists());

    useMic441();
    // A regular file where a folder is needed makes creating the subfolder fail, and the message
    // names the full path.
    const auto blocker = folder.getChildFile ("file");
    ASSERT_TRUE (blocker.create().wasOk());
    const auto below = blocker.getChildFile ("sub");
    EXPECT_EQ (engine->startRecording (below), "Ordner kann nicht angelegt werden: " + below.getFullPathName());
    // /proc already exists as a folder, so only creating the files fails, giving the file error
    // instead of the folder error.
    EXPECT_EQ (engine->startRecording (juce::File ("/proc")), "Aufnahmedatei konnte nicht erstellt werden.");
    EXPECT_FALSE (engine->isRecording());

    // a missing folder is made with its parents
    const auto deep = folder.getChildFile ("a/b");
    ASSERT_EQ (engine->startRecording (deep), juce::String());
    EXPECT_TRUE (deep.isDirectory());

    // without an input a running recording still ends
    engine->openInput ("");
    // The tick lets the engine act on the closed input before the checks.
    tick();
    EXPECT_EQ (engine->startRecording (deep), "Kein Mikrofon aktiv.");
    EXPECT_FALSE (engine->isRecording());
}

// While it lives, this process can open only `extra` more files.
struct OpenFileLimit
{
    // dup returns the lowest free descriptor, and closing it frees that number again; the soft
    // limit is then set to that number plus extra. For example, with descriptors 0 to 9 in use and
    // extra 1, the limit becomes 11, so only descriptor 10 can still be opened.
    explicit OpenFileLimit (int extra)
    {
        getrlimit (RLIMIT_NOFILE, &saved);
        const int lowestFree = dup (0); // the number the next open gets
        close (lowestFree);
        rlimit small = saved;
        small.rlim_cur = (rlim_t) (lowestFree + extra);
        // Only the soft limit is lowered; the saved hard limit stays in place, so the destructor
        // can raise the soft limit back.
        setrlimit (RLIMIT_NOFILE, &small);
    }
    ~OpenFileLimit() { setrlimit (RLIMIT_NOFILE, &saved); }
    // Copying is deleted so the saved limit is restored only once.
    OpenFileLimit (const OpenFileLimit&) = delete;
    OpenFileLimit& operator= (const OpenFileLimit&) = delete;

    rlimit saved {};
};

TEST_F (EngineRecording, FailedStartLeavesNoFileAndKeepsTheLastRecordingsNames)
{
    auto& m = useMic441();
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    stepRecording (m, 10);
    engine->stopRecording();
    const auto lastOriginal = engine->getOriginalFile();
    const auto lastProcessed = engine->getProcessedFile();
    const auto before = folder.findChildFiles (juce::File::findFiles, false);
    // A normal recording leaves exactly two files: the original and the processed one.
    ASSERT_EQ (before.size(), 2);

    // With one free descriptor the first file opens and the second fails; with none, the first
    // fails.
    for (const int openable : { 1, 0 }) // the second file fails, or both do
    {
        SCOPED_TRACE (openable);
        juce::String result;
        {
            // Formatting local time once, before the limit, keeps the start's own local-time
            // formatting of the file name from spending the spare descriptor on time zone data.
            juce::Time::getCurrentTime().formatted ("%H"); // time zone read before the limit
            // The inner braces lift the limit before the checks below run.
            const OpenFileLimit limit (openable);
            result = engine->startRecording (folder);
        }
        EXPECT_EQ (result, "Aufnahmedatei konnte nicht erstellt werden.");
        EXPECT_FALSE (engine->isRecording());
        // Still two files: a first file that was opened before the second one failed must not stay
        // behind.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2);
        EXPECT_TRUE (lastOriginal.existsAsFile());
        EXPECT_EQ (engine->getOriginalFile().getFullPathName(), lastOriginal.getFullPathName());
        EXPECT_EQ (engine->getProcessedFile().getFullPathName(), lastProcessed.getFullPathName());
    }

    // with files to spare it records again
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    // The new recording gets a name of its own, even if it starts in the same second as the last
    // one.
    EXPECT_NE (engine->getOriginalFile().getFullPathName(), lastOriginal.getFullPathName());
    engine->stopRecording();
}

TEST_F (EngineRecording, RecordingsStartedInTheSameSecondGetTheirOwnFiles)
{
    auto& m = useMic441();
    // files of earlier recordings under the names this second and the next would get
    ASSERT_TRUE (folder.createDirectory().wasOk());
    juce::StringArray taken;
    const auto now = juce::Time::getCurrentTime();
    // Names for this second and the next two are all taken, so even if the clock passes a second
    // boundary during the test, the plain names are unavailable.
    for (int s = 0; s < 3; ++s)
    {
        const auto stamp = (now + juce::RelativeTime::seconds (s)).formatted ("%Y-%m-%d_%H-%M-%S");
        for (const auto* suffix : { "_original.wav", "_bearbeitet.wav" })
        {
            const auto f = folder.getChildFile ("Aufnahme_" + stamp + suffix);
            ASSERT_TRUE (f.replaceWithText ("earlier"));
            taken.add (f.getFullPathName());
        }
    }

    ASSERT_EQ (engine->startRecording (folder), juce::String());
    const auto first = engine->getOriginalFile();
    stepRecording (m, 100);
    // The backlog was emptied by stepRecording before this restart, so the first file must hold
    // all 100 blocks.
    ASSERT_EQ (engine->startRecording (folder), juce::String()); // ends the first
    const auto second = engine->getOriginalFile();
    stepRecording (m, 50);
    engine->stopRecording();

    EXPECT_FALSE (taken.contains (first.getFullPathName()));
    EXPECT_NE (first, second);
    // With the plain name taken, the first recording falls back to a name with the counter 2.
    EXPECT_TRUE (first.getFileName().endsWith ("_2_original.wav")) << first.getFileName();
    // The earlier files must keep their content, so no recording may overwrite them.
    for (const auto& path : taken)
        EXPECT_EQ (juce::File (path).loadFileAsString(), "earlier") << path;
    EXPECT_EQ (openWav (first)->lengthInSamples, 100 * 441);
    EXPECT_EQ (openWav (second)->lengthInSamples, 50 * 441);
    EXPECT_EQ (openWav (second.getSiblingFile (second.getFileName().replace ("_original", "_bearbeitet")))->lengthInSamples,
               50 * 441);
}

TEST_F (EngineRecording, InputReopenedAtAnotherRateEndsTheRecording)
{
    auto& m = useMic441();
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    stepRecording (m, 100);

    // a reopen at the same rate goes on recording
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    stepRecording (m, 100);
    EXPECT_TRUE (engine->isRecording());

    engine->setSampleRateAndBufferSize (48000.0, 480);
    // A new rate ends the recording at once, so the blocks stepped afterwards add nothing to the
    // files, which keep 200 blocks at 44.1 kHz.
    EXPECT_FALSE (engine->isRecording());
    stepRecording (m, 100);
    for (const auto& file : { engine->getOriginalFile(), engine->getProcessedFile() })
    {
        auto reader = openWav (file); // complete: the header is written
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->lengthInSamples, 200 * 441);
    }
}

TEST_F (EngineRecording, OnlyWhatBothFilesTookIsCounted)
{
    // 800,000 samples in a few milliseconds against queues of 65,536: the disk thread
    // cannot keep up and blocks are refused (how many depends on the scheduler). Whatever
    // is refused is refused by both files, and only what they took is counted.
    world = std::make_shared<TestDeviceWorld>();
    auto& m = world->addDevice ({ .name = "Mic", .numInputChannels = 1, .bufferSizes = { 20000 } });
    m.setInputGenerator ([] (int, std::int64_t frame) { return tone (frame, 48000.0); });
    makeEngine();
    // Default transparentParams; the test expects both files to read back equal, so identical
    // sample vectors show that both took the same blocks.
    engine->liveParams.publish (transparentParams());
    engine->setSampleRateAndBufferSize (48000.0, 20000);
    ASSERT_EQ (engine->openInput ("Mic"), juce::String());
    tick();
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    m.step (40);
    engine->stopRecording();

    // Recorded seconds are turned back into samples with rounding, so floating error in the
    // seconds does not shift the count by one.
    const auto recorded = (std::int64_t) std::llround (engine->getRecordedSeconds() * 48000.0);
    // 40 blocks of 20,000 are 800,000 samples, and every one of them is either written or counted
    // as dropped.
    EXPECT_EQ (recorded + engine->getRecordingDroppedSamples(), 40 * 20000);
    const auto a = openWav (engine->getOriginalFile());
    const auto b = openWav (engine->getProcessedFile());
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (a->lengthInSamples, recorded);
    EXPECT_EQ (b->lengthInSamples, recorded);
    EXPECT_EQ (readAll (*a), readAll (*b)); // same blocks in both
}

TEST_F (EngineRecording, FailedFileWriteEndsTheRecordingWithAnError)
{
    auto& m = useMic441();

    {
        // The limit applies only inside this block; the second recording below runs without it.
        const FileSizeLimit limit (65536); // writes beyond 64 KiB per file fail
        ASSERT_EQ (engine->startRecording (folder), juce::String());
        stepRecording (m, 100); // one second: about 130 KB per file
        EXPECT_TRUE (engine->isRecording()); // the watchdog has not looked yet
        EXPECT_EQ (engine->getRecordingError(), juce::String());
        // The failure is reported only at the tick: until then the recording still counts as
        // running and the error is empty.
        tick();
        EXPECT_FALSE (engine->isRecording());
        EXPECT_EQ (engine->getRecordingError(),
                   juce::String::fromUTF8 ("Aufnahme abgebrochen: Die Datei konnte nicht geschrieben werden."));
    }

    // a recording that writes fine leaves no error behind, and the next start clears the old one
    ASSERT_EQ (engine->startRecording (folder), juce::String());
    // Starting again clears the previous error at once.
    EXPECT_EQ (engine->getRecordingError(), juce::String());
    stepRecording (m, 100);
    tick();
    EXPECT_TRUE (engine->isRecording());
    EXPECT_EQ (engine->getRecordingError(), juce::String());
    engine->stopRecording();
    // Without the limit all 100 blocks of 441 reach the file.
    EXPECT_EQ (openWav (engine->getOriginalFile())->lengthInSamples, 100 * 441);
}

//==============================================================================
TEST (RecordingWriter, RefusesWholeBlocksThatDoNotFitAndWritesTheRestInOrder)
{
    const auto file = juce::File::createTempFile (".wav");
    {
        juce::TimeSliceThread thread ("writer test");
        auto stream = std::make_unique<RecordingFileStream> (file, 32768);
        ASSERT_TRUE (stream->openedOk());
        // A reference is kept before release hands the stream to the WAV writer, so
        // RecordingWriter can use the stream that the writer owns.
        const auto& out = *stream;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.release(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        // A queue of 1000 holds 999 samples: after 800 samples, 199 are free.
        RecordingWriter writer (thread, std::move (w), out, 1000);

        // the thread is not running yet: nothing drains
        std::vector<float> block (400);
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < 400; ++i)
                block[(size_t) i] = (float) (b * 400 + i) * 1.0e-4f;
            EXPECT_TRUE (writer.write (block.data(), 400));
        }
        EXPECT_EQ (writer.getFreeSpace(), 199);
        // 200 samples exceed the 199 free, so the whole block is refused and the free space does
        // not change.
        EXPECT_FALSE (writer.write (block.data(), 200)); // all or nothing
        EXPECT_EQ (writer.getFreeSpace(), 199);
        for (int i = 0; i < 199; ++i)
            block[(size_t) i] = (float) (800 + i) * 1.0e-4f;
        // Exactly 199 fill the queue.
        EXPECT_TRUE (writer.write (block.data(), 199));

        thread.startThread();
        // Waits until the started thread has drained all 999 samples to the file.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return writer.getFreeSpace() == 999; }));
        // Values continue at 999, so the file must read as one unbroken sequence of 1,299 samples.
        for (int i = 0; i < 300; ++i)
            block[(size_t) i] = (float) (999 + i) * 1.0e-4f;
        EXPECT_TRUE (writer.write (block.data(), 300));
    } // the writer completes the file, then the thread ends

    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    const auto samples = readAll (*reader);
    ASSERT_EQ (samples.size(), 1299u);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR (samples[i], (float) i * 1.0e-4f, 2.0e-7) << i;
    file.deleteFile();
}

//==============================================================================
// Hands `count` frames of `signal`, from `first` on, to the recorder at the pace its
// writers take them (none is dropped).
void feed (Recorder& recorder, std::int64_t first, std::int64_t count, float (*signal) (std::int64_t))
{
    // Row a is the signal and row b is -0.5 times the signal, standing for the original and
    // processed rows; the header test checks the files at gains 1 and -0.5.
    std::vector<float> a (441), b (441);
    for (std::int64_t frame = first; frame < first + count;)
    {
        // The last block may be short: 57,331 frames are 130 blocks of 441 plus one block of a
        // single frame, while 66,591 frames are exactly 151 full blocks.
        const int n = (int) std::min<std::int64_t> (441, first + count - frame);
        for (int i = 0; i < n; ++i)
        {
            a[(size_t) i] = signal (frame + i);
            b[(size_t) i] = -0.5f * signal (frame + i);
        }
        // Waiting while the backlog is above half the recorder's queue means recordBlock always
        // has room, so nothing is dropped.
        while (recorder.getBacklog() > Recorder::recorderFifoSamples / 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        recorder.recordBlock (a.data(), b.data(), n);
        frame += n;
    }
}

float ramp (std::int64_t frame)
{
    // The hashed index keeps 16 bits, giving a value in [-0.5, 0.5) in steps of 1/65536 that
    // varies from frame to frame and can be recomputed at any frame.
    return (float) (((std::uint64_t) frame * 2654435761u >> 8) & 0xffff) / 65536.0f - 0.5f;
}

// The header of a take in progress counts its audio, at the latest a second after the
// audio came, and a take ended normally is byte for byte what the framework's WAV writer
// makes of the same audio.
TEST (RecordingHeader, CountsTheAudioWhileRecordingAndEndsAsTheFrameworkWrites)
{
    // A fresh temp name is made into a folder, so the takes land in an empty folder of their own.
    const auto folder = juce::File::createTempFile ("takes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    constexpr std::int64_t firstPart = 66591, secondPart = 57331;   // 1.5 s and 1.3 s at 44.1 kHz, odd lengths
    juce::File files[2];
    {
        Recorder recorder;
        ASSERT_EQ (recorder.startRecording (folder, true, 44100.0), juce::String());
        files[0] = recorder.getOriginalFile();
        files[1] = recorder.getProcessedFile();
        feed (recorder, 0, firstPart, ramp);
        recorder.setPaused (true);

        // paused: the header comes to count all of it (a generous bound, no fixed wait)
        const auto counted = [&] (const juce::File& f)
        {
            const auto h = readWavHeader (f.getFullPathName().toStdString());
            // Three bytes per sample (24-bit mono), so the header counts all of the first part
            // when the data size is 199,773.
            return h.has_value() && h->dataSize == firstPart * 3;
        };
        // The wait ends as soon as both headers count the audio; 20 s is only an upper bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! (counted (files[0]) && counted (files[1])) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        for (const auto& [file, gain] : { std::pair { files[0], 1.0f }, std::pair { files[1], -0.5f } })
        {
            SCOPED_TRACE (file.getFileName());
            const auto h = readWavHeader (file.getFullPathName().toStdString());
            ASSERT_TRUE (h.has_value());
            EXPECT_EQ ((std::int64_t) h->dataSize, firstPart * 3);
            // The RIFF size leaves out the first 8 bytes of the file, and since 199,773 is odd,
            // one pad byte follows the data.
            EXPECT_EQ ((std::int64_t) h->riffSize, h->dataStart - 8 + firstPart * 3 + 1);   // with the pad byte
            const auto reader = openWav (file);
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->lengthInSamples, firstPart);
            const auto samples = readAll (*reader);
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_NEAR (samples[i], gain * ramp ((std::int64_t) i), 1.0e-6) << i;
        }

        recorder.setPaused (false);
        // Feeding resumes at frame firstPart, so each file holds one continuous ramp over both
        // parts.
        feed (recorder, firstPart, secondPart, ramp);
        recorder.stopRecording();
    }

    for (const auto& [file, gain] : { std::pair { files[0], 1.0f }, std::pair { files[1], -0.5f } })
    {
        SCOPED_TRACE (file.getFileName());
        const auto expected = folder.getChildFile ("expected.wav");
        {
            juce::WavAudioFormat wav;
            // The reference file is written with the same rate, bit depth and channel count;
            // leaving the inner block destroys the writer, which completes that file before it is
            // loaded.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (expected, 32768), 44100.0, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            std::vector<float> x ((size_t) (firstPart + secondPart));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = gain * ramp ((std::int64_t) i);
            const float* channel[] { x.data() };
            ASSERT_TRUE (writer->writeFromFloatArrays (channel, 1, (int) x.size()));
        }
        juce::MemoryBlock got, want;
        ASSERT_TRUE (file.loadFileAsData (got));
        ASSERT_TRUE (expected.loadFileAsData (want));
        EXPECT_EQ (got.getSize(), want.getSize());
        // The finished take must match the reference byte for byte, header included.
        EXPECT_TRUE (got == want);
        expected.deleteFile();
    }
    folder.deleteRecursively();
}

} // namespace
