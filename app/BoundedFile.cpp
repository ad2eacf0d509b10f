/*
 * Reads files from outside the program only when they are regular files, with a byte cap.
 * readFileWithin checks the path, then reads in 16 KiB chunks and counts the bytes actually
 * received against maxBytes. readTextFileWithin builds on it, dropping a leading byte order mark
 * and requiring valid UTF-8. openFileForReading opens without blocking, checks the open
 * descriptor, and passes it to DescriptorInputStream, which owns and later closes it.
 */
#include "app/BoundedFile.h"

#include "app/UserText.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto missing = juce::String::fromUTF8 ("Die Datei wurde nicht gefunden.");
        const auto notAFile = juce::String::fromUTF8 ("Das ist keine normale Datei.");
        const auto tooLarge = juce::String::fromUTF8 ("Die Datei ist zu groß.");
        const auto unreadable = juce::String::fromUTF8 ("Die Datei konnte nicht gelesen werden.");
        const auto notUtf8 = juce::String::fromUTF8 ("Die Datei ist keine gültige UTF-8-Textdatei.");
    }

    // Reads an open regular file through its descriptor, which it closes.
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        DescriptorInputStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
        // The stream owns the descriptor from construction on, so the caller must not close it.
        ~DescriptorInputStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return length; }
        juce::int64 getPosition() override    { return position; }
        // The length is the size at opening, so bytes appended later are past the end for this
        // test.
        bool isExhausted() override           { return exhausted || position >= length; }

        bool setPosition (juce::int64 newPosition) override
        {
            // A successful seek clears the end flag so reading can resume.
            if (newPosition < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return false;
            position = newPosition;
            exhausted = false;
            return true;
        }

        int read (void* buffer, int bytes) override
        {
            auto* out = static_cast<char*> (buffer);
            int done = 0;
            // Retries interrupted reads and keeps going until the request is filled. It returns
            // fewer bytes only at end of file or on an error, returning the count so far, never
            // -1.
            while (done < bytes)
            {
                const auto n = ::read (fd, out + done, (size_t) (bytes - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    exhausted = true;
                    break;
                }
                done += (int) n;
            }
            position += done;
            return done;
        }

    private:
        const int fd;
        const juce::int64 length;
        juce::int64 position = 0;
        bool exhausted = false;
    };
}

juce::String openFileForReading (const juce::File& file, std::unique_ptr<juce::InputStream>& stream)
{
    stream.reset();
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer
    const auto path = file.getFullPathName();
    struct stat info {};
    // O_CLOEXEC keeps the descriptor out of child processes; O_NOCTTY stops a terminal device from
    // becoming the controlling terminal.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        // a socket cannot be opened at all; say what it is
        if (::stat (path.toRawUTF8(), &info) != 0)
            return texts::missing;
        // Open failed: stat tells a missing path apart from an unreadable regular file or some
        // other kind of entry.
        return S_ISREG (info.st_mode) ? texts::unreadable : texts::notAFile;
    }

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return texts::notAFile;
    }
    // a regular file never blocks; plain reads from here on
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    stream = std::make_unique<DescriptorInputStream> (fd, (juce::int64) info.st_size);
    return {};
}

juce::String readFileWithin (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    // A device or a FIFO (perhaps behind a link) is refused before it is opened.
    struct stat info {};
    // stat follows links, so a link to a device or FIFO is refused here too.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return texts::missing;
    if (! S_ISREG (info.st_mode))
        return texts::notAFile;
    // An early refusal only; the loop below still enforces the cap on the bytes that actually
    // arrive.
    if (info.st_size > maxBytes)
        return texts::tooLarge;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return texts::unreadable;

    // The file may grow, or claim less than it holds (/proc): the count read decides.
    juce::MemoryOutputStream out (data, false);
    char buffer[16384];
    for (;;)
    {
        const auto count = in.read (buffer, (int) sizeof (buffer));
        if (count < 0 || in.getStatus().failed())
        {
            data.reset();
            return texts::unreadable;
        }
        if (count == 0)
            break;
        // For example, with 100 bytes of room left and a 16384-byte chunk, the file is too large.
        // A file of exactly maxBytes passes.
        if ((juce::int64) out.getDataSize() + count > maxBytes)
        {
            out.flush();
            data.reset();
            return texts::tooLarge;
        }
        out.write (buffer, (size_t) count);
    }
    out.flush();
    return {};
}

juce::String readTextFileWithin (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    juce::MemoryBlock data;
    if (auto error = readFileWithin (file, maxBytes, data); error.isNotEmpty())
        return error;

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    // Exactly one leading mark is dropped before validation.
    if (size >= 3 && std::memcmp (bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    if (! isValidUtf8 (bytes, size))
        return texts::notUtf8;

    text = juce::String::fromUTF8 (bytes, (int) size);
    return {};
}

} // namespace tvp
