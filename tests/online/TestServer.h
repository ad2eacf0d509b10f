// A real HTTP server on 127.0.0.1 (or another loopback address) at a free port, inside
// the test process: each test defines the answers next to its assertions and reads back
// every request the server saw.
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvp::test
{

struct SeenRequest
{
    std::string method, path, query, body;
    httplib::Headers headers;

    std::string header (const std::string& name) const
    {
        const auto it = headers.find (name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader (const std::string& name) const { return headers.find (name) != headers.end(); }
};

class TestServer
{
public:
    explicit TestServer (const std::string& host = "127.0.0.1") : address (host)
    {
        // Called once the answer is made and before it is sent, so a request is on the
        // list by the time its client has the answer.
        server.set_post_routing_handler ([this] (const httplib::Request& request, httplib::Response&)
        {
            SeenRequest seen { request.method, request.path, {}, request.body, request.headers };
            for (const auto& [key, value] : request.params)
                seen.query += (seen.query.empty() ? "" : "&") + key + "=" + value;
            const std::lock_guard lock (mutex);
            seen_.push_back (std::move (seen));
        });
        port = server.bind_to_any_port (host);
        thread = std::thread ([this] { server.listen_after_bind(); });
        for (int i = 0; i < 500 && ! server.is_running(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ~TestServer()
    {
        server.stop();
        thread.join();
    }

    std::string base() const { return "http://" + address + ":" + std::to_string (port); }

    std::vector<SeenRequest> requests() const
    {
        const std::lock_guard lock (mutex);
        return seen_;
    }

    std::vector<SeenRequest> requestsTo (const std::string& path) const
    {
        std::vector<SeenRequest> matching;
        for (auto& r : requests())
            if (r.path == path)
                matching.push_back (r);
        return matching;
    }

    // Answers with a JSON text and a status.
    static void reply (httplib::Response& response, int status, const std::string& json)
    {
        response.status = status;
        if (! json.empty())
            response.set_content (json, "application/json");
    }

    httplib::Server server;
    int port = 0;

private:
    std::string address;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<SeenRequest> seen_;
};

// A TCP socket on a free port of 127.0.0.1 (set in `port`, 0 on failure), listening
// when asked.
inline int loopbackSocket (bool listening, int& port)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof (address);
    port = 0;
    if (handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), size) == 0
        && (! listening || ::listen (handle, 16) == 0)
        && ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &size) == 0)
        port = ntohs (address.sin_port);
    return handle;
}

// A port of 127.0.0.1 held bound but not listening while this lives: a connection there
// is refused, and no server of another test can take the port meanwhile.
class ClosedPort
{
public:
    ClosedPort() : handle (loopbackSocket (false, port)) {}
    ~ClosedPort() { if (handle >= 0) ::close (handle); }
    ClosedPort (const ClosedPort&) = delete;
    ClosedPort& operator= (const ClosedPort&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string (port); }

    int port = 0;

private:
    const int handle;
};

// A server on 127.0.0.1 that takes every connection and never finishes an answer, the
// way a poor line or a hung service holds a client:
//   silent   reads the request and sends nothing at all
//   slow     a 200 with a long body announced, then 20 bytes every 0.1 s
//   endless  a 200 with a long body announced, then 64 KiB every 0.1 s (more than any
//            limit a client keeps would take long to reach)
// It notes whether a client came and whether the client closed the connection.
class StallingServer
{
public:
    enum class Mode { silent, slow, endless };

    explicit StallingServer (Mode how) : mode (how), listener (loopbackSocket (true, port))
    {
        thread = std::thread ([this] { serve(); });
    }

    ~StallingServer()
    {
        stopping = true;
        thread.join();
        ::close (listener);
    }

    StallingServer (const StallingServer&) = delete;
    StallingServer& operator= (const StallingServer&) = delete;

    static const char* name (Mode how)
    {
        return how == Mode::silent ? "silent" : how == Mode::slow ? "slow" : "endless";
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string (port); }

    // Whether `flag` was set within `timeoutMs`.
    static bool waitFor (const std::atomic<bool>& flag, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! flag && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return flag;
    }

    int port = 0;
    std::atomic<bool> requested { false };     // a whole request arrived
    std::atomic<bool> clientLeft { false };    // and its client closed the connection
    std::atomic<int> connections { 0 };

private:
    void serve()
    {
        int client = -1;
        std::string request;
        auto lastWrite = std::chrono::steady_clock::now();
        while (! stopping)
        {
            if (client < 0)
            {
                pollfd waiting { listener, POLLIN, 0 };
                if (::poll (&waiting, 1, 20) > 0)
                {
                    client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0)
                        ++connections;
                }
                continue;
            }

            pollfd watched { client, POLLIN, 0 };
            if (::poll (&watched, 1, 20) > 0)
            {
                char buffer[4096];
                const auto got = ::recv (client, buffer, sizeof (buffer), MSG_DONTWAIT);
                if (got <= 0)
                {
                    clientGone (client);
                    continue;
                }
                request.append (buffer, (size_t) got);
                if (! requested && request.find ("\r\n\r\n") != std::string::npos)
                {
                    requested = true;
                    if (mode != Mode::silent)
                        sendAll (client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                         "Content-Length: 1000000000\r\n\r\n{\"items\":[");
                }
            }

            const auto now = std::chrono::steady_clock::now();
            if (requested && mode != Mode::silent && now - lastWrite >= std::chrono::milliseconds (100))
            {
                lastWrite = now;
                static const std::string blanks (65536, ' ');
                if (! sendAll (client, blanks.substr (0, mode == Mode::slow ? 20 : blanks.size())))
                    clientGone (client);
            }
        }
        if (client >= 0)
            ::close (client);
    }

    bool sendAll (int client, const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const auto sent = ::send (client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;   // the client reads no faster: the rest is dropped, no matter
            if (sent <= 0)
                return false;
            done += (size_t) sent;
        }
        return true;
    }

    void clientGone (int& client)
    {
        ::close (client);
        client = -1;
        if (requested)
            clientLeft = true;
    }

    const Mode mode;
    const int listener;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace tvp::test
