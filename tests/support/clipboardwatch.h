#pragma once

// Sees every change of the CLIPBOARD selection's owner through XFixes, also a
// program taking the clipboard again that it already owns: a copy can then be
// waited for without first putting something else on the clipboard (which
// would race with the program learning of that other owner).

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

class ClipboardWatch
{
public:
    ClipboardWatch()
        : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return;
        // XFixes sends no events to a client that has not announced its version.
        std::free(xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, kXFixesMajorVersion, kXFixesMinorVersion), nullptr));
        notifyType = std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);

        static const char kClipboard[] = "CLIPBOARD";
        xcb_intern_atom_reply_t *clipboard = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, sizeof kClipboard - 1, kClipboard), nullptr);
        if (!clipboard)
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_xfixes_select_selection_input_checked(
                            connection, window, clipboard->atom, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER));
        std::free(clipboard);
        watching = !error;
        std::free(error);
    }
    ~ClipboardWatch() { xcb_disconnect(connection); }
    ClipboardWatch(const ClipboardWatch &) = delete;
    ClipboardWatch &operator=(const ClipboardWatch &) = delete;

    bool isWatching() const { return watching && !xcb_connection_has_error(connection); }

    // How often the clipboard was taken since the watch began.
    int changes()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & kEventTypeMask) == notifyType)
                ++count;
            std::free(event);
        }
        return count;
    }

private:
    static constexpr std::uint32_t kXFixesMajorVersion = 5;
    static constexpr std::uint32_t kXFixesMinorVersion = 0;
    static constexpr std::uint8_t kEventTypeMask = 0x7f;

    xcb_connection_t *connection;
    std::uint8_t notifyType = 0;
    bool watching = false;
    int count = 0;
};
