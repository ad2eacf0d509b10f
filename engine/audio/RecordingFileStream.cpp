/*
 * A buffered output stream over a POSIX file descriptor. Writes gather in the buffer and go out at
 * its own file offset when the next write would overflow it, on a seek, on flush and on
 * destruction. position counts buffered bytes, so the buffer always starts at position minus
 * buffered. Once a write fails, failed stops every later write and seek.
 */
#include "engine/audio/RecordingFileStream.h"

#include "engine/files/FileReplacement.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tvp
{

RecordingFileStream::RecordingFileStream (const juce::File& file, size_t bufferBytes)
    : buffer (std::max<size_t> (bufferBytes, 16)), bufferSize (std::max<size_t> (bufferBytes, 16))
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        position = ::lseek (fd, 0, SEEK_END);
    if (fd < 0 || position < 0)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        position = 0;
        failed = true;
    }
}

RecordingFileStream::~RecordingFileStream()
{
    if (fd >= 0)
    {
        flushBuffer();
        ::close (fd);
    }
}

bool RecordingFileStream::writeAt (const char* data, size_t numBytes, juce::int64 offset)
{
    // a full disk, a size limit or an I/O error: nothing more is written after it
    if (! failed && writeAllAt (fd, data, numBytes, (std::uint64_t) offset) != 0)
        failed = true;
    return ! failed;
}

bool RecordingFileStream::flushBuffer()
{
    const auto count = buffered;
    buffered = 0;
    // With position 40000 and 1000 bytes buffered, the buffer goes to offset 39000.
    return writeAt (buffer.get(), count, position - (juce::int64) count);
}

void RecordingFileStream::flush()
{
    flushBuffer();
}

bool RecordingFileStream::setPosition (juce::int64 newPosition)
{
    if (failed || newPosition < 0)
        return false;
    if (newPosition != position)
    {
        if (! flushBuffer())
            return false;
        position = newPosition;
    }
    return true;
}

bool RecordingFileStream::write (const void* data, size_t numBytes)
{
    if (failed)
        return false;
    // With a 32768-byte buffer holding 30000, a 5000-byte write first sends out the buffer.
    if (buffered + numBytes > bufferSize && ! flushBuffer())
        return false;
    // A write at least as large as the buffer goes straight to the file, after whatever was
    // buffered.
    if (numBytes >= bufferSize)
    {
        if (! writeAt (static_cast<const char*> (data), numBytes, position))
            return false;
    }
    else
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
    }
    position += (juce::int64) numBytes;
    return true;
}

} // namespace tvp
