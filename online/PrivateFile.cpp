#include "online/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tvp::account
{

namespace
{
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* p = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto n = ::write (fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<size_t> (n);
        }
        return true;
    }
}

bool writePrivateFile (const juce::File& target, const void* bytes, size_t size)
{
    const auto folder = target.getParentDirectory();
    const auto temporary = folder.getNonexistentChildFile (
        "." + target.getFileName() + "_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
        ".tmp", false);
    const auto tempPath = temporary.getFullPathName();

    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, bytes, size) && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        ::unlink (tempPath.toRawUTF8());
    return ok;
}

} // namespace tvp::account
