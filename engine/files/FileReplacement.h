#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace tvp
{

/** A file written beside its target under a hidden temporary name and moved over the
    target only when every byte is on the disk: a full disk, a short write, a killed
    program or a folder that cannot be written leaves the old file as it was, and the
    temporary file is removed.

    Every write goes to the position set last (seek); each call writes all its bytes or
    fails. Results are 0 on success, else the errno value that stopped it (a write that
    takes no byte counts as ENOSPC). After a failure nothing more is written and the
    target is never replaced. Plain POSIX, no allocation after create. */
class FileReplacement
{
public:
    FileReplacement() = default;
    ~FileReplacement();   // removes the temporary file unless committed

    FileReplacement (const FileReplacement&) = delete;
    FileReplacement& operator= (const FileReplacement&) = delete;

    /** Creates the temporary file beside `target` with `mode` (less the umask). */
    int create (const std::string& target, mode_t mode = 0666);

    int write (const void* data, std::size_t size) noexcept;
    int seek (std::uint64_t position) noexcept;
    std::uint64_t position() const noexcept   { return pos; }

    /** Flushes the bytes to the disk, closes the file and moves it over the target; the
        folder's entry is then synced too, so the new name survives a power cut. */
    int commit();

    /** The same for a file that must not replace another: EEXIST when the target's name
        is taken (by then, too), which is then left as it was. */
    int commitAsNewFile();

    /** The first failure met so far; 0 while all went well. */
    int error() const noexcept   { return failure; }

    const std::string& temporaryPath() const noexcept   { return temporary; }

private:
    int fail (int code) noexcept;
    int finish (bool replace);

    int fd = -1;
    int failure = 0;
    std::uint64_t pos = 0;
    std::string target, temporary;
};

/** Writes all `size` bytes at `offset` of the open file `fd`, again after an interrupt
    or a short write. 0, or the errno value that stopped it (a write that takes no byte
    counts as ENOSPC). */
int writeAllAt (int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept;

/** `size` bytes as the whole new content of `target`, through a FileReplacement. */
int replaceFileContent (const std::string& target, const void* data, std::size_t size, mode_t mode = 0666);

/** Why a write failed, in German, for the log and the user ("Der Datenträger ist voll."). */
std::string fileWriteErrorText (int error);

} // namespace tvp
