// SPDX-License-Identifier: MIT
// The floor for bench_latency: a bare Xlib program that does for a hotkey
// what Huesnap does, and nothing else. It grabs Ctrl+7 to Ctrl+9 and
// Ctrl+Shift+7 to Ctrl+Shift+9 on the root window; Ctrl+N reads the pointer
// and the pixel under it and claims CLIPBOARD, Ctrl+Shift+N claims it again.
// Each claim is stamped with the time of the key press that asked for it.
// It maps a 1 x 1 window (the owner of its claims), writes "grabbed" on its
// error output once its grabs are in place, and ends at WM_DELETE_WINDOW.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace {

constexpr KeySym kFirstKey = XK_7;
constexpr KeySym kLastKey = XK_9;

// Grabs every key of the sampler with and without Shift, and waits until the
// server has them.
void grabKeys(Display *display, Window root)
{
    for (KeySym key = kFirstKey; key <= kLastKey; ++key) {
        for (const unsigned modifiers : {unsigned(ControlMask), unsigned(ControlMask | ShiftMask)})
            XGrabKey(display, XKeysymToKeycode(display, key), modifiers, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
}

} // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xlibsampler: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // How the bench finds the window of the process it started.
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XMapWindow(display, window);
    grabKeys(display, root);
    std::fprintf(stderr, "xlibsampler: grabbed\n");

    char text[16] = {};
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow)
            break;
        if (event.type == SelectionRequest) {
            // Nothing is handed out: the bench watches the owner only.
            XSelectionEvent refusal{};
            refusal.type = SelectionNotify;
            refusal.requestor = event.xselectionrequest.requestor;
            refusal.selection = event.xselectionrequest.selection;
            refusal.target = event.xselectionrequest.target;
            refusal.property = None;
            refusal.time = event.xselectionrequest.time;
            XSendEvent(display, refusal.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&refusal));
            XFlush(display);
            continue;
        }
        if (event.type != KeyPress)
            continue;
        if (!(event.xkey.state & ShiftMask)) {
            Window rootReturn = None;
            Window child = None;
            int x = 0;
            int y = 0;
            int windowX = 0;
            int windowY = 0;
            unsigned buttons = 0;
            XQueryPointer(display, root, &rootReturn, &child, &x, &y, &windowX, &windowY, &buttons);
            XImage *pixel = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
            if (pixel) {
                std::snprintf(text, sizeof text, "%06lx", XGetPixel(pixel, 0, 0) & 0xffffff);
                XDestroyImage(pixel);
            }
        }
        XSetSelectionOwner(display, clipboard, window, event.xkey.time);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
