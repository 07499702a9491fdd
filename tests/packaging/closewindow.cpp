// Asks a top-level window to close the way a window manager does when the user
// clicks its close button: a WM_DELETE_WINDOW client message. The virtual X
// server has no window manager, and xdotool's windowclose destroys the window
// behind the program's back instead.
//
// closewindow <window id>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name, std::size_t length)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, static_cast<uint16_t>(length), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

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

    static const char kProtocols[] = "WM_PROTOCOLS";
    static const char kDeleteWindow[] = "WM_DELETE_WINDOW";
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, kProtocols, sizeof kProtocols - 1);
    event.data.data32[0] = internAtom(connection, kDeleteWindow, sizeof kDeleteWindow - 1);
    event.data.data32[1] = XCB_CURRENT_TIME;

    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char *>(&event)));
    const bool sent = !error;
    if (error)
        std::fprintf(stderr, "closewindow: X error %d for window %s\n", error->error_code, argv[1]);
    std::free(error);
    xcb_disconnect(connection);
    return sent ? EXIT_SUCCESS : EXIT_FAILURE;
}
