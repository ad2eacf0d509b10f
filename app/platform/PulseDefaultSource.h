#pragma once

#include "app/platform/DefaultSource.h"

#include <chrono>
#include <string>

namespace tvp
{

// The default source of a PulseAudio server (or PipeWire's pulse server)
// through libpulse. Ids are source names, friendly names their descriptions.
// Never starts a server; without one every call fails at once or, when a
// server does not answer, after the timeout.
class PulseDefaultSource final : public DefaultSource
{
public:
    // server: as PULSE_SERVER takes it; empty means libpulse's usual search.
    // timeout: the longest wait for the connection and for each request.
    explicit PulseDefaultSource (std::string server = {},
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds (3000));

    // Proper sources first, then monitors of outputs, each in the server's order.
    std::string listCaptureDevices (std::vector<CaptureSource>& sources) override;
    std::string readDefaultCaptureDevice (CaptureSource& current) override;
    std::string setDefaultCaptureDevice (const std::string& id) override;

private:
    std::string server;
    std::chrono::milliseconds timeout;
};

} // namespace tvp
