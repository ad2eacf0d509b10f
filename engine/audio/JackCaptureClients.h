#pragma once

#include <juce_core/juce_core.h>

namespace tvp
{

// The JACK clients that capture sound from outside: those with physical output ports
// (a real JACK server's "system", every source under PipeWire's JACK). A sink's monitor
// or a program has outputs too, but none of them physical. Empty without a JACK server.
// Message thread; opens and closes a short-lived client of the running server.
juce::StringArray jackCaptureClients();

} // namespace tvp
