#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tvp
{

// The folder for the per-user lock and socket: $XDG_RUNTIME_DIR when it names an
// absolute folder, else "tamsovox-pro-<uid>" under `fallbackBase`, created with mode
// 0700. A fallback folder that is a symbolic link, belongs to someone else or is open
// to others is refused: the result is then empty.
std::filesystem::path instanceFolderFor (const char* xdgRuntimeDir, const std::filesystem::path& fallbackBase,
                                         uid_t uid);
// The same for this process: its environment, /tmp and its user.
std::filesystem::path instanceFolder();

// One running instance per user. The first start holds a lock file in `folder` for
// its whole life and listens on a local socket beside it; a later start finds the lock
// taken and hands its command line over the socket instead of starting.
class SingleInstance
{
public:
    static constexpr const char* lockFileName = "tamsovox-pro.lock";
    static constexpr const char* socketFileName = "tamsovox-pro.sock";
    static constexpr std::size_t maxMessageBytes = 64 * 1024;

    explicit SingleInstance (std::filesystem::path folder);
    ~SingleInstance(); // releases the lock and removes the socket file it made

    SingleInstance (const SingleInstance&) = delete;
    SingleInstance& operator= (const SingleInstance&) = delete;

    enum class Claim
    {
        first,      // this process holds the lock (and listens when the socket could be made)
        another,    // another instance holds the lock
        unavailable // no usable folder or lock file: nobody can be told apart
    };
    Claim claim();

    // The listening socket (non-blocking), -1 when not listening.
    int listenHandle() const { return listenFd; }

    // Takes one waiting connection, if any, and reads its message until the sender
    // closes it, waiting at most `timeoutMs` for the rest. Nothing when no connection
    // was waiting or the peer is another user; a message longer than maxMessageBytes
    // is cut there.
    std::optional<std::string> acceptMessage (int timeoutMs);

    // Sends `message` to the instance listening in `folder`, retrying while it is still
    // starting, for at most `timeoutMs`. False when none could be reached.
    static bool send (const std::filesystem::path& folder, const std::string& message, int timeoutMs);

private:
    std::filesystem::path folder;
    int lockFd = -1;
    int listenFd = -1;
};

} // namespace tvp
