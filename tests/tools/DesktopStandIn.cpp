// desktop_standin [--wm] [--tray]: the parts of a desktop that the program talks to,
// for tests on a private X server that has none.
//   --wm    a minimal window manager: maps windows on request, iconifies on
//           WM_CHANGE_STATE, maps and raises on _NET_ACTIVE_WINDOW, and resizes a
//           window as a user dragging its frame does on "_TVP_STANDIN_RESIZE" (sent to
//           the root, data: window, width, height); sizes, asked for or dragged, are
//           kept within the window's WM_NORMAL_HINTS
//   --tray  a notification area: owns "_NET_SYSTEM_TRAY_S<screen>" and notes dock
//           requests (icons are not embedded)
// Prints "ready", then one line per event ("mapped 0x..", "iconified 0x..",
// "activated 0x..", "resized 0x.. WxH", "dock 0x..") and runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{

int lastError = 0;

int noteErrors (Display*, XErrorEvent* error)   // windows come and go: nothing is fatal
{
    lastError = error->error_code;
    return 0;
}

// A stand-in that a test has just ended may still hold the root's events or the tray
// selection until the server has noticed: try again for a while.
template <typename Attempt>
bool retry (Attempt attempt)
{
    for (int i = 0; i < 100; ++i)
    {
        if (attempt())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

void say (const char* what, Window window)
{
    std::printf ("%s 0x%lx\n", what, (unsigned long) window);
    std::fflush (stdout);
}

// ICCCM's WM_STATE and, as EWMH window managers add, "_NET_WM_STATE_HIDDEN" while
// iconified (which is what JUCE asks when it wants to know about minimising).
void setWmState (Display* display, Window window, long state)
{
    const Atom wmState = XInternAtom (display, "WM_STATE", False);
    long data[2] { state, (long) None };
    XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace, (unsigned char*) data, 2);

    const Atom netState = XInternAtom (display, "_NET_WM_STATE", False);
    long hidden = (long) XInternAtom (display, "_NET_WM_STATE_HIDDEN", False);
    XChangeProperty (display, window, netState, XA_ATOM, 32, PropModeReplace, (unsigned char*) &hidden,
                     state == IconicState ? 1 : 0);
}

// As window managers do: no smaller than the window's minimum, no larger than its maximum.
void keepWithinSizeHints (Display* display, Window window, int& width, int& height)
{
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
        return;
    if ((hints.flags & PMinSize) != 0)
    {
        width = std::max (width, hints.min_width);
        height = std::max (height, hints.min_height);
    }
    if ((hints.flags & PMaxSize) != 0)
    {
        width = std::min (width, std::max (1, hints.max_width));
        height = std::min (height, std::max (1, hints.max_height));
    }
}

} // namespace

int main (int argc, char** argv)
{
    bool wm = false, tray = false;
    for (int i = 1; i < argc; ++i)
    {
        wm = wm || std::strcmp (argv[i], "--wm") == 0;
        tray = tray || std::strcmp (argv[i], "--tray") == 0;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "desktop_standin: no display\n");
        return 1;
    }
    XSetErrorHandler (noteErrors);
    const int screen = DefaultScreen (display);
    const Window root = RootWindow (display, screen);

    const Atom changeState = XInternAtom (display, "WM_CHANGE_STATE", False);
    const Atom activeWindow = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
    const Atom trayOpcode = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom userResize = XInternAtom (display, "_TVP_STANDIN_RESIZE", False);

    if (wm && ! retry ([&]
        {
            lastError = 0;
            XSelectInput (display, root, SubstructureRedirectMask | SubstructureNotifyMask);
            XSync (display, False);
            return lastError == 0;
        }))
    {
        std::fprintf (stderr, "desktop_standin: another window manager runs\n");
        return 1;
    }

    if (tray)
    {
        const Window manager = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string (screen);
        const Atom selection = XInternAtom (display, name.c_str(), False);
        if (! retry ([&]
            {
                if (XGetSelectionOwner (display, selection) != None)
                    return false;
                XSetSelectionOwner (display, selection, manager, CurrentTime);
                return XGetSelectionOwner (display, selection) == manager;
            }))
        {
            std::fprintf (stderr, "desktop_standin: another tray runs\n");
            return 1;
        }
    }

    XSync (display, False);
    std::printf ("ready\n");
    std::fflush (stdout);

    for (;;)
    {
        XEvent event;
        XNextEvent (display, &event);
        switch (event.type)
        {
            case MapRequest:
                XMapWindow (display, event.xmaprequest.window);
                setWmState (display, event.xmaprequest.window, NormalState);
                say ("mapped", event.xmaprequest.window);
                break;

            case ConfigureRequest:
            {
                const auto& r = event.xconfigurerequest;
                XWindowChanges changes {};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                keepWithinSizeHints (display, r.window, changes.width, changes.height);
                changes.border_width = r.border_width;
                changes.sibling = r.above;
                changes.stack_mode = r.detail;
                XConfigureWindow (display, r.window, (unsigned int) r.value_mask, &changes);
                break;
            }

            case ClientMessage:
            {
                const auto& m = event.xclient;
                if (m.message_type == changeState && m.data.l[0] == IconicState)
                {
                    XUnmapWindow (display, m.window);
                    setWmState (display, m.window, IconicState);
                    say ("iconified", m.window);
                }
                else if (m.message_type == activeWindow)
                {
                    XMapRaised (display, m.window);
                    setWmState (display, m.window, NormalState);
                    say ("activated", m.window);
                }
                else if (m.message_type == userResize)
                {
                    const auto window = (Window) m.data.l[0];
                    int width = (int) m.data.l[1], height = (int) m.data.l[2];
                    keepWithinSizeHints (display, window, width, height);
                    XResizeWindow (display, window, (unsigned int) width, (unsigned int) height);
                    std::printf ("resized 0x%lx %dx%d\n", (unsigned long) window, width, height);
                    std::fflush (stdout);
                }
                else if (m.message_type == trayOpcode && m.data.l[1] == 0)
                {
                    say ("dock", (Window) m.data.l[2]);
                }
                break;
            }

            default:
                break;
        }
        XFlush (display);
    }
}
