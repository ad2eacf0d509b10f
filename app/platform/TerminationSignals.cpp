/*
 * Turns the three termination signals into a hook call and a byte on a non-blocking pipe whose
 * read end the main loop watches and empties with consume. The handler's state sits in
 * namespace-scope atomics, so only one object can have handlers installed. The constructor saves
 * the previous actions and the destructor puts them back before closing the pipe.
 */
#include "app/platform/TerminationSignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace tvp
{

namespace
{

    constexpr std::array<int, 3> handledSignals { SIGTERM, SIGINT, SIGHUP };

    // -1 while no object has handlers installed; a second object finds it set and installs
    // nothing.
    std::atomic<int> signalWriteFd { -1 };
    std::atomic<TerminationSignals::Hook> signalHook { nullptr };
    std::array<struct sigaction, handledSignals.size()> previousActions {};

    void onTerminationSignal (int)
    {
        // Only async-signal-safe calls here.
        const int savedErrno = errno;
        if (const auto hook = signalHook.load())
            hook();
        const int fd = signalWriteFd.load();
        if (fd >= 0)
        {
            const char byte = 1;
            // The pipe is non-blocking, so when it is full the byte is dropped instead of blocking
            // the handler; a full pipe is readable anyway.
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }
        errno = savedErrno;
    }

} // namespace

TerminationSignals::TerminationSignals (Hook onSignal)
{
    int fds[2];
    // On pipe failure or an existing object, readFd stays -1 and no handler is installed.
    if (signalWriteFd.load() >= 0 || ::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    readFd = fds[0];
    signalWriteFd = fds[1];
    signalHook = onSignal;

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction (handledSignals[i], &action, &previousActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (readFd < 0)
        return;
    // Handlers go back before the write end closes, so a late signal never writes to a closed
    // descriptor.
    for (std::size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction (handledSignals[i], &previousActions[i], nullptr);
    signalHook = nullptr;
    ::close (signalWriteFd.exchange (-1));
    ::close (readFd);
}

bool TerminationSignals::consume()
{
    if (readFd < 0)
        return false;
    bool any = false;
    char buffer[64];
    for (;;)
    {
        // The pipe is non-blocking, so an empty pipe returns -1 with EAGAIN and ends the loop.
        const ssize_t n = ::read (readFd, buffer, sizeof buffer);
        if (n > 0)
        {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return any;
    }
}

} // namespace tvp
