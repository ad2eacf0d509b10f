/*
 * Keeps one instance per user with an exclusive flock on a lock file in the instance folder and a
 * Unix stream socket beside it, over which later starts deliver one message. claim takes the lock,
 * clears a stale socket path, then binds and listens. listen hands the listening descriptor to an
 * InstanceListener, and send is the later start's side, connecting with retries until a deadline.
 * The destructor undoes this in reverse order: listener, then socket and its file, then the lock.
 */
#include "app/platform/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvp
{
namespace fs = std::filesystem;

namespace
{

    using Clock = std::chrono::steady_clock;

    // Clamped to 0..1,000,000 so a passed deadline gives 0 and the int cast cannot overflow.
    int millisecondsLeft (Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        return static_cast<int> (std::clamp<long long> (left, 0, 1'000'000));
    }

    // The socket's address, or false when the path does not fit into one.
    bool makeAddress (const fs::path& file, sockaddr_un& address)
    {
        const std::string path = file.string();
        std::memset (&address, 0, sizeof address);
        // sun_path must hold the path plus its terminating NUL, hence >=.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    // Splits milliseconds into a timeval, e.g. 1500 gives 1 s and 500000 µs.
    void setSendTimeout (int fd, int milliseconds)
    {
        timeval tv {};
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

    std::string quoted (const fs::path& file)
    {
        return "„" + file.string() + "“";
    }

    std::string systemError (int error)
    {
        return std::error_code (error, std::system_category()).message();
    }

    // Makes room for the socket. Called with the lock held, so whatever lies there was
    // left by an instance that died; only what is plainly this user's goes. Returns
    // why the place cannot be had, empty when it is free.
    std::string clearSocketPlace (const fs::path& file)
    {
        struct stat info = {};
        // lstat looks at a link itself, never at its target.
        if (::lstat (file.c_str(), &info) != 0)
            return errno == ENOENT ? std::string() : quoted (file) + ": " + systemError (errno);
        // Anything owned by another user is left in place.
        if (info.st_uid != ::getuid())
            return quoted (file) + " gehört einem anderen Benutzer und bleibt, wie es ist";
        if (S_ISDIR (info.st_mode))
        {
            // rmdir takes only an empty folder: nothing in it can be lost
            if (::rmdir (file.c_str()) == 0)
                return {};
            // Either errno can mean a non-empty folder.
            if (errno == ENOTEMPTY || errno == EEXIST)
                return "An der Stelle des Sockets liegt der Ordner " + quoted (file)
                       + " mit Inhalt; er bleibt, wie er ist";
            return quoted (file) + ": " + systemError (errno);
        }
        // a file, a link (not what it points to) or the socket of a dead instance
        if (::unlink (file.c_str()) != 0 && errno != ENOENT)
            return quoted (file) + ": " + systemError (errno);
        return {};
    }

} // namespace

fs::path instanceFolderFor (const char* xdgRuntimeDir, const fs::path& fallbackBase, uid_t uid)
{
    std::error_code ec;
    // The runtime folder is used only when it is absolute and an existing directory; otherwise the
    // fallback follows.
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0')
    {
        const fs::path runtime (xdgRuntimeDir);
        if (runtime.is_absolute() && fs::is_directory (runtime, ec))
            return runtime;
    }
    if (fallbackBase.empty())
        return {};

    // Failure of mkdir is ignored: a folder that already exists is checked by lstat below just
    // like a new one. For uid 1000 and base /tmp this is /tmp/tamsovox-pro-1000.
    const fs::path folder = fallbackBase / ("tamsovox-pro-" + std::to_string (uid));
    ::mkdir (folder.c_str(), 0700);
    // The base is shared with everyone: only a folder that is plainly ours will do.
    struct stat info = {};
    // lstat does not follow links, so a link fails S_ISDIR; any group or other bit rejects the
    // folder, e.g. mode 0755.
    if (::lstat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != uid
        || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

fs::path instanceFolder()
{
    return instanceFolderFor (std::getenv ("XDG_RUNTIME_DIR"), "/tmp", ::getuid());
}

SingleInstance::SingleInstance (fs::path folderToUse)
    : folder (std::move (folderToUse))
{}

SingleInstance::~SingleInstance()
{
    listener.reset(); // before its socket goes
    if (listenFd >= 0)
    {
        ::close (listenFd);
        ::unlink ((folder / socketFileName).c_str());
    }
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
}

SingleInstance::Claim SingleInstance::claim()
{
    // A second call after success returns first without taking a new lock.
    if (lockFd >= 0)
        return Claim::first;
    if (folder.empty())
        return Claim::unavailable;

    const int fd = ::open ((folder / lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Claim::unavailable;
    // LOCK_NB never waits; EWOULDBLOCK means another process holds the lock, any other error
    // leaves nobody identifiable.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (fd);
        return error == EWOULDBLOCK ? Claim::another : Claim::unavailable;
    }
    // From here the result is first even when no socket can be made; `problem` records why.
    lockFd = fd;

    sockaddr_un address {};
    const fs::path socketFile = folder / socketFileName;
    if (! makeAddress (socketFile, address))
    {
        problem = "Der Pfad " + quoted (socketFile) + " ist für einen Socket zu lang";
        return Claim::first;
    }
    // Only runs while the lock is held, so no live instance can be using this path.
    problem = clearSocketPlace (socketFile);
    if (! problem.empty())
        return Claim::first;
    // Non-blocking listening socket with a backlog of 16 pending connections.
    const int sock = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0 || ::bind (sock, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0
        || ::listen (sock, 16) != 0)
    {
        problem = "Socket " + quoted (socketFile) + ": " + systemError (errno);
        if (sock >= 0)
            ::close (sock);
        return Claim::first;
    }
    listenFd = sock;
    return Claim::first;
}

bool SingleInstance::listen (InstanceListener::MessageHandler onMessage, std::chrono::milliseconds patience)
{
    if (listenFd < 0)
        return false;
    // Any earlier listener is stopped before a new one takes the same descriptor.
    listener.reset();
    InstanceListener::Limits limits;
    limits.maxMessageBytes = maxMessageBytes;
    limits.patience = patience;
    listener = std::make_unique<InstanceListener> (listenFd, limits, std::move (onMessage));
    return listener->isRunning();
}

bool SingleInstance::send (const fs::path& folder, const std::string& message, int timeoutMs)
{
    sockaddr_un address {};
    if (folder.empty() || ! makeAddress (folder / socketFileName, address))
        return false;

    // A negative timeout counts as 0, which still allows one attempt.
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // At least 1 ms, because a zero timeval would mean no timeout at all.
        setSendTimeout (fd, std::max (millisecondsLeft (deadline), 1));
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0)
        {
            std::size_t sent = 0;
            while (sent < message.size())
            {
                const ssize_t n = ::send (fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                // An interrupted send is retried; 0 or any other error stops, and the partial
                // message makes the call return false.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t> (n);
            }
            ::close (fd);
            return sent == message.size();
        }
        const int error = errno;
        ::close (fd);
        // Not there yet (the first instance is still starting) or busy: try again.
        const bool worthRetrying = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        if (! worthRetrying || Clock::now() >= deadline)
            return false;
        // Between attempts it sleeps at most 50 ms and at least 1 ms.
        std::this_thread::sleep_for (
            std::chrono::milliseconds (std::min (50, std::max (millisecondsLeft (deadline), 1))));
    }
}

} // namespace tvp
