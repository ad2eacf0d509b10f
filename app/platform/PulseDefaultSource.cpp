/*
 * Lists, reads and sets the default capture source of a pulse server through short-lived
 * pulse::Session objects. Each public call first checks serverSilent, then builds one Session,
 * sends its requests through Session::complete and hands the session to noteAnswer. When a wait
 * ran out, noteAnswer opens a quiet window, and until it passes every call fails at once. Listing
 * fills a SourceListing from two libpulse callbacks, puts proper sources before monitors and
 * passes each monitor's name to monitorFriendlyName together with its output's description.
 */
#include "app/platform/PulseDefaultSource.h"

#include "app/platform/PulseSession.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

namespace tvp
{

namespace
{

    using pulse::Session;

    // One source as the server reports it; monitorOf stays PA_INVALID_INDEX for a proper source
    // and holds the sink index for a monitor.
    struct SourceEntry
    {
        uint32_t index = 0;
        uint32_t monitorOf = PA_INVALID_INDEX;
        std::string name;
        std::string description;
    };

    // Filled by both callbacks during one listing; outputDescriptions maps sink index to
    // description so monitors can be named after their output.
    struct SourceListing
    {
        std::vector<SourceEntry> sources;
        std::map<uint32_t, std::string> outputDescriptions;
        bool failed = false;
    };

    // libpulse may hand null strings; they become empty strings here.
    std::string text (const char* s)
    {
        return s != nullptr ? std::string (s) : std::string();
    }

    // libpulse calls this once per source with eol 0, then once more with eol > 0 at the end or
    // eol < 0 on error; only eol 0 adds an entry.
    void onSource (pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* listing = static_cast<SourceListing*> (userdata);
        if (eol < 0)
            listing->failed = true;
        else if (eol == 0 && info != nullptr)
            listing->sources.push_back (
                { info->index, info->monitor_of_sink, text (info->name), text (info->description) });
    }

    void onSink (pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* listing = static_cast<SourceListing*> (userdata);
        if (eol < 0)
            listing->failed = true;
        else if (eol == 0 && info != nullptr)
            listing->outputDescriptions[info->index] = text (info->description);
    }

    void onServerInfo (pa_context*, const pa_server_info* info, void* userdata)
    {
        // first only turns true when the server info really arrived, and readDefaultCaptureDevice
        // fails while it is false.
        auto* result = static_cast<std::pair<bool, std::string>*> (userdata);
        if (info != nullptr)
            *result = { true, text (info->default_source_name) };
    }

    // Stores libpulse's success flag; zero means the server refused.
    void onSuccess (pa_context*, int success, void* userdata)
    {
        *static_cast<int*> (userdata) = success;
    }

    // Asks for sources, then sinks, on the same session; any failure or timeout returns false
    // before `out` is touched.
    bool listSources (Session& session, std::vector<CaptureSource>& out)
    {
        SourceListing listing;
        if (! session.complete (pa_context_get_source_info_list (session.ctx(), onSource, &listing))
            || ! session.complete (pa_context_get_sink_info_list (session.ctx(), onSink, &listing)) || listing.failed)
            return false;

        // Monitors after the proper sources: programs that hide monitors from
        // their microphone lists still see a remapped cable output chosen first.
        std::stable_sort (listing.sources.begin(), listing.sources.end(),
                          [] (const SourceEntry& a, const SourceEntry& b)
                          {
                              const bool aMonitor = a.monitorOf != PA_INVALID_INDEX,
                                         bMonitor = b.monitorOf != PA_INVALID_INDEX;
                              // True only when b alone is a monitor, so proper sources come first;
                              // within a group lower index first, e.g. source 5, monitor 1, source
                              // 2 sort as 2, 5, 1.
                              return aMonitor != bMonitor ? bMonitor : a.index < b.index;
                          });
        out.clear();
        for (const SourceEntry& s : listing.sources)
        {
            // The description is preferred; the bare name stands in when the description is empty.
            std::string name = s.description.empty() ? s.name : s.description;
            if (s.monitorOf != PA_INVALID_INDEX)
            {
                // A monitor whose sink was not listed keeps its own name.
                const auto output = listing.outputDescriptions.find (s.monitorOf);
                if (output != listing.outputDescriptions.end())
                    name = monitorFriendlyName (output->second, name);
            }
            out.push_back ({ s.name, std::move (name) });
        }
        return true;
    }

} // namespace

PulseDefaultSource::PulseDefaultSource (std::string server_, std::chrono::milliseconds timeout_)
    : server (std::move (server_)),
      timeout (timeout_)
{}

// quietUntil starts at the clock's epoch, so a fresh object is never silent.
bool PulseDefaultSource::serverSilent() const
{
    return pulse::Clock::now() < quietUntil;
}

// Only a wait that ran out starts the quiet time; a refused connection or a failed request does
// not. A timeout at t makes calls fail until t + 10 s.
void PulseDefaultSource::noteAnswer (const Session& session)
{
    if (session.ranOut())
        quietUntil = pulse::Clock::now() + quietTime;
}

std::string PulseDefaultSource::listCaptureDevices (std::vector<CaptureSource>& sources)
{
    // Cleared first so a caller sees an empty list on every failure.
    sources.clear();
    if (serverSilent())
        return std::string (devicesUnreadable);
    Session session (server, timeout);
    std::vector<CaptureSource> found;
    const bool listed = session.isConnected() && listSources (session, found);
    // Called before the result is checked, so a timeout during listing also starts the quiet time.
    noteAnswer (session);
    if (! listed)
        return std::string (devicesUnreadable);
    sources = std::move (found);
    return {};
}

std::string PulseDefaultSource::readDefaultCaptureDevice (CaptureSource& current)
{
    current = {};
    if (serverSilent())
        return std::string (devicesUnreadable);
    Session session (server, timeout);
    std::pair<bool, std::string> defaultName;
    std::vector<CaptureSource> sources;
    // Short-circuit order: the server info must arrive before the sources are listed.
    const bool read = session.isConnected()
                      && session.complete (pa_context_get_server_info (session.ctx(), onServerInfo, &defaultName))
                      && defaultName.first && listSources (session, sources);
    noteAnswer (session);
    if (! read)
        return std::string (devicesUnreadable);
    // The id is kept even when no listed source matches it; friendlyName then stays empty.
    current.id = defaultName.second;
    for (const CaptureSource& s : sources)
        if (s.id == current.id)
            current.friendlyName = s.friendlyName;
    return {};
}

std::string PulseDefaultSource::setDefaultCaptureDevice (const std::string& id)
{
    // An empty id is refused without contacting the server.
    if (id.empty())
        return std::string (setRefused);
    if (serverSilent())
        return std::string (settingsUnavailable);
    Session session (server, timeout);
    if (! session.isConnected())
    {
        // A connection wait that ran out also starts the quiet time.
        noteAnswer (session);
        return std::string (settingsUnavailable);
    }
    int success = 0;
    const bool set = session.complete (pa_context_set_default_source (session.ctx(), id.c_str(), onSuccess, &success));
    noteAnswer (session);
    // The request can finish while the server reports failure (success 0); both cases give
    // setRefused.
    if (! set || success == 0)
        return std::string (setRefused);
    return {};
}

} // namespace tvp
