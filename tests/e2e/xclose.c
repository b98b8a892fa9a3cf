/* Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW
 * message of the WM_PROTOCOLS kind. The window tests run without a window manager, so nothing
 * else can send it.
 *
 * With --intern it only makes the window-manager atoms exist on the server. A desktop's window
 * manager has made them long before any program starts; a bare X server has not, and JUCE looks
 * them up only if they exist, when it starts: without them it never hears the close request.
 * Run it once after starting the server (with -noreset, so the atoms stay).
 *
 * Usage: xclose <window id> | xclose --intern */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const wmAtoms[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_DEMANDS_ATTENTION", "_NET_WM_NAME", "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW",
    "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
};

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: xclose <window id> | xclose --intern\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "xclose: cannot open the display\n");
        return 1;
    }
    if (strcmp(argv[1], "--intern") == 0)
    {
        for (size_t i = 0; i < sizeof wmAtoms / sizeof wmAtoms[0]; ++i)
            XInternAtom(display, wmAtoms[i], False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    int ok = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return ok ? 0 : 1;
}
