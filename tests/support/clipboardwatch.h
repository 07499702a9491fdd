// SPDX-License-Identifier: MIT
#pragma once

// Sees every change of the CLIPBOARD selection's owner through XFixes, also a
// program taking the clipboard again that it already owns: a copy can then be
// waited for without first putting something else on the clipboard (which
// would race with the program learning of that other owner).

#include "xcbatom.h"
#include "x11/xcbpointer.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>

class ClipboardWatch
{
public:
    using Clock = std::chrono::steady_clock;

    ClipboardWatch()
        : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return;
        // XFixes sends no events to a client that has not announced its version.
        desktop::XcbPointer<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, kXFixesMajorVersion, kXFixesMinorVersion), nullptr));
        notifyType = std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);

        const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
        if (clipboard == XCB_ATOM_NONE)
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const desktop::XcbPointer<xcb_generic_error_t> error(xcb_request_check(
            connection, xcb_xfixes_select_selection_input_checked(
                            connection, window, clipboard, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER)));
        watching = !error;
    }
    ~ClipboardWatch() { xcb_disconnect(connection); }
    ClipboardWatch(const ClipboardWatch &) = delete;
    ClipboardWatch &operator=(const ClipboardWatch &) = delete;

    bool isWatching() const { return watching && !xcb_connection_has_error(connection); }

    // How often the clipboard was taken since the watch began.
    int changes()
    {
        while (readChange()) {
        }
        return count;
    }

    // Blocks until the clipboard was taken more than `seen` times in all, or
    // until the deadline; the moment that change was read off the connection.
    std::optional<Clock::time_point> waitForChange(int seen, Clock::time_point deadline)
    {
        for (;;) {
            while (readChange()) {
                if (count > seen)
                    return Clock::now();
            }
            if (count > seen)
                return Clock::now();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection))
                return std::nullopt;
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, int(left.count()));
        }
    }

private:
    static constexpr std::uint32_t kXFixesMajorVersion = 5;
    static constexpr std::uint32_t kXFixesMinorVersion = 0;
    static constexpr std::uint8_t kEventTypeMask = 0x7f; // drops the "sent by SendEvent" bit

    // Reads one waiting event, counting it if it is an owner change; false
    // when none was waiting.
    bool readChange()
    {
        const desktop::XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(connection));
        if (!event)
            return false;
        if ((event->response_type & kEventTypeMask) == notifyType)
            ++count;
        return true;
    }

    xcb_connection_t *connection;
    std::uint8_t notifyType = 0;
    bool watching = false;
    int count = 0;
};
