#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvp
{

// A capture source as the sound server knows it.
struct CaptureSource
{
    std::string id;           // the server's name for it; what the default is set by
    std::string friendlyName; // what the user sees
    bool operator== (const CaptureSource&) const = default;
};

// The system's default microphone: read it, list the candidates, switch it.
// Every call opens its own connection and keeps nothing between calls. The
// virtual functions talk to the server; the others are built on them, so that
// tests can check them against a stand-in.
class DefaultSource
{
public:
    static constexpr std::string_view devicesUnreadable = "Audiogeräte konnten nicht gelesen werden.";
    static constexpr std::string_view settingsUnavailable = "Audioeinstellungen konnten nicht geöffnet werden.";
    static constexpr std::string_view setRefused = "Standardgerät konnte nicht gesetzt werden.";
    static constexpr std::string_view virtualMicNotFound =
        "Das virtuelle Mikrofon (CABLE Output) wurde nicht gefunden.";

    virtual ~DefaultSource() = default;

    // All capture sources, monitors of outputs included. Error text, empty on success.
    virtual std::string listCaptureDevices (std::vector<CaptureSource>& sources) = 0;
    // The current default; id and name stay empty when the server has none.
    virtual std::string readDefaultCaptureDevice (CaptureSource& current) = 0;
    // Makes the source with this id the default. Error text, empty on success.
    virtual std::string setDefaultCaptureDevice (const std::string& id) = 0;

    // Id and friendly name of the default; empty on any failure.
    std::string defaultCaptureDeviceId();
    std::string defaultCaptureDeviceName();

    // The first source in list order whose friendly name contains any of the
    // names (ASCII letters compared ignoring case) becomes the default.
    std::string setDefaultCaptureDeviceByName (const std::vector<std::string>& names);
};

// The names that identify the virtual microphone, in the order to look for them.
std::vector<std::string> virtualMicSearchNames();

// A virtual cable's capture side is the monitor of its "CABLE Input" output:
// such a monitor is shown as "CABLE Output" (the rest of the output's name
// kept); any other monitor keeps the server's own description.
std::string monitorFriendlyName (std::string_view outputDescription, std::string_view monitorDescription);

// Whether haystack contains needle, ASCII letters compared ignoring case.
bool containsIgnoringAsciiCase (std::string_view haystack, std::string_view needle);

} // namespace tvp
