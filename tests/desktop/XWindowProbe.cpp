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

} // namespace tvp::test
