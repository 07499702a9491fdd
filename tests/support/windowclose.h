// SPDX-License-Identifier: MIT
#pragma once

// Asks a top-level window to close the way a window manager does when the
// user clicks its close button: a WM_DELETE_WINDOW client message. The
// virtual X server has no window manager, and xdotool's windowclose destroys
// the window behind its program's back instead.

#include "xcbatom.h"
#include "x11/xcbpointer.h"

#include <xcb/xcb.h>

#include <cstdint>

// False when the server refused the message, for instance for a window that
// does not exist.
inline bool requestWindowClose(xcb_connection_t *connection, xcb_window_t window)
{
    constexpr std::uint8_t kFormat32 = 32;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = kFormat32;
    event.window = window;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const desktop::XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char *>(&event))));
    return !error;
}
