/*
 * Splits an absolute URL into scheme, host and port by plain string search. parseServerAddress
 * returns an invalid address at the first part it refuses. The credential rule and the same-origin
 * test only compare the fields it fills.
 */
#include "online/ServerAddress.h"

namespace tvp::account
{

ServerAddress parseServerAddress (const juce::String& url)
{
    ServerAddress address;
    // Rejects both a missing "://" and an empty scheme such as "://host".
    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return address;

    // Checks the whole URL, path included, for bytes up to the space, DEL and backslash.
    for (const auto c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\')
            return address;   // never guess how a transport reads these

    const auto rest = url.substring (schemeEnd + 3);
    auto authorityEnd = rest.length();
    for (const char* stop : { "/", "?", "#" })
        if (const auto i = rest.indexOf (stop); i >= 0 && i < authorityEnd)
            authorityEnd = i;
    const auto authority = rest.substring (0, authorityEnd);

    if (authority.isEmpty() || authority.containsChar ('@'))
        return address;

    juce::String host = authority, port;
    // A bracketed IPv6 host keeps its brackets, and after ']' only ":port" may follow.
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return address;
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return address;
            port = after.substring (1);
        }
    }
    else if (const auto colon = authority.indexOfChar (':'); colon >= 0)
    {
        // The first colon splits host from port, so "a:b:c" leaves port "b:c", which the digit
        // test then refuses.
        host = authority.substring (0, colon);
        port = authority.substring (colon + 1);
    }

    // "host:" passes with an empty port, and the port's digits are limited to five.
    if (host.isEmpty() || (port.isNotEmpty() && ! port.containsOnly ("0123456789")) || port.length() > 5)
        return address;

    address.valid = true;
    address.scheme = url.substring (0, schemeEnd);
    // Only the host is lowered; the scheme stays as written.
    address.host = host.toLowerCase();
    address.port = port;
    return address;
}

bool isAllowedServerAddress (const juce::String& url)
{
    const auto address = parseServerAddress (url);
    if (! address.valid)
        return false;
    if (address.scheme == "https")
        return true;
    // The host is already lower case here, so "LOCALHOST" matches too.
    return address.scheme == "http"
        && (address.host == "localhost" || address.host == "127.0.0.1" || address.host == "[::1]");
}

bool sameSchemeAndHost (const juce::String& a, const juce::String& b)
{
    const auto x = parseServerAddress (a);
    const auto y = parseServerAddress (b);
    return x.valid && y.valid && x.scheme == y.scheme && x.host == y.host;
}

} // namespace tvp::account
