#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp
{

// Keeps the window's resize limits in its X size hints (WM_NORMAL_HINTS), so that a
// window manager keeps to them when the user drags the frame. The framework replaces
// the hints with place and size alone each time it moves or resizes the window; so this
// watches the hints on an X connection of its own and adds the limits back whenever they
// arrive without them. Does nothing where the window has no X window.
class SizeLimitsKeeper
{
public:
    // `window` must be on the desktop and outlive this.
    explicit SizeLimitsKeeper (juce::ResizableWindow& window);
    ~SizeLimitsKeeper();

private:
    void onEvents();
    void addLimitsIfMissing();

    juce::ResizableWindow& window;
    void* display = nullptr;            // the own connection (::Display*)
    unsigned long handle = 0;           // the window's X id
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SizeLimitsKeeper)
};

} // namespace tvp
