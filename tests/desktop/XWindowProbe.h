// What the X server knows of a component's window (JUCE does not say).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::test
{

// The window is mapped (shown, or asked to be shown through a window manager).
bool isMapped (juce::Component& component);

// The window carries an icon for the desktop ("_NET_WM_ICON").
bool hasWindowIcon (juce::Component& component);

// The minimum size in the window's WM_NORMAL_HINTS; empty where there is none.
juce::Rectangle<int> minimumSizeHint (juce::Component& component);

// Asks the stand-in window manager to resize the window as a user dragging its frame.
void dragFrameTo (juce::Component& component, int width, int height);

// The window's size as the server has it, asked without touching the framework's
// connection (whose events then stay where they are).
juce::Rectangle<int> serverSize (juce::Component& component);

// The framework draws through shared memory and so checks, as its refresh timer fires,
// whether the server has finished a drawing.
bool drawsThroughSharedMemory (juce::Component& component);

// Runs that check once, as the refresh timer does while a drawing is outstanding.
void checkForFinishedDrawing (juce::Component& component);

} // namespace tvp::test
