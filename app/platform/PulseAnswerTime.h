#pragma once

#include "engine/audio/PulseConnection.h"

#include <chrono>

namespace tvp::pulse
{

// The longest wait on the server: the same as the device type's.
inline constexpr std::chrono::milliseconds answerTime { (long long) (PulseConnection::answerSeconds * 1000.0) };

} // namespace tvp::pulse
