/*
 * Builds the name-based default-microphone helpers on the three virtual server calls, and provides
 * the ASCII-only, case-blind substring match that they and the cable code use. A monitor of a
 * cable input output is renamed so that it reads as the cable's output side.
 */
#include "app/platform/DefaultSource.h"

#include "app/platform/ProcessList.h"

namespace tvp
{

std::string DefaultSource::defaultCaptureDeviceId()
{
    CaptureSource current;
    // The error text is dropped, so a failed read and a server without a default both give an
    // empty id.
    return readDefaultCaptureDevice (current).empty() ? current.id : std::string();
}

std::string DefaultSource::defaultCaptureDeviceName()
{
    CaptureSource current;
    return readDefaultCaptureDevice (current).empty() ? current.friendlyName : std::string();
}

std::string DefaultSource::setDefaultCaptureDeviceByName (const std::vector<std::string>& names)
{
    std::vector<CaptureSource> sources;
    if (std::string error = listCaptureDevices (sources); ! error.empty())
        return error;
    // Sources outside, names inside: the first source that carries any name wins.
    for (const CaptureSource& source : sources)
        for (const std::string& name : names)
            if (! name.empty() && containsIgnoringAsciiCase (source.friendlyName, name))
                return setDefaultCaptureDevice (source.id);
    // Also reached when names is empty or holds only empty strings, since an empty name is never
    // matched.
    return std::string (virtualMicNotFound);
}

std::vector<std::string> virtualMicSearchNames()
{
    return { "CABLE Output", "VB-Audio Virtual Cable", "Tamsovox Pro Microphone" };
}

bool containsIgnoringAsciiCase (std::string_view haystack, std::string_view needle)
{
    return toLowerAscii (std::string (haystack)).find (toLowerAscii (std::string (needle))) != std::string::npos;
}

std::string monitorFriendlyName (std::string_view outputDescription, std::string_view monitorDescription)
{
    constexpr std::string_view input = "cable input";
    const auto at = toLowerAscii (std::string (outputDescription)).find (input);
    if (at == std::string::npos)
        return std::string (monitorDescription);
    std::string name (outputDescription);
    // Only the first match is replaced and the rest is kept as it is: "X cable input 2" finds
    // "cable input" at 2 and becomes "X CABLE Output 2".
    name.replace (at, input.size(), "CABLE Output");
    return name;
}

} // namespace tvp
