#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui
{

// A message box with the framework's default button that returns at once. (With modal
// loops allowed, as in this build, JUCE runs AlertWindow::showMessageBoxAsync without a
// callback as a blocking loop; a callback keeps it asynchronous.)
void showAsyncMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

} // namespace tvp::ui
