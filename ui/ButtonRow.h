#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tvp::ui
{

// Lays text buttons out from the left of `row`, `gap` apart, each at most `maxWidth`
// wide. When the row is too narrow for that, each first gets what its text needs and
// the rest is shared evenly, so a long label is not squeezed while a short one has room.
void layoutButtonRow (juce::Rectangle<int> row, const std::vector<juce::TextButton*>& buttons, int maxWidth, int gap);

} // namespace tvp::ui
