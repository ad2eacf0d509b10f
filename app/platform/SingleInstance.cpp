#include "app/platform/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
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
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    bool peerIsThisUser (int fd)
    {
        ucred credentials {};
        socklen_t size = sizeof credentials;
        return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
    }

    void setSendTimeout (int fd, int milliseconds)
    {
        timeval tv {};
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = (milliseconds % 1000) * 1000;
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }

} // namespace

fs::path instanceFolderFor (const char* xdgRuntimeDir, const fs::path& fallbackBase, uid_t uid)
{
    std::error_code ec;
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0')
    {
        const fs::path runtime (xdgRuntimeDir);
        if (runtime.is_absolute() && fs::is_directory (runtime, ec))
            return runtime;
    }
    if (fallbackBase.empty())
        return {};

    const fs::path folder = fallbackBase / ("tamsovox-pro-" + std::to_string (uid));
    ::mkdir (folder.c_str(), 0700);
    // The base is shared with everyone: only a folder that is plainly ours will do.
    struct stat info = {};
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
    if (lockFd >= 0)
        return Claim::first;
    if (folder.empty())
        return Claim::unavailable;

    const int fd = ::open ((folder / lockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Claim::unavailable;
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (fd);
        return error == EWOULDBLOCK ? Claim::another : Claim::unavailable;
    }
    lockFd = fd;

    // Holding the lock, any socket file left here belongs to an instance that died.
    sockaddr_un address {};
    const fs::path socketFile = folder / socketFileName;
    if (! makeAddress (socketFile, address))
        return Claim::first;
    ::unlink (socketFile.c_str());
    const int sock = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return Claim::first;
    if (::bind (sock, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0 || ::listen (sock, 8) != 0)
    {
        ::close (sock);
        return Claim::first;
    }
    listenFd = sock;
    return Claim::first;
}

std::optional<std::string> SingleInstance::acceptMessage (int timeoutMs)
{
    if (listenFd < 0)
        return std::nullopt;
    const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return std::nullopt;
    if (! peerIsThisUser (connection))
    {
        ::close (connection);
        return std::nullopt;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));
    std::string message;
    char buffer[4096];
    while (message.size() < maxMessageBytes)
    {
        pollfd p { connection, POLLIN, 0 };
        const int ready = ::poll (&p, 1, millisecondsLeft (deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the sender is too slow: take what came
        const ssize_t n = ::read (connection, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append (buffer, std::min (static_cast<std::size_t> (n), maxMessageBytes - message.size()));
    }
    ::close (connection);
    return message;
}

bool SingleInstance::send (const fs::path& folder, const std::string& message, int timeoutMs)
{
    sockaddr_un address {};
    if (folder.empty() || ! makeAddress (folder / socketFileName, address))
        return false;

    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        setSendTimeout (fd, std::max (millisecondsLeft (deadline), 1));
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0)
        {
            std::size_t sent = 0;
            while (sent < message.size())
            {
                const ssize_t n = ::send (fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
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
        std::this_thread::sleep_for (
            std::chrono::milliseconds (std::min (50, std::max (millisecondsLeft (deadline), 1))));
    }
}

} // namespace tvp
