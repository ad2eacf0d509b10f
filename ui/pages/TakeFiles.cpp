#include "ui/pages/TakeFiles.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace tvp::ui
{

namespace
{
constexpr int chunkSamples = 1 << 16;

bool isCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

// A file stream that remembers any failed write, seek or flush. The audio writers own
// their stream and write the header when they are deleted, where no result comes back;
// this keeps the verdict for the caller.
class CheckedFileStream final : public juce::OutputStream
{
public:
    CheckedFileStream (const juce::File& file, bool& failedFlag)
        : inner (file, 32768), failed (failedFlag)
    {
        note (inner.openedOk());
    }

    ~CheckedFileStream() override { flush(); }

    void flush() override
    {
        inner.flush();
        note (inner.getStatus().wasOk());
    }

    bool setPosition (juce::int64 position) override { return note (inner.setPosition (position)); }
    juce::int64 getPosition() override               { return inner.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return note (inner.write (data, numBytes)); }

private:
    bool note (bool ok) noexcept
    {
        if (! ok)
            failed = true;
        return ok;
    }

    juce::FileOutputStream inner;
    bool& failed;
};

// The written bytes on the disk itself before the file takes the target's name, so a
// crash or a pulled stick right after cannot leave a short file under that name.
bool syncToDisk (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    return ::close (fd) == 0 && synced;
}
} // namespace

juce::String writeTakeFile (const std::vector<float>& samples, double rate, const juce::File& target, bool flac,
                            const std::atomic<bool>* cancel)
{
    const juce::String failure ("Export fehlgeschlagen.");
    if (samples.size() > (size_t) INT_MAX)
        return failure;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    bool failed = false;
    {
        auto stream = std::make_unique<CheckedFileStream> (temp.getFile(), failed);
        if (failed)
            return failure;

        std::unique_ptr<juce::AudioFormat> format;
        if (flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        if (writer == nullptr)
            return failure;
        stream.release();   // the writer owns it now

        const auto count = (int) samples.size();
        for (int pos = 0; pos < count && ! failed; pos += chunkSamples)
        {
            if (isCancelled (cancel))
                return failure;
            const float* channel[] { samples.data() + pos };
            if (! writer->writeFromFloatArrays (channel, 1, std::min (chunkSamples, count - pos)))
                failed = true;
        }
        // deleting the writer completes the header and closes the stream
    }

    if (failed || ! syncToDisk (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        return failure;
    return {};
}

} // namespace tvp::ui
