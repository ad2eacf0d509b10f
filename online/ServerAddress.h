#pragma once

#include <juce_core/juce_core.h>

namespace tvp::account
{

// The parts of an absolute "scheme://authority/rest" address that decide where a request
// goes. `valid` is false for anything that is not such an address, holds user
// information ("user@host"), white space or control characters, or a port that is not
// a plain number.
struct ServerAddress
{
    bool valid = false;
    juce::String scheme;   // as written
    juce::String host;     // lower case; IPv6 in brackets
    juce::String port;     // digits, or empty
};

ServerAddress parseServerAddress (const juce::String& url);

// Whether a request with credentials may go to `url`: https to any host, http only to
// this machine (exactly localhost, 127.0.0.1 or [::1]). The scheme must be written in
// lower case.
bool isAllowedServerAddress (const juce::String& url);

// Whether both addresses are valid and name the same scheme and host.
bool sameSchemeAndHost (const juce::String& a, const juce::String& b);

} // namespace tvp::account
