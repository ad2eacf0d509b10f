#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tvp::ui
{

// The program's logo, drawn in code: 64 x 64 ARGB, used for the window, the tray
// and the header.
juce::Image makeAppIcon();

} // namespace tvp::ui
