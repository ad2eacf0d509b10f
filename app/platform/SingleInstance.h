#pragma once

#include "app/platform/InstanceListener.h"

#include <filesystem>
#include <memory>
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
// taken and hands its command line over the socket instead of starting. Whatever lies
// in the socket's place when the first start comes is left over from an instance that
// died: it is cleared when it is plainly ours (a file, a link, a socket, an empty
// folder of this user), else kept and the reason given by `listenProblem`.
class SingleInstance
{
public:
    static constexpr const char* lockFileName = "tamsovox-pro.lock";
    static constexpr const char* socketFileName = "tamsovox-pro.sock";
    static constexpr std::size_t maxMessageBytes = 64 * 1024;

    explicit SingleInstance (std::filesystem::path folder);
    ~SingleInstance(); // stops listening at once, releases the lock and removes the socket file it made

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
    // Why the first start could not listen (German, for the log); empty when it does.
    const std::string& listenProblem() const { return problem; }

    // Hands each complete message of a later start to `onMessage`, on a thread of its
    // own (see InstanceListener; a message longer than maxMessageBytes is cut there).
    // False when not listening.
    bool listen (InstanceListener::MessageHandler onMessage,
                 std::chrono::milliseconds patience = InstanceListener::Limits {}.patience);

    // Sends `message` to the instance listening in `folder`, retrying while it is still
    // starting, for at most `timeoutMs`. False when none could be reached.
    static bool send (const std::filesystem::path& folder, const std::string& message, int timeoutMs);

private:
    std::filesystem::path folder;
    int lockFd = -1;
    int listenFd = -1;
    std::string problem;
    std::unique_ptr<InstanceListener> listener;
};

} // namespace tvp
