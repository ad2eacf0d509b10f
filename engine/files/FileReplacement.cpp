/*
 * Writes a file under a hidden temporary name beside its target and renames it over the target
 * only after every write, the sync and the close succeeded. create opens the temporary, write and
 * seek fill it at a tracked position, and commit or commitAsNewFile syncs, closes and moves it
 * into place. The first error is kept, and every later call returns it. The destructor removes a
 * temporary that was never committed, so the target then keeps its old content.
 */
#include "engine/files/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvp
{

namespace
{
    // Keeps the trailing slash so that a name can be appended directly; a path without a slash
    // gives an empty folder, the current one.
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
    }

    std::string nameOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    // "_temp", eight and one hexadecimal digits
    constexpr std::size_t temporaryTagBytes = 14;

    // The part of the target's name that the temporary name carries: all of it, or as
    // much as leaves room for the dot, the tag and ".tmp" within the longest name a
    // folder takes, cut between two UTF-8 characters.
    std::string temporaryNameStem (const std::string& name)
    {
        // The stem may take NAME_MAX less 19 bytes: the dot, the 14-byte tag and ".tmp".
        constexpr std::size_t room = NAME_MAX - (1 + temporaryTagBytes + 4);
        if (name.size() <= room)
            return name;
        auto cut = room;
        // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping back to a lead byte and
        // cutting before it keeps only whole characters.
        while (cut > 0 && ((unsigned char) name[cut] & 0xc0) == 0x80)
            --cut;
        return name.substr (0, cut);
    }

    int moveWithoutReplacing (const std::string& from, const std::string& to)
    {
        // RENAME_NOREPLACE fails with EEXIST when the target exists; EINVAL or ENOSYS mean the
        // kernel or the file system lacks the flag.
        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // a file system without that flag: the best it allows
        struct stat there;
        if (::lstat (to.c_str(), &there) == 0)
            return EEXIST;
        return ::rename (from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    void syncFolder (const std::string& folder)
    {
        const int dir = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return;
        // The new file is whole under its name already: a folder that cannot be synced
        // (some file systems refuse) leaves nothing half-written.
        ::fsync (dir);
        ::close (dir);
    }
}

FileReplacement::~FileReplacement()
{
    // Abandoning an uncommitted replacement deletes its temporary and leaves the target as it was.
    if (fd >= 0)
        ::close (fd);
    if (! temporary.empty())
        ::unlink (temporary.c_str());
}

int FileReplacement::fail (int code) noexcept
{
    // The first failure sticks, and a code of 0 becomes EIO so that a failure never reads as
    // success.
    if (failure == 0)
        failure = code != 0 ? code : EIO;
    return failure;
}

int FileReplacement::create (const std::string& targetPath, mode_t mode)
{
    if (fd >= 0 || ! temporary.empty())
        return fail (EBUSY);
    if (targetPath.empty() || targetPath.back() == '/')
        return fail (EISDIR);
    target = targetPath;

    // The temporary name does not end in the target's extension, so that a leftover
    // after a power cut is never taken for a preset, backup or take.
    static std::atomic<unsigned> serial { 0 };
    thread_local std::minstd_rand random { std::random_device{}() ^ (unsigned) ::getpid() };
    const auto folder = folderOf (target), name = temporaryNameStem (nameOf (target));
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char tag[temporaryTagBytes + 1];
        // Eight hex digits of the random value, then the shared counter's low four bits. The
        // 15-byte buffer holds the 14 tag bytes and the terminator, which gives names like
        // "/p/.a.tvp_temp0012abcd3.tmp" for "/p/a.tvp".
        std::snprintf (tag, sizeof (tag), "_temp%08x%x", (unsigned) random(), serial++ & 0xfu);
        const auto candidate = folder + "." + name + tag + ".tmp";
        // O_EXCL never opens an existing file and O_NOFOLLOW refuses a symbolic link, so only a
        // name that is already taken tries again.
        fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
        {
            temporary = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return fail (errno);
    }
    return fail (EEXIST);
}

int FileReplacement::write (const void* data, std::size_t size) noexcept
{
    if (failure != 0)
        return failure;
    if (fd < 0)
        return fail (EBADF);
    // The position advances only after the whole buffer is written; a failed write leaves it
    // unchanged and sets the sticky failure.
    if (const int e = writeAllAt (fd, data, size, pos))
        return fail (e);
    pos += size;
    return 0;
}

int FileReplacement::seek (std::uint64_t position) noexcept
{
    if (failure != 0)
        return failure;
    // Only sets where the next write lands; the file is not touched until then.
    pos = position;
    return 0;
}

int FileReplacement::commit()
{
    return finish (true);
}

int FileReplacement::commitAsNewFile()
{
    return finish (false);
}

int FileReplacement::finish (bool replace)
{
    if (failure != 0)
        return failure;
    if (fd < 0)
        return fail (EBADF);

    // errno is captured right after each call because close may overwrite what fsync left.
    const int syncResult = ::fsync (fd);
    const int syncError = errno;
    const int closeResult = ::close (fd);
    const int closeError = errno;
    // Reset before the checks so that the destructor never closes the descriptor twice; on failure
    // the temporary name stays for the destructor to remove.
    fd = -1;
    if (syncResult != 0)
        return fail (syncError);
    if (closeResult != 0)
        return fail (closeError);
    if (const int e = replace ? (::rename (temporary.c_str(), target.c_str()) == 0 ? 0 : errno)
                              : moveWithoutReplacing (temporary, target))
        return fail (e);
    // Cleared so that the destructor does not unlink what is now the target; syncing the folder
    // then makes the rename itself durable.
    temporary.clear();
    syncFolder (folderOf (target));
    return 0;
}

int writeAllAt (int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept
{
    auto* p = static_cast<const unsigned char*> (data);
    while (size > 0)
    {
        const auto n = ::pwrite (fd, p, size, (off_t) offset);
        // An interrupted call is repeated, and a short write continues with the rest of the
        // buffer.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that made no progress counts as a full disk instead of looping forever.
        if (n == 0)
            return ENOSPC;
        p += n;
        size -= (std::size_t) n;
        offset += (std::uint64_t) n;
    }
    return 0;
}

int replaceFileContent (const std::string& target, const void* data, std::size_t size, mode_t mode)
{
    // On any failure the object's destructor removes the temporary and the target keeps its old
    // content.
    FileReplacement file;
    if (const int e = file.create (target, mode))
        return e;
    if (const int e = file.write (data, size))
        return e;
    return file.commit();
}

std::string fileWriteErrorText (int error)
{
    switch (error)
    {
        // No error gives an empty text; an unknown code shows its number.
        case 0:                 return {};
        case ENOSPC: case EDQUOT:
                                return "Der Datenträger ist voll.";
        case EFBIG:             return "Die Datei ist zu groß für den Datenträger.";
        case EACCES: case EPERM:
                                return "Keine Schreibberechtigung für den Ordner.";
        case EROFS:             return "Der Datenträger ist schreibgeschützt.";
        case ENOENT: case ENOTDIR:
                                return "Der Ordner existiert nicht.";
        case EISDIR:            return "An dieser Stelle liegt ein Ordner.";
        case ENAMETOOLONG:      return "Der Dateiname ist zu lang.";
        case EIO:               return "Ein-/Ausgabefehler beim Schreiben.";
        default:                return "Schreibfehler (Fehlernummer " + std::to_string (error) + ").";
    }
}

} // namespace tvp
