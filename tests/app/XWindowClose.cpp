// Closes a window the way a window manager does when the user clicks its close box: a
// WM_DELETE_WINDOW client message. Without a window manager nobody interns the atoms that the
// message is made of, and the framework looks them up only if they already exist when the
// application connects, so "intern" has to run before the application starts.
//
//   tolvanet_app_xclose intern
//   tolvanet_app_xclose close WINDOW_ID

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    const bool intern = argc == 2 && std::strcmp (argv[1], "intern") == 0;
    const bool close = argc == 3 && std::strcmp (argv[1], "close") == 0;

    if (! intern && ! close)
    {
        std::fprintf (stderr, "usage: %s intern | close WINDOW_ID\n", argv[0]);
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (close)
    {
        const auto window = (Window) std::strtoul (argv[2], nullptr, 0);

        XEvent event;
        std::memset (&event, 0, sizeof (event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;

        if (XSendEvent (display, window, False, NoEventMask, &event) == 0)
        {
            std::fprintf (stderr, "cannot send the close message\n");
            XCloseDisplay (display);
            return 1;
        }
    }

    // XSync rather than XFlush: the atoms must exist on the server when this returns.
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
