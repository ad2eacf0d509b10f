/*
 * Shows an OK box and returns at once; the empty callback keeps the call non-blocking.
 */
#include "ui/AsyncMessageBox.h"

namespace tvp::ui
{

void showAsyncMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk (icon, title, text), [] (int) {});
}

} // namespace tvp::ui
