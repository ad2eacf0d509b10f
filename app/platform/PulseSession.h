#pragma once

#include "app/platform/PulseAnswerTime.h"
#include "engine/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tvp::pulse
{

using Clock = std::chrono::steady_clock;

// One connection on a private, non-threaded main loop that is only ever run up
// to a deadline, so a missing or silent server cannot block the caller. A server
// that lets one wait run out is not waited for again: the connection is dropped,
// and later requests fail at once. PulseConnection::stopAllWaits (the program is
// ending) ends every wait, also one under way.
class Session
{
public:
    Session (const std::string& server, std::chrono::milliseconds timeout_ = answerTime)
        : timeout (timeout_)
    {
        loop = pa_mainloop_new();
        if (loop == nullptr)
            return;
        context = pa_context_new (pa_mainloop_get_api (loop), "Tamsovox Pro");
        if (context == nullptr)
            return;
        if (pa_context_connect (context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
            < 0)
            return;
        runUntil (
            [this]
            {
                const pa_context_state_t s = pa_context_get_state (context);
                return s == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (s);
            });
        connected = pa_context_get_state (context) == PA_CONTEXT_READY;
    }

    ~Session()
    {
        if (context != nullptr)
        {
            pa_context_disconnect (context);
            pa_context_unref (context);
        }
        if (loop != nullptr)
            pa_mainloop_free (loop);
    }

    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    bool isConnected() const { return connected; }
    // A wait ran to its deadline: the server took the connection and did not answer.
    bool ranOut() const { return timedOut; }
    pa_context* ctx() const { return context; }

    // Waits for a request to finish; false when it failed to start, the
    // connection broke or the deadline passed (then it is cancelled, so its
    // callback never sees the caller's data again).
    bool complete (pa_operation* op)
    {
        if (op == nullptr)
            return false;
        runUntil (
            [&] {
                return pa_operation_get_state (op) != PA_OPERATION_RUNNING
                    || pa_context_get_state (context) != PA_CONTEXT_READY;
            });
        const bool done = pa_operation_get_state (op) == PA_OPERATION_DONE;
        if (! done)
            pa_operation_cancel (op);
        pa_operation_unref (op);
        return done;
    }

private:
    template <typename Pred>
    void runUntil (Pred finished)
    {
        constexpr auto stopCheckUs = static_cast<std::chrono::microseconds::rep> (PulseConnection::stopCheckSeconds * 1.0e6);
        const auto deadline = Clock::now() + timeout;
        while (! finished())
        {
            if (PulseConnection::waitsStopped())
                return;
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds> (deadline - Clock::now()).count();
            if (left <= 0)
            {
                timedOut = true;
                // whatever it answers later finds nobody: the next request fails at once
                pa_context_disconnect (context);
                return;
            }
            // wakes now and then to see whether the program is ending
            const int waitUs = static_cast<int> (std::min (left, stopCheckUs));
            if (pa_mainloop_prepare (loop, waitUs) < 0 || pa_mainloop_poll (loop) < 0
                || pa_mainloop_dispatch (loop) < 0)
                return;
        }
    }

    std::chrono::milliseconds timeout;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool connected = false;
    bool timedOut = false;
};

} // namespace tvp::pulse
