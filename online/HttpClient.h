#pragma once

#include <juce_core/juce_core.h>

namespace tvp::account
{

// The text shown for an answer that arrived but does not say what the call needs.
juce::String invalidAnswerMessage();

// One answer of the web service.
struct HttpResponse
{
    int status = 0;          // 0 when no answer came (refused address, no connection)
    juce::var json;          // the body as JSON; void when empty, not JSON, or no answer
    juce::String error;      // transport error; empty when the server answered
    // Set by the caller that reads the body: a 2xx answer without what the call needs
    // (tokens, a record) is a failure, never a success with nothing in it.
    bool malformed = false;

    bool ok() const { return ! malformed && status >= 200 && status <= 299; }

    // The German text to show for a failed request.
    juce::String errorMessage() const;
    // The service's machine code ("offline" without an answer, none for a malformed one).
    juce::String errorCode() const;

    // This answer, marked as one that does not read.
    HttpResponse asMalformed() const;
};

// `answer`, marked malformed when it is a 2xx whose body is no JSON object.
HttpResponse requireJsonObject (const HttpResponse& answer);

// The request headers in the order they are sent, each line ending in CR LF.
juce::String requestHeaders (const juce::String& bearerToken, bool withBody);

// The most an answer's body may hold: the largest is the cloud's item list.
inline constexpr juce::int64 maxResponseBytes = juce::int64 (8) << 20;

// Sends one JSON request and waits for the answer; worker threads only. The URL must
// pass isAllowedServerAddress, else nothing is sent. "GET" and "DELETE" send no body;
// every other method sends the body as one line of JSON ("{}" for void). Redirects are
// returned as they are, never followed. The body is read up to maxResponseBytes, and
// the whole exchange takes at most four times `timeoutMs` (a server that trickles bytes
// cannot hold the caller forever); past either limit, or when it is not UTF-8, the
// answer counts as none (status 0, with the reason in `error`). Cancelling a
// RequestCancel in scope on the calling thread ends it at once, connection closed
// (status 0, error "abgebrochen").
HttpResponse httpRequest (const juce::String& method, const juce::String& url, const juce::var& body,
                          const juce::String& bearerToken, int timeoutMs);

} // namespace tvp::account
