/*
 * Runs one poll loop on its own thread over a wake eventfd, the listening socket and every
 * accepted connection. Each pass first drains readable connections without blocking, delivers
 * finished messages and drops overdue or broken ones, then accepts new same-user connections. The
 * poll array keeps a fixed layout: slot 0 is the wake descriptor, slot 1 is the listener, and the
 * connections follow in the order of open. The destructor ends the loop by signalling the eventfd.
 */
#include "app/platform/InstanceListener.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvp
{

namespace
{

    using Clock = std::chrono::steady_clock;

    struct Connection
    {
        int fd = -1;
        Clock::time_point deadline;
        std::string message;
    };

    bool peerIsThisUser (int fd)
    {
        ucred credentials {};
        socklen_t size = sizeof credentials;
        // SO_PEERCRED gives the uid of the connecting process; a failed query counts as another
        // user.
        return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
    }

    // Milliseconds until `deadline`, rounded up so that a wake-up never comes early.
    int millisecondsUntil (Clock::time_point deadline)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now()).count();
        // The clamp makes an overdue deadline poll with 0 instead of a negative, endless wait, and
        // keeps a far deadline inside int.
        return static_cast<int> (std::clamp<long long> (left, 0, 1'000'000));
    }

    enum class ReadResult { waiting, complete, failed };

    // Reads what has arrived without waiting for more.
    ReadResult readAvailable (Connection& connection, std::size_t maxBytes)
    {
        char buffer[4096];
        for (;;)
        {
            const std::size_t room = maxBytes - connection.message.size();
            if (room == 0)
                return ReadResult::complete; // cut at the limit
            const ssize_t n = ::recv (connection.fd, buffer, std::min (room, sizeof buffer), MSG_DONTWAIT);
            if (n > 0)
            {
                connection.message.append (buffer, static_cast<std::size_t> (n));
                continue;
            }
            if (n == 0)
                return ReadResult::complete; // the sender closed: all of it is here
            if (errno == EINTR)
                continue;
            // EAGAIN only means nothing more has arrived yet; any other error fails the
            // connection, and its message is not delivered.
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::waiting : ReadResult::failed;
        }
    }

} // namespace

InstanceListener::InstanceListener (int listenFdToUse, Limits limitsToUse, MessageHandler handler)
    : listenFd (listenFdToUse),
      limits (limitsToUse),
      onMessage (std::move (handler))
{
    // Without a listener, or with no room for any connection, no thread is started and isRunning
    // reports false.
    if (listenFd < 0 || limits.maxConnections == 0)
        return;
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return;
    // If std::thread throws, the eventfd is closed again, so the destructor, finding no joinable
    // thread, has nothing left to release.
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (...)
    {
        ::close (wakeFd);
        wakeFd = -1;
    }
}

InstanceListener::~InstanceListener()
{
    if (! thread.joinable())
        return;
    const std::uint64_t one = 1;
    // Writing the 8-byte counter makes the eventfd readable; poll reports this in slot 0, and run
    // leaves its loop.
    [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof one);
    thread.join();
    ::close (wakeFd);
}

void InstanceListener::run()
{
    std::vector<Connection> open; // oldest first
    open.reserve (limits.maxConnections);
    std::vector<pollfd> watched;
    watched.reserve (limits.maxConnections + 2);
    Clock::time_point acceptPausedUntil {};

    for (;;)
    {
        watched.clear();
        watched.push_back ({ wakeFd, POLLIN, 0 });
        int timeout = -1;
        if (Clock::now() < acceptPausedUntil)
        {
            // poll ignores a negative descriptor, but it still fills slot 1, so the connections
            // keep starting at index 2.
            watched.push_back ({ -1, POLLIN, 0 });
            timeout = millisecondsUntil (acceptPausedUntil);
        }
        else
        {
            watched.push_back ({ listenFd, POLLIN, 0 });
        }
        for (const auto& c : open)
        {
            watched.push_back ({ c.fd, POLLIN, 0 });
            const int left = millisecondsUntil (c.deadline);
            // The nearest connection deadline or the end of the pause sets the timeout; with
            // neither, poll waits without limit.
            timeout = timeout < 0 ? left : std::min (timeout, left);
        }

        if (::poll (watched.data(), watched.size(), timeout) < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == ENOMEM)
                continue;
            break;
        }
        if (watched[0].revents != 0)
            break; // asked to stop

        // Finished messages go out, overstayers and broken connections are dropped.
        const auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < open.size(); ++i)
        {
            auto& c = open[i];
            auto result = ReadResult::waiting;
            // A quiet slot is not read, so that connection survives only while its deadline still
            // lies ahead.
            if (watched[i + 2].revents != 0)
                result = readAvailable (c, limits.maxMessageBytes);
            if (result == ReadResult::waiting && now < c.deadline)
            {
                if (kept != i)
                    open[kept] = std::move (c);
                ++kept;
                continue;
            }
            ::close (c.fd);
            // A message ended by close or cut at the limit is delivered after its socket is
            // closed; overdue and failed ones are discarded.
            if (result == ReadResult::complete && onMessage)
                onMessage (std::move (c.message));
        }
        open.resize (kept);

        if (watched[1].revents == 0)
            continue;
        // One pass accepts at most maxConnections before polling again.
        for (std::size_t taken = 0; taken < limits.maxConnections; ++taken)
        {
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // Out of handles or memory: the waiting connection would wake us at
                // once, so rest a moment instead of spinning.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    acceptPausedUntil = Clock::now() + std::chrono::milliseconds (100);
                break;
            }
            if (! peerIsThisUser (fd))
            {
                ::close (fd);
                continue;
            }
            if (open.size() == limits.maxConnections)
            {
                // Clients that hog every place must not lock out a real second start.
                ::close (open.front().fd);
                open.erase (open.begin());
            }
            // Patience counts from acceptance: with the default 2000 ms, a client accepted at t=0
            // is dropped at the first pass after t=2000 ms unless it has already closed.
            open.push_back ({ fd, Clock::now() + limits.patience, {} });
        }
    }

    // On stop, pending connections are closed unread, and their messages never reach the handler.
    for (const auto& c : open)
        ::close (c.fd);
}

} // namespace tvp
