#include "ui/pages/TakeFiles.h"

#include "app/FileSave.h"
#include "engine/audio/Mp3Export.h"
#include "engine/files/FileReplacement.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace tvp::ui
{

namespace
{
constexpr int chunkSamples = 1 << 16;

bool isCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

// The audio writers own their stream and write the header when they are deleted, where
// no result comes back: the file keeps the verdict for the caller.
class ReplacementStream final : public juce::OutputStream
{
public:
    explicit ReplacementStream (FileReplacement& fileToWrite) : file (fileToWrite) {}

    void flush() override {}
    bool setPosition (juce::int64 position) override
    {
        return position >= 0 && file.seek ((std::uint64_t) position) == 0;
    }
    juce::int64 getPosition() override { return (juce::int64) file.position(); }
    bool write (const void* data, size_t numBytes) override { return file.write (data, numBytes) == 0; }

private:
    FileReplacement& file;
};
} // namespace

juce::String writeTakeFile (const std::vector<float>& samples, double rate, const juce::File& target, bool flac,
                            const std::atomic<bool>* cancel)
{
    const juce::String failure ("Export fehlgeschlagen.");
    if (samples.size() > (size_t) INT_MAX)
    {
        logSaveFailure (target, juce::String::fromUTF8 ("Die Aufnahme ist zu lang für den Export."));
        return failure;
    }

    FileReplacement file;
    if (const int e = file.create (target.getFullPathName().toStdString()))
    {
        logSaveFailure (target, e);
        return failure;
    }
    {
        auto stream = std::make_unique<ReplacementStream> (file);

        std::unique_ptr<juce::AudioFormat> format;
        if (flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        // A write that fails on the way (a full disk) is logged as every failed save is:
        // the file knows why; when the file had no fault, the encoder gave up.
        const auto writerFailed = [&]
        {
            if (file.error() != 0)
                logSaveFailure (target, file.error());
            else
                logSaveFailure (target, flac ? "Der FLAC-Encoder ist fehlgeschlagen." : "Der WAV-Encoder ist fehlgeschlagen.");
            return failure;
        };
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        if (writer == nullptr)
            return writerFailed();
        stream.release();   // the writer owns it now

        const auto count = (int) samples.size();
        for (int pos = 0; pos < count; pos += chunkSamples)
        {
            if (isCancelled (cancel))
                return failure;   // the page closed: nobody asked for this file any more
            const float* channel[] { samples.data() + pos };
            if (! writer->writeFromFloatArrays (channel, 1, std::min (chunkSamples, count - pos)))
                return writerFailed();
        }
        // deleting the writer completes the header
    }

    if (const int e = file.commit())
    {
        logSaveFailure (target, e);
        return failure;
    }
    return {};
}

juce::String exportTakeFile (const std::vector<float>& samples, double rate, const juce::File& target,
                             const std::atomic<bool>* cancel)
{
    if (! target.hasFileExtension ("mp3"))
        return writeTakeFile (samples, rate, target, target.hasFileExtension ("flac"), cancel);

    juce::String error;
    if (samples.size() > (size_t) INT_MAX)
    {
        error = juce::String::fromUTF8 ("Die Aufnahme ist zu lang für den MP3-Export.");
    }
    else
    {
        int fileError = 0;
        const std::wstring path (target.getFullPathName().toWideCharPointer());
        error = juce::String::fromUTF8 (exportMp3 (samples.data(), (int) samples.size(), rate, path, &fileError).c_str());
        if (fileError != 0)
        {
            logSaveFailure (target, fileError);
            return error;
        }
    }
    // without a file error the encoder's own text is the reason
    if (error.isNotEmpty())
        logSaveFailure (target, error);
    return error;
}

} // namespace tvp::ui
