// A local socket that takes connections and never answers: a hung server.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvp::test
{

class SilentSocket
{
public:
    explicit SilentSocket (const std::filesystem::path& path)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const std::string p = path.string();
        p.copy (addr.sun_path, sizeof addr.sun_path - 1);
        // the kernel completes each connection from the backlog: nobody ever reads
        ok = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&addr), sizeof addr) == 0 && ::listen (fd, 16) == 0;
    }
    ~SilentSocket()
    {
        if (fd >= 0)
            ::close (fd);
    }
    SilentSocket (const SilentSocket&) = delete;
    SilentSocket& operator= (const SilentSocket&) = delete;

    bool ok = false;

    // Whether a client connected (and now waits for an answer) within `time`.
    bool called (std::chrono::milliseconds time) const
    {
        pollfd p { fd, POLLIN, 0 };
        return ok && ::poll (&p, 1, (int) time.count()) == 1;
    }

private:
    int fd = -1;
};

} // namespace tvp::test
