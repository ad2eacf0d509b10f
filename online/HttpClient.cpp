#include "online/HttpClient.h"

#include "app/JsonFile.h"
#include "app/UserText.h"
#include "app/Version.h"
#include "online/ServerAddress.h"

namespace tvp::account
{

juce::String invalidAnswerMessage()
{
    return juce::String::fromUTF8 ("Ungültige Antwort des Servers.");
}

juce::String HttpResponse::errorMessage() const
{
    if (malformed)
        return invalidAnswerMessage();
    if (status != 0)
    {
        const auto message = json.isObject() ? json.getProperty ("message", {}).toString() : juce::String();
        if (message.isNotEmpty())
            return message;
        if (status < 500)
            return "Fehler " + juce::String (status);
        return juce::String::fromUTF8 ("Der Server ist gerade nicht erreichbar. Bitte später erneut versuchen.");
    }

    auto text = juce::String::fromUTF8 ("Keine Verbindung zum Server. Prüfe deine Internetverbindung.");
    if (error.isNotEmpty())
        text << " (" << error << ")";
    return text;
}

juce::String HttpResponse::errorCode() const
{
    if (status == 0)
        return "offline";
    if (malformed)
        return {};
    return json.isObject() ? json.getProperty ("code", {}).toString() : juce::String();
}

HttpResponse HttpResponse::asMalformed() const
{
    auto copy = *this;
    copy.malformed = true;
    return copy;
}

HttpResponse requireJsonObject (const HttpResponse& answer)
{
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

namespace
{
    // The body, bounded in size and in time. Empty text on success, else the reason.
    juce::String readBodyWithin (juce::InputStream& stream, int timeoutMs, juce::MemoryBlock& body)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 4.0 * juce::jmax (timeoutMs, 1000);
        juce::MemoryOutputStream out (body, false);
        char buffer[16384];
        for (;;)
        {
            const auto count = stream.read (buffer, (int) sizeof (buffer));
            if (count <= 0)
                break;
            if ((juce::int64) out.getDataSize() + count > maxResponseBytes)
                return juce::String::fromUTF8 ("Antwort des Servers zu groß");
            out.write (buffer, (size_t) count);
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return juce::String::fromUTF8 ("Antwort des Servers kam nicht vollständig an");
        }
        out.flush();

        // A connection that broke off or timed out mid-body is no answer.
        const auto* web = dynamic_cast<juce::WebInputStream*> (&stream);
        const auto total = stream.getTotalLength();
        if ((web != nullptr && web->isError()) || (total >= 0 && total != (juce::int64) body.getSize()))
            return juce::String::fromUTF8 ("Antwort des Servers kam nicht vollständig an");
        if (! isValidUtf8 (static_cast<const char*> (body.getData()), body.getSize()))
            return juce::String::fromUTF8 ("Antwort des Servers ist kein gültiger Text");
        return {};
    }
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

    // Taken as written: the framework's own parsing would move a query into the body.
    auto address = juce::URL::createWithoutParsing (url);
    const bool withBody = method != "GET" && method != "DELETE";
    if (withBody)
    {
        const auto text = body.isVoid() ? juce::String ("{}") : toJsonLine (body);
        address = address.withPOSTData (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    int statusCode = 0;
    auto options = juce::URL::InputStreamOptions (withBody ? juce::URL::ParameterHandling::inPostData
                                                           : juce::URL::ParameterHandling::inAddress)
                       .withExtraHeaders (requestHeaders (bearerToken, withBody))
                       .withConnectionTimeoutMs (timeoutMs)
                       .withStatusCode (&statusCode)
                       .withNumRedirectsToFollow (0)
                       .withHttpRequestCmd (method);

    const auto stream = address.createInputStream (options);
    if (stream == nullptr)
    {
        response.error = "Verbindung fehlgeschlagen";
        return response;
    }

    juce::MemoryBlock answer;
    if (const auto error = readBodyWithin (*stream, timeoutMs, answer); error.isNotEmpty())
    {
        response.error = error;
        return response;
    }

    response.status = statusCode;
    if (answer.getSize() > 0)
        response.json = parseJsonWithin (juce::String::fromUTF8 (static_cast<const char*> (answer.getData()),
                                                                 (int) answer.getSize()));
    return response;
}

} // namespace tvp::account
