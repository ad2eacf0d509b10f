// A real HTTP server on 127.0.0.1 (or another loopback address) at a free port, inside
// the test process: each test defines the answers next to its assertions and reads back
// every request the server saw.
#pragma once

#include <httplib.h>

#include <chrono>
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

} // namespace tvp::test
