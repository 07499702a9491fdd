// SPDX-License-Identifier: MIT
#pragma once

#include <wayland-client.h>

#include <poll.h>

namespace desktop {

// Reads and handles what the compositor sent on a connection served from an
// event loop, without waiting for more: the loop may have woken for something
// else. False once the connection is broken.
inline bool readPendingEvents(wl_display *display)
{
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
    }
    pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&connection, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0)
            return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

} // namespace desktop
