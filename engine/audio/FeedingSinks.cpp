#include "engine/audio/FeedingSinks.h"

#include <algorithm>

namespace tvp
{

std::vector<std::string> sinksFeeding (const std::vector<ServerDevice>& devices,
                                       const std::vector<ServerStream>& streams, const std::string& sourceName)
{
    const auto count = devices.size();
    const auto byName = [&devices] (const std::string& name, bool source) -> std::size_t
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].name == name && devices[i].isInput == source)
                return i;
        return devices.size();
    };
    const auto byIndex = [&devices] (std::uint32_t index, bool source) -> std::size_t
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].index == index && devices[i].isInput == source)
                return i;
        return devices.size();
    };

    // Where sound flows, device to device: from[i] holds the devices that feed device i.
    std::vector<std::vector<std::size_t>> from (count);
    const auto flow = [&from, count] (std::size_t a, std::size_t b)
    {
        if (a < count && b < count && a != b)
            from[b].push_back (a);
    };
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& d = devices[i];
        if (d.master.empty())
            continue;
        if (d.isMonitor)
            flow (byName (d.master, false), i);                 // a sink into its monitor
        else if (d.isInput)
            flow (byName (d.master, true), i);                  // a source remapped from another
        else
            flow (i, byName (d.master, false));                 // a sink remapped onto another
    }
    // A module carries what it takes in (the sources its streams read, the sinks it
    // made) to what it puts out (the sinks its streams write, the sources it made).
    std::vector<std::uint32_t> modules;
    for (const auto& s : streams)
        if (s.module != ServerDevice::noIndex && std::find (modules.begin(), modules.end(), s.module) == modules.end())
            modules.push_back (s.module);
    for (const auto module : modules)
    {
        std::vector<std::size_t> ins, outs;
        for (const auto& s : streams)
            if (s.module == module)
                (s.readsSource ? ins : outs).push_back (byIndex (s.device, s.readsSource));
        for (std::size_t i = 0; i < count; ++i)
            if (devices[i].module == module)
                (devices[i].isInput ? outs : ins).push_back (i);
        for (const auto a : ins)
            for (const auto b : outs)
                flow (a, b);
    }

    // Everything upstream of the source.
    std::vector<bool> reached (count, false);
    std::vector<std::size_t> pending;
    if (const auto start = byName (sourceName, true); start < count)
    {
        reached[start] = true;
        pending.push_back (start);
    }
    while (! pending.empty())
    {
        const auto at = pending.back();
        pending.pop_back();
        for (const auto before : from[at])
            if (! reached[before])
            {
                reached[before] = true;
                pending.push_back (before);
            }
    }

    std::vector<std::string> sinks;
    for (std::size_t i = 0; i < count; ++i)
        if (reached[i] && ! devices[i].isInput)
            sinks.push_back (devices[i].name);
    return sinks;
}

} // namespace tvp
