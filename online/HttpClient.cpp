/*
 * Sends JSON requests to the web service and turns their answers into HttpResponse values and
 * German texts. httpRequest rejects a disallowed address, builds the headers from requestHeaders
 * and runs HttpTransfer::run with a sink that caps the body at maxResponseBytes. Any outcome short
 * of a complete, valid UTF-8 body returns status 0 with the reason in `error`; otherwise the body
 * is parsed as JSON. errorMessage and errorCode then read a response, checking malformed answers,
 * server answers and missing answers in a fixed order, and requireJsonObject with asMalformed lets
 * callers reject a 2xx that holds no object.
 */
#include "online/HttpClient.h"

#include "app/JsonFile.h"
#include "app/UserText.h"
#include "app/Version.h"
#include "online/HttpTransfer.h"
#include "online/ServerAddress.h"

namespace tvp::account
{

juce::String invalidAnswerMessage()
{
    return juce::String::fromUTF8 ("Ungültige Antwort des Servers.");
}

juce::String HttpResponse::errorMessage() const
{
    // Checked before the status, so a 2xx marked malformed shows the invalid-answer text and never
    // a server message.
    if (malformed)
        return invalidAnswerMessage();
    if (status != 0)
    {
        // The server's own "message" wins; without one, 404 gives "Fehler 404" and 503 the
        // server-unavailable text.
        const auto message = json.isObject() ? json.getProperty ("message", {}).toString() : juce::String();
        if (message.isNotEmpty())
            return message;
        if (status < 500)
            return "Fehler " + juce::String (status);
        return juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen.");
    }

    // Status 0 means no answer arrived; the transport reason is appended, e.g. "(Verbindung
    // fehlgeschlagen)".
    auto text = juce::String::fromUTF8 ("Keine Verbindung zum Server. Prüfe deine Internetverbindung.");
    if (error.isNotEmpty())
        text << " (" << error << ")";
    return text;
}

juce::String HttpResponse::errorCode() const
{
    // Checked before malformed, so a response without an answer reports "offline" even when it is
    // marked malformed.
    if (status == 0)
        return "offline";
    if (malformed)
        return {};
    return json.isObject() ? json.getProperty ("code", {}).toString() : juce::String();
}

HttpResponse HttpResponse::asMalformed() const
{
    // The original stays unmarked; the copy's ok() is false.
    auto copy = *this;
    copy.malformed = true;
    return copy;
}

HttpResponse requireJsonObject (const HttpResponse& answer)
{
    // Only a 2xx is checked, so a failed answer passes unchanged and keeps the server's message
    // and code; a 2xx whose body is an array or void becomes malformed.
    return answer.ok() && answer.json.getDynamicObject() == nullptr ? answer.asMalformed() : answer;
}

juce::String requestHeaders (const juce::String& bearerToken, bool withBody)
{
    juce::String headers;
    headers << "Accept: application/json\r\n"
            << "User-Agent: TamsovoxPro/" << programVersion() << "\r\n";
    if (bearerToken.isNotEmpty())
        headers << "Authorization: Bearer " << bearerToken << "\r\n";
    if (withBody)
        headers << "Content-Type: application/json\r\n";
    return headers;
}

HttpResponse httpRequest (const juce::String& method, const juce::String& url, const juce::var& body,
                          const juce::String& bearerToken, int timeoutMs)
{
    HttpResponse response;
    if (! isAllowedServerAddress (url))
    {
        response.error = "unsichere Serveradresse";
        return response;
    }

    HttpTransfer::Request request;
    request.method = method;
    request.url = url;   // as written: a query stays in the address
    // The whole exchange gets four times the timeout, never less than four seconds: 500 ms gives
    // 4000 ms, 10000 ms gives 40000 ms.
    request.connectTimeoutMs = timeoutMs;
    // A server that trickles bytes cannot hold the caller forever.
    request.maxMs = 4.0 * juce::jmax (timeoutMs, 1000);

    juce::MemoryBlock sent;
    // The same flag decides both whether a body is sent and whether the Content-Type header is
    // added.
    const bool withBody = method != "GET" && method != "DELETE";
    if (withBody)
    {
        const auto text = body.isVoid() ? juce::String ("{}") : toJsonLine (body);
        sent.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        request.body = &sent;
    }
    request.headers = requestHeaders (bearerToken, withBody);

    juce::MemoryBlock answer;
    bool tooBig = false;
    // The sink refuses a chunk once the total would pass 8 MiB (8388608 bytes); `tooBig` is what
    // tells this stop apart from other stopped transfers.
    const auto result = HttpTransfer::run (request, [&] (const char* data, size_t size, int, juce::int64)
    {
        if ((juce::int64) answer.getSize() + (juce::int64) size > maxResponseBytes)
        {
            tooBig = true;
            return false;
        }
        answer.append (data, size);
        return true;
    });

    // Each outcome but complete returns with status 0, so errorMessage shows the no-connection
    // text with this reason.
    switch (result.outcome)
    {
        case HttpTransfer::Outcome::complete:   break;
        case HttpTransfer::Outcome::cancelled:  response.error = "abgebrochen"; return response;
        case HttpTransfer::Outcome::noAnswer:   response.error = "Verbindung fehlgeschlagen"; return response;
        case HttpTransfer::Outcome::stopped:
            response.error = tooBig ? juce::String::fromUTF8 ("Antwort des Servers zu groß")
                                    : juce::String::fromUTF8 ("Antwort des Servers kam nicht vollständig an");
            return response;
        case HttpTransfer::Outcome::brokenOff:
        case HttpTransfer::Outcome::tooSlow:
            response.error = juce::String::fromUTF8 ("Antwort des Servers kam nicht vollständig an");
            return response;
    }
    // A body that is not UTF-8 also counts as no answer, leaving status 0.
    if (! isValidUtf8 (static_cast<const char*> (answer.getData()), answer.getSize()))
    {
        response.error = juce::String::fromUTF8 ("Antwort des Servers ist kein gültiger Text");
        return response;
    }

    // The status is set only after the body passed every check; a 4xx or 5xx body is still parsed
    // so its "message" and "code" can be read.
    response.status = result.status;
    if (answer.getSize() > 0)
        response.json = parseJsonWithin (juce::String::fromUTF8 (static_cast<const char*> (answer.getData()),
                                                                 (int) answer.getSize()));
    return response;
}

} // namespace tvp::account
