#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XWindowProbe.h"

namespace tvp::test
{

namespace
{
    ::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }
    ::Window windowOf (juce::Component& c) { return (::Window) (juce::pointer_sized_uint) c.getWindowHandle(); }
}

bool isMapped (juce::Component& component)
{
    if (display() == nullptr || windowOf (component) == 0)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display(), windowOf (component), &attributes) != 0
        && attributes.map_state != IsUnmapped;
}

bool hasWindowIcon (juce::Component& component)
{
    if (display() == nullptr || windowOf (component) == 0)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display(), "_NET_WM_ICON");
    if (atom == None)
        return false;
    juce::XWindowSystemUtilities::GetXProperty property (display(), windowOf (component), atom, 0, 4, false, AnyPropertyType);
    return property.success && property.numItems >= 2;
}

juce::Rectangle<int> minimumSizeHint (juce::Component& component)
{
    if (display() == nullptr || windowOf (component) == 0)
        return {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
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
    if (display() == nullptr || windowOf (component) == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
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

} // namespace tvp::test
