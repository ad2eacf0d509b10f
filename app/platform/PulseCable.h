#pragma once

#include "app/platform/PulseAnswerTime.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tvp
{

// The virtual microphone cable on the desktop's sound server: an output described
// "CABLE Input" that the program plays into, and a source "CABLE Output" remapped
// from its monitor, which other programs record from.
namespace cable
{
    inline constexpr std::string_view sinkName = "tamsovox_cable_input";
    inline constexpr std::string_view sourceName = "tamsovox_cable_output";
    inline constexpr std::string_view dropInFileName = "tamsovox-cable.conf";

    inline constexpr std::string_view noServer =
        "Kein Soundserver erreichbar. Das virtuelle Kabel konnte nicht eingerichtet werden.";
    inline constexpr std::string_view refused = "Der Soundserver hat das virtuelle Kabel abgelehnt.";
    inline constexpr std::string_view dropInFailed =
        "Das virtuelle Kabel ist eingerichtet, konnte aber nicht dauerhaft gespeichert werden: ";

    // The arguments of the two modules that make the cable.
    std::string nullSinkArguments();
    std::string remapSourceArguments (std::string_view masterSink);

    // Whether a server's name (pa_server_info::server_name) is PipeWire's pulse server.
    bool isPipeWire (std::string_view serverName);

    // PipeWire's pulse server reads *.conf from this folder at start:
    // $XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf.d (or ~/.config/...); empty when
    // no home is known.
    std::filesystem::path pipeWireDropInFolder();

    // The drop-in that creates the cable again at every start of the pulse server.
    std::string pipeWireDropInText();

    // Writes the drop-in into `folder` (created when missing) through a temporary
    // file, so a half-written file is never read. German error text, empty on success.
    std::string writePipeWireDropIn (const std::filesystem::path& folder);
}

// Creates what is missing of the cable on the running server (an output or source
// with the cable's description counts as there); a second call changes nothing.
// On PipeWire the drop-in is written to `dropInFolder` as well, so the cable is
// back after a restart. server/timeout as for PulseDefaultSource: each request
// waits `timeout` at most, and once one ran out the rest are not sent. German error
// text, empty on success.
std::string createVirtualCable (const std::string& server = {},
                                std::chrono::milliseconds timeout = pulse::answerTime,
                                const std::filesystem::path& dropInFolder = cable::pipeWireDropInFolder());

} // namespace tvp
