#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tvp::account
{

// One HTTP exchange that its owner can end at once: it watches the RequestCancel
// handles in scope on the calling thread, and cancelling any of them wakes it, closes
// the connection and returns, in whatever phase it is (name lookup, connecting,
// waiting for the answer, reading the body). Worker threads only; redirects are never
// followed.
class HttpTransfer
{
public:
    struct Request
    {
        juce::String method;                        // the verb, sent as it is
        juce::String url;
        juce::String headers;                       // lines ending in CR LF
        const juce::MemoryBlock* body = nullptr;    // sent as the request body when given
        int connectTimeoutMs = 15000;               // also: below 100 bytes a second this long ends it
        double maxMs = 0;                           // the whole exchange at most; 0 for no limit
    };

    enum class Outcome
    {
        complete,    // the whole answer arrived
        cancelled,   // a handle in scope was cancelled (before or during the exchange)
        noAnswer,    // no status line came: address, connection, TLS or time-out
        brokenOff,   // the answer began and then broke off or stalled
        stopped,     // the sink asked to stop
        tooSlow      // maxMs passed
    };

    struct Result
    {
        Outcome outcome = Outcome::noAnswer;
        int status = 0;                  // HTTP status, 0 when none arrived
        juce::int64 totalLength = -1;    // from the answer's headers, -1 when unknown
    };

    // Gets each piece of the body as it arrives, with the status and the announced total
    // length; false stops the exchange.
    using Sink = std::function<bool (const char* data, size_t size, int status, juce::int64 totalLength)>;

    static Result run (const Request& request, const Sink& sink);
};

} // namespace tvp::account
