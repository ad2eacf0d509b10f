// A sound server that takes a client's connection (it answers libpulse's handshake, so the
// client is connected) and then answers no request: a server that hung after the connect,
// which holds a caller in a request's wait rather than in the connection's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvp::test
{

class ConnectOnlyServer
{
public:
    explicit ConnectOnlyServer (const std::filesystem::path& path)
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        path.string().copy (addr.sun_path, sizeof addr.sun_path - 1);
        ok = listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&addr), sizeof addr) == 0
             && ::listen (listener, 16) == 0 && ::pipe2 (stopPipe, O_CLOEXEC) == 0;
        if (ok)
            thread = std::thread ([this] { run(); });
    }

    ~ConnectOnlyServer()
    {
        if (thread.joinable())
        {
            const char byte = 1;
            [[maybe_unused]] const auto n = ::write (stopPipe[1], &byte, 1);
            thread.join();
        }
        for (int fd : { listener, stopPipe[0], stopPipe[1] })
            if (fd >= 0)
                ::close (fd);
    }

    ConnectOnlyServer (const ConnectOnlyServer&) = delete;
    ConnectOnlyServer& operator= (const ConnectOnlyServer&) = delete;

    bool ok = false;

    // Whether a connected client sent a request (which is never answered) within `time`.
    bool asked (std::chrono::milliseconds time) const
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (requests.load() == 0)
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

private:
    struct Client
    {
        int fd;
        std::vector<std::uint8_t> in;
    };

    // libpulse's native protocol: a frame of five big-endian words (payload length,
    // channel, offset high and low, flags), then a tagged structure ('L' and a
    // big-endian word for each number): command, tag, arguments.
    static constexpr std::uint32_t commandReply = 2, commandAuth = 8, commandSetClientName = 9;
    static constexpr std::uint32_t protocolVersion = 32;   // without shared memory

    static std::uint32_t word (const std::uint8_t* p)
    {
        return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | p[3];
    }
    static void putWord (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((std::uint8_t) (v >> shift));
    }

    static void reply (int fd, std::uint32_t tag, std::uint32_t value)
    {
        std::vector<std::uint8_t> payload;
        for (std::uint32_t v : { commandReply, tag, value })
        {
            payload.push_back ('L');
            putWord (payload, v);
        }
        std::vector<std::uint8_t> frame;
        for (std::uint32_t v : { (std::uint32_t) payload.size(), 0xffffffffu, 0u, 0u, 0u })
            putWord (frame, v);
        frame.insert (frame.end(), payload.begin(), payload.end());
        [[maybe_unused]] const auto n = ::write (fd, frame.data(), frame.size());
    }

    // Answers the handshake (authentication, then the client's name); counts the rest.
    void handle (Client& c)
    {
        while (c.in.size() >= 20)
        {
            const auto length = word (c.in.data());
            if (c.in.size() < 20 + (std::size_t) length)
                return;
            const std::uint8_t* p = c.in.data() + 20;
            if (length >= 10 && p[0] == 'L' && p[5] == 'L')
            {
                const auto command = word (p + 1), tag = word (p + 6);
                if (command == commandAuth)
                    reply (c.fd, tag, protocolVersion);
                else if (command == commandSetClientName)
                    reply (c.fd, tag, 0);   // its index
                else
                    requests.fetch_add (1);
            }
            c.in.erase (c.in.begin(), c.in.begin() + 20 + length);
        }
    }

    void run()
    {
        std::vector<Client> clients;
        for (;;)
        {
            std::vector<pollfd> fds { { stopPipe[0], POLLIN, 0 }, { listener, POLLIN, 0 } };
            for (const auto& c : clients)
                fds.push_back ({ c.fd, POLLIN, 0 });
            if (::poll (fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents != 0)
                break;
            if ((fds[1].revents & POLLIN) != 0)
                if (const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    clients.push_back ({ fd, {} });
            for (std::size_t i = 2; i < fds.size(); ++i)
            {
                if (fds[i].revents == 0)
                    continue;
                auto& c = clients[i - 2];
                std::uint8_t buffer[4096];
                const auto n = ::read (c.fd, buffer, sizeof buffer);
                if (n > 0)
                {
                    c.in.insert (c.in.end(), buffer, buffer + n);
                    handle (c);
                }
                else if (c.fd >= 0)
                {
                    ::close (c.fd);
                    c.fd = -1;   // a client that left: polled no more below
                }
            }
            std::erase_if (clients, [] (const Client& c) { return c.fd < 0; });
        }
        for (const auto& c : clients)
            ::close (c.fd);
    }

    int listener = -1;
    int stopPipe[2] { -1, -1 };
    std::atomic<int> requests { 0 };
    std::thread thread;
};

} // namespace tvp::test
