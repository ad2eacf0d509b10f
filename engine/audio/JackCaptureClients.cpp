/*
 * Lists the distinct client names that own physical audio output ports on the running JACK server,
 * reaching the JACK API at run time through dlopen and dlsym. A short-lived client is opened
 * without starting a server, the ports are queried, each port name is cut to its client part, and
 * the list is freed before the client is closed. A missing library, a missing symbol, no server or
 * no ports each give an empty list.
 */
#include "engine/audio/JackCaptureClients.h"

#include <jack/jack.h>

#include <dlfcn.h>

namespace tvp
{

juce::StringArray jackCaptureClients()
{
    // Loaded as JUCE loads it (the JACK of the session, pw-jack's under PipeWire), never
    // linked, and kept loaded as JUCE keeps it.
    static void* const library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    // The handle is static, so a failed load is not retried in this process and every later call
    // returns empty here.
    if (library == nullptr)
        return {};

    using Open = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*) (jack_client_t*);
    using GetPorts = const char** (*) (jack_client_t*, const char*, const char*, unsigned long);
    using Free = void (*) (void*);
    const auto open = reinterpret_cast<Open> (dlsym (library, "jack_client_open"));
    const auto close = reinterpret_cast<Close> (dlsym (library, "jack_client_close"));
    const auto getPorts = reinterpret_cast<GetPorts> (dlsym (library, "jack_get_ports"));
    const auto release = reinterpret_cast<Free> (dlsym (library, "jack_free"));

    juce::StringArray names;
    if (open != nullptr && close != nullptr && getPorts != nullptr && release != nullptr)
    {
        jack_status_t status {};
        // JackNoStartServer keeps the probe from launching a server when none runs; a failed open
        // leaves the list empty.
        if (auto* client = open ("Tamsovox Pro probe", JackNoStartServer, &status))
        {
            if (const char** ports = getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput | JackPortIsPhysical))
            {
                for (auto** port = ports; *port != nullptr; ++port)
                {
                    const auto name = juce::String::fromUTF8 (*port);
                    // Port names read client:port, so "system:capture_1" adds "system"; a name
                    // without a colon is kept whole, and each client appears once, in first-seen
                    // order.
                    names.addIfNotAlreadyThere (name.upToFirstOccurrenceOf (":", false, false));
                }
                release (ports);
            }
            close (client);
        }
    }
    return names;
}

} // namespace tvp
