// SPDX-License-Identifier: MIT
// Asks a top-level window to close the way a window manager does when the user
// clicks its close button: a WM_DELETE_WINDOW client message.
//
// closewindow <window id>

#include "windowclose.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: closewindow <window id>\n");
        return EXIT_FAILURE;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "closewindow: cannot open the X display\n");
        xcb_disconnect(connection);
        return EXIT_FAILURE;
    }
    const bool sent = requestWindowClose(connection, window);
    if (!sent)
        std::fprintf(stderr, "closewindow: the X server refused the close request for window %s\n", argv[1]);
    xcb_disconnect(connection);
    return sent ? EXIT_SUCCESS : EXIT_FAILURE;
}
