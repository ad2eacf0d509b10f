#pragma once

#include "app/platform/DefaultSource.h"
#include "app/platform/PulseAnswerTime.h"

#include <chrono>
#include <string>

namespace tvp
{
namespace pulse
{
    class Session;
}

// The default source of a PulseAudio server (or PipeWire's pulse server)
// through libpulse. Ids are source names, friendly names their descriptions.
// Never starts a server; without one every call fails at once or, when a
// server does not answer, after the timeout. A server that let a call run out
// is not asked again for `quietTime`: calls then fail at once, so that a hung
// server holds a caller that asks every moment (a page's label) only now and then.
// Once the program ends (PulseConnection::stopAllWaits) no call waits at all.
class PulseDefaultSource final : public DefaultSource
{
public:
    // server: as PULSE_SERVER takes it; empty means libpulse's usual search.
    // timeout: the longest wait for the connection and for each request.
    explicit PulseDefaultSource (std::string server = {},
                                 std::chrono::milliseconds timeout = pulse::answerTime);

    static constexpr std::chrono::seconds quietTime { 10 };

    // Proper sources first, then monitors of outputs, each in the server's order.
    std::string listCaptureDevices (std::vector<CaptureSource>& sources) override;
    std::string readDefaultCaptureDevice (CaptureSource& current) override;
    std::string setDefaultCaptureDevice (const std::string& id) override;

private:
    bool serverSilent() const;
    void noteAnswer (const class pulse::Session& session);

    std::string server;
    std::chrono::milliseconds timeout;
    std::chrono::steady_clock::time_point quietUntil {};
};

} // namespace tvp
