#pragma once

#include "engine/audio/PulseConnection.h"

#include <string>
#include <vector>

namespace tvp
{

// The sinks whose sound reaches the source `sourceName`: a sink whose monitor it is,
// a sink whose monitor is remapped into it, and so on through every module of the
// server (a loopback carries what it reads from one device into another; a remap or
// a virtual device carries its own sound to its master). Playing into one of these
// plays into that microphone. In the server's order, each once.
std::vector<std::string> sinksFeeding (const std::vector<ServerDevice>& devices,
                                       const std::vector<ServerStream>& streams, const std::string& sourceName);

} // namespace tvp
