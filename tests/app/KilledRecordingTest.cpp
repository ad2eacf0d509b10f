// A recording whose program is killed in the middle of a take (a crash, an out-of-memory
// kill): the recorder, its writers and the real files in a child process that gets
// SIGKILL, then the take read as the recording page reads it.
#include "app/TakeReader.h"
#include "engine/audio/Recorder.h"

#include "platform/TempDir.h"
#include "support/TakeBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvp::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr std::int64_t second = 48000;

// Two signals that differ at every frame by far more than a 24-bit step, so a frame
// lost, doubled or shifted shows.
float originalAt (std::int64_t frame)
{
    return (float) (((std::uint64_t) frame * 2654435761u >> 8) & 0xffff) / 65536.0f - 0.5f;
}

float processedAt (std::int64_t frame)
{
    return (float) (((std::uint64_t) frame * 40503u * 2654435761u >> 12) & 0xffff) / 131072.0f - 0.25f;
}

// Records up to 30 s at about the input's pace, and waits to be killed. Exits with a
// code of its own when the recording cannot run as the test needs it.
[[noreturn]] void recordUntilKilled (const juce::File& folder)
{
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    Recorder recorder;
    if (recorder.startRecording (folder, true, rate).isNotEmpty())
        ::_exit (2);
    std::vector<float> a (block), b (block);
    for (std::int64_t frame = 0; frame < 30 * second; frame += block)
    {
        for (int i = 0; i < block; ++i)
        {
            a[(size_t) i] = originalAt (frame + i);
            b[(size_t) i] = processedAt (frame + i);
        }
        while (recorder.getBacklog() > Recorder::recorderFifoSamples / 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        recorder.recordBlock (a.data(), b.data(), block);
        if (recorder.getDroppedSamples() > 0)
            ::_exit (3);
        // roughly the pace of a microphone, so the kill finds the take running
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    for (;;)
        ::pause();
}

juce::File onlyFile (const juce::File& folder, const juce::String& pattern)
{
    const auto found = folder.findChildFiles (juce::File::findFiles, false, pattern);
    return found.size() == 1 ? found.getFirst() : juce::File();
}

TEST (KilledRecording, TheTakeLacksAtMostItsLastSecondAndLoadsInWholeFrames)
{
    TempDir dir;
    const juce::File folder (juce::String (dir.path().string()));

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
        recordUntilKilled (folder);

    // Killed once both headers count more than a second and a half, the recording still
    // running: nothing else in the test waits for time.
    const auto original = [&] { return onlyFile (folder, "Aufnahme_*_original.wav"); };
    const auto processed = [&] { return onlyFile (folder, "Aufnahme_*_bearbeitet.wav"); };
    const auto counts = [] (const juce::File& f, std::int64_t frames)
    {
        const auto h = readWavHeader (f.getFullPathName().toStdString());
        return h.has_value() && (std::int64_t) h->dataSize >= frames * 3;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    int status = 0;
    bool exited = false, counted = false;
    while (! (counted = counts (original(), second * 3 / 2) && counts (processed(), second * 3 / 2))
           && std::chrono::steady_clock::now() < deadline)
    {
        if ((exited = ::waitpid (child, &status, WNOHANG) == child))
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_FALSE (exited) << "the recording child ended by itself, status " << status;
    EXPECT_TRUE (counted) << "within 30 s the headers never counted 1.5 s of audio";
    ::kill (child, SIGKILL);
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << status;

    for (const auto& [file, signal] : { std::pair { original(), &originalAt }, std::pair { processed(), &processedAt } })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (file.existsAsFile());
        const auto h = readWavHeader (file.getFullPathName().toStdString());
        ASSERT_TRUE (h.has_value());

        // The header states what was written up to at most a second before the kill,
        // and states it consistently: the data chunk ends where the RIFF ends.
        const auto headerFrames = (std::int64_t) h->dataSize / 3;
        const auto fileFrames = (file.getSize() - h->dataStart) / 3;
        EXPECT_EQ (h->dataSize % 3, 0u);
        EXPECT_EQ ((std::int64_t) h->riffSize, h->dataStart - 8 + h->dataSize + (h->dataSize & 1));
        EXPECT_GE (headerFrames, second * 3 / 2);
        EXPECT_LE (headerFrames, fileFrames);
        EXPECT_LE (fileFrames - headerFrames, second) << headerFrames << " frames stated, " << fileFrames << " in the file";

        // Loaded as the page loads it: every whole frame in the file, in order.
        std::vector<float> samples;
        double takeRate = 0.0;
        EXPECT_EQ (readMonoAudioFile (file, samples, takeRate), "");
        EXPECT_EQ (takeRate, rate);
        ASSERT_EQ ((std::int64_t) samples.size(), fileFrames);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR (samples[i], signal ((std::int64_t) i), 1.0e-6) << "frame " << i;
    }
}

} // namespace
} // namespace tvp::test
