// JUCE's X11 declarations come only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "desktop/SizeLimitsKeeper.h"

namespace tvp
{

namespace
{
    ::Display* asDisplay (void* d) { return static_cast<::Display*> (d); }
}

// Without a native peer or a running X window system it returns at once, leaving display null and
// fd at -1, so the destructor then does nothing.
SizeLimitsKeeper::SizeLimitsKeeper (juce::ResizableWindow& w)
    : window (w)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;
    handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    auto* x = juce::X11Symbols::getInstance();
    // A second connection of its own, so that the property notices it asks for arrive here and
    // reach only onEvents.
    display = x->xOpenDisplay (nullptr);
    if (display == nullptr || handle == 0)
        return;
    // The server then reports each change to the window's properties, including every rewrite of
    // WM_NORMAL_HINTS.
    x->xSelectInput (asDisplay (display), (::Window) handle, PropertyChangeMask);
    // Hints written before the watch began get their limits now, since no notice will come for
    // them.
    addLimitsIfMissing();
    fd = x->xConnectionNumber (asDisplay (display));
    // The event loop calls onEvents whenever this connection's socket has data to read.
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { onEvents(); });
}

SizeLimitsKeeper::~SizeLimitsKeeper()
{
    // Unregistered before the display closes, so no callback runs on a closed connection.
    if (fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
    if (display != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay (asDisplay (display));
}

void SizeLimitsKeeper::onEvents()
{
    auto* x = juce::X11Symbols::getInstance();
    bool hintsChanged = false;
    // Drains every queued event, so a burst of hint changes leads to a single rewrite.
    while (x->xPending (asDisplay (display)) > 0)
    {
        XEvent event;
        x->xNextEvent (asDisplay (display), &event);
        // Only a new value of WM_NORMAL_HINTS counts; a deleted one does not.
        hintsChanged = hintsChanged
                    || (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS
                        && event.xproperty.state == PropertyNewValue);
    }
    if (hintsChanged)
        addLimitsIfMissing();
}

void SizeLimitsKeeper::addLimitsIfMissing()
{
    auto* limits = window.getConstrainer();
    auto* peer = window.getPeer();
    if (limits == nullptr || peer == nullptr || ! window.isResizable())
        return;

    // WM_SIZE_HINTS: flags, x, y, width, height, min and max width and height, ...
    long fields[5] {};
    {
        // Reads up to 18 longs, the length of WM_SIZE_HINTS, and keeps the first five; if the read
        // fails, all five stay zero.
        juce::XWindowSystemUtilities::GetXProperty property (asDisplay (display), (::Window) handle, XA_WM_NORMAL_HINTS,
                                                             0, 18, false, XA_WM_SIZE_HINTS);
        if (property.success && property.actualFormat == 32 && property.numItems >= 5)
            std::copy_n (reinterpret_cast<const long*> (property.data), 5, fields);
    }
    // Hints that already carry a minimum size are left alone. This also ends the round trip: the
    // rewrite below brings a notice of its own, which then finds PMinSize set.
    if ((fields[0] & PMinSize) != 0)
        return;

    const auto scale = peer->getPlatformScaleFactor();
    // Turns logical limits into physical pixels, at least 1: at scale 1.5 a minimum width of 1020
    // becomes 1530.
    const auto physical = [scale] (int logical) { return std::max (1, juce::roundToInt (scale * logical)); };
    auto* x = juce::X11Symbols::getInstance();
    auto* hints = x->xAllocSizeHints();
    if (hints == nullptr)
        return;
    // What the framework said of place and size stays; the limits hold for the content,
    // which the pages are laid out in (a frame comes on top).
    hints->flags = fields[0] | PMinSize | PMaxSize;
    hints->x = (int) fields[1];
    hints->y = (int) fields[2];
    hints->width = (int) fields[3];
    hints->height = (int) fields[4];
    hints->min_width = physical (limits->getMinimumWidth());
    hints->min_height = physical (limits->getMinimumHeight());
    hints->max_width = physical (limits->getMaximumWidth());
    hints->max_height = physical (limits->getMaximumHeight());
    x->xSetWMNormalHints (asDisplay (display), (::Window) handle, hints);
    // The hints came from xAllocSizeHints, so they go back through X's own free.
    x->xFree (hints);
    x->xFlush (asDisplay (display));
}

} // namespace tvp
