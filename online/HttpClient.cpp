#include "online/HttpClient.h"

#include "app/JsonFile.h"
#include "app/Version.h"
#include "online/ServerAddress.h"

namespace tvp::account
{

juce::String HttpResponse::errorMessage() const
{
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
    return json.isObject() ? json.getProperty ("code", {}).toString() : juce::String();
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

    response.status = statusCode;
    const auto text = stream->readEntireStreamAsString();
    if (text.isNotEmpty())
        response.json = parseJsonWithin (text);
    return response;
}

} // namespace tvp::account
