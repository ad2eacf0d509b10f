#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace tvp
{

// Takes the messages of later starts off a listening local socket on a thread of its
// own, so that no client, however silent, slow or talkative, ever holds up the window.
// Every connection gets `patience` to send its message and close; one that overstays
// is dropped unheard. A message is complete when its sender closes the connection or
// when it reaches `maxMessageBytes`, where it is cut. Connections of other users are
// refused.
class InstanceListener
{
public:
    struct Limits
    {
        std::size_t maxMessageBytes = 64 * 1024;
        std::size_t maxConnections = 16; // a newcomer beyond that pushes out the oldest
        std::chrono::milliseconds patience { 2000 };
    };
    // Called on the listener's thread with each complete message.
    using MessageHandler = std::function<void (std::string)>;

    // Starts listening on `listenFd` (non-blocking; not owned, must outlive this).
    InstanceListener (int listenFd, Limits limits, MessageHandler onMessage);
    // Stops at once, whatever the clients do, and closes their connections.
    ~InstanceListener();

    InstanceListener (const InstanceListener&) = delete;
    InstanceListener& operator= (const InstanceListener&) = delete;

    // False when the thread could not be started.
    bool isRunning() const { return thread.joinable(); }

private:
    void run();

    const int listenFd;
    const Limits limits;
    const MessageHandler onMessage;
    int wakeFd = -1;
    std::thread thread;
};

} // namespace tvp
