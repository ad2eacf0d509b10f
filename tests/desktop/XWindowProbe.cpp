#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XWindowProbe.h"

namespace tvp::test
{

namespace
{
    // The probe asks on a connection of its own. Every question waits for the server's
    // answer, and Xlib reads whatever events have come meanwhile into the connection's
    // queue; on the framework's connection such an event would then wait unseen until
    // the next one arrived on its socket (a resize by the window manager went unnoticed
    // for as long as nothing else happened).
    ::Display* display()
    {
        static ::Display* const own = juce::X11Symbols::getInstance()->xOpenDisplay (nullptr);
        return own;
    }
    ::Display* framework() { return juce::XWindowSystem::getInstance()->getDisplay(); }
    ::Window windowOf (juce::Component& c) { return (::Window) (juce::pointer_sized_uint) c.getWindowHandle(); }

    // What the framework has asked of the server is done before the probe asks. The
    // round trip this takes reads the framework's events into its queue, so where any
    // wait there, one more event on its socket wakes its loop to handle them all.
    bool reachable (::Window window)
    {
        auto* x = juce::X11Symbols::getInstance();
        if (display() == nullptr || framework() == nullptr || window == 0)
            return false;
        bool queued = false;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSync (framework(), False);
            queued = x->xEventsQueued (framework(), QueuedAlready) > 0;
        }
        if (queued)
        {
            XClientMessageEvent wake {};
            wake.type = ClientMessage;
            wake.window = window;
            wake.message_type = x->xInternAtom (display(), "_TVP_PROBE_WAKE", False);
            wake.format = 32;
            // no event mask: the event goes to the window's creator, the framework
            x->xSendEvent (display(), window, False, NoEventMask, reinterpret_cast<XEvent*> (&wake));
            x->xFlush (display());
        }
        return true;
    }
}

bool isMapped (juce::Component& component)
{
    if (! reachable (windowOf (component)))
        return false;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display(), windowOf (component), &attributes) != 0
        && attributes.map_state != IsUnmapped;
}

bool hasWindowIcon (juce::Component& component)
{
    if (! reachable (windowOf (component)))
        return false;
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display(), "_NET_WM_ICON");
    if (atom == None)
        return false;
    juce::XWindowSystemUtilities::GetXProperty property (display(), windowOf (component), atom, 0, 4, false, AnyPropertyType);
    return property.success && property.numItems >= 2;
}

juce::Rectangle<int> minimumSizeHint (juce::Component& component)
{
    if (! reachable (windowOf (component)))
        return {};
    // WM_SIZE_HINTS: flags, x, y, width, height, min_width, min_height, ...
    juce::XWindowSystemUtilities::GetXProperty property (display(), windowOf (component), XA_WM_NORMAL_HINTS, 0, 18,
                                                         false, XA_WM_SIZE_HINTS);
    if (! property.success || property.actualFormat != 32 || property.numItems < 7)
        return {};

    const auto* fields = reinterpret_cast<const long*> (property.data);

    if ((fields[0] & PMinSize) == 0)
        return {};
    return { 0, 0, (int) fields[5], (int) fields[6] };
}

void dragFrameTo (juce::Component& component, int width, int height)
{
    if (! reachable (windowOf (component)))
        return;
    auto* x = juce::X11Symbols::getInstance();
    const auto root = x->xRootWindow (display(), x->xDefaultScreen (display()));
    XClientMessageEvent message {};
    message.type = ClientMessage;
    message.display = display();
    message.window = windowOf (component);
    message.message_type = x->xInternAtom (display(), "_TVP_STANDIN_RESIZE", False);
    message.format = 32;
    message.data.l[0] = (long) windowOf (component);
    message.data.l[1] = width;
    message.data.l[2] = height;
    x->xSendEvent (display(), root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   reinterpret_cast<XEvent*> (&message));
    x->xFlush (display());
}

juce::Rectangle<int> serverSize (juce::Component& component)
{
    if (display() == nullptr || windowOf (component) == 0)
        return {};
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (juce::X11Symbols::getInstance()->xGetGeometry (display(), windowOf (component), &root, &x, &y, &width, &height,
                                                       &border, &depth) == 0)
        return {};
    return { 0, 0, (int) width, (int) height };
}

bool drawsThroughSharedMemory (juce::Component& component)
{
    auto* xws = juce::XWindowSystem::getInstance();
    const auto window = windowOf (component);
    if (window == 0)
        return false;
    // where it does not, the framework keeps no count of outstanding drawings
    xws->addPendingPaintForWindow (window);
    const bool counted = xws->getNumPaintsPendingForWindow (window) > 0;
    if (counted)
        xws->removePendingPaintForWindow (window);
    return counted;
}

void checkForFinishedDrawing (juce::Component& component)
{
    auto* xws = juce::XWindowSystem::getInstance();
    const auto window = windowOf (component);
    if (window == 0)
        return;
    xws->addPendingPaintForWindow (window);   // a drawing the server has not confirmed yet
    xws->processPendingPaintsForWindow (window);
    if (xws->getNumPaintsPendingForWindow (window) > 0)
        xws->removePendingPaintForWindow (window);
}

} // namespace tvp::test
