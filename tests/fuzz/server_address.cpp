// The address rule for requests that carry credentials (isAllowedServerAddress): an
// address it allows is checked against libcurl's own reading, which decides where the
// request goes. http must reach only this machine; anything else goes over https.
#include "FuzzSupport.h"

#include "online/ServerAddress.h"

#include <curl/curl.h>

using namespace tvp;

namespace
{
    // Scheme and host as libcurl reads the address; empty when it does not.
    std::pair<std::string, std::string> curlReading (const std::string& url)
    {
        std::pair<std::string, std::string> result;
        CURLU* handle = curl_url();
        if (curl_url_set (handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK)
        {
            char* scheme = nullptr;
            char* host = nullptr;
            if (curl_url_get (handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
                && curl_url_get (handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
                result = { scheme, juce::String (host).toLowerCase().toStdString() };
            curl_free (scheme);
            curl_free (host);
        }
        curl_url_cleanup (handle);
        return result;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String url;
    if (! fuzz::textOf (data, size, url))
        return 0;
    const auto address = account::parseServerAddress (url);
    TVP_FUZZ_CHECK (account::sameSchemeAndHost (url, url) == address.valid, url);
    if (! account::isAllowedServerAddress (url))
        return 0;

    TVP_FUZZ_CHECK (address.valid && (address.scheme == "https" || address.scheme == "http"), url);
    if (address.scheme == "http")
        TVP_FUZZ_CHECK (address.host == "localhost" || address.host == "127.0.0.1" || address.host == "[::1]", url);

    // The text handed to libcurl is the address as it stands.
    const auto [scheme, host] = curlReading (url.toStdString());
    if (scheme.empty())
        return 0;   // libcurl refuses it: nothing is sent
    TVP_FUZZ_CHECK (scheme == address.scheme.toStdString(), url + " -> " + juce::String (scheme));
    if (scheme == "http")
        TVP_FUZZ_CHECK (host == address.host.toStdString(), url + " -> " + juce::String (host));
    return 0;
}
