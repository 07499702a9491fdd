// SPDX-License-Identifier: MIT
#include "xdesktop.h"

#include "windowclose.h"
#include "xcbatom.h"
#include "x11/xcbpointer.h"

#include <poll.h>

namespace {

constexpr std::uint8_t kEventTypeMask = 0x7f; // drops the "sent by SendEvent" bit
constexpr std::uint8_t kFormat32 = 32;

} // namespace

// A failed connection or an absent screen ends the constructor early with screen still null;
// isOpen() is then false and both sizes are 0.
XDesktop::XDesktop()
{
    int screenNumber = 0;
    // xcb_connect() returns an object even on failure, and that one must be disconnected too, so
    // the destructor does it unconditionally.
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator only steps forward, and rem counts the screens left, so it reaches 0 when the
    // number is too high.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    screen = screens.data;
    pidAtom = internAtom(connection, "_NET_WM_PID");
}

XDesktop::~XDesktop()
{
    xcb_disconnect(connection);
}

bool XDesktop::isOpen() const
{
    return screen && !xcb_connection_has_error(connection) && fakeInput.isOpen() && clipboardWatch.isWatching();
}

int XDesktop::width() const
{
    return screen ? screen->width_in_pixels : 0;
}

int XDesktop::height() const
{
    return screen ? screen->height_in_pixels : 0;
}

// Needs an open desktop, as screen is used without a check.
void XDesktop::watchMaps()
{
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip whose answer itself does not matter: once it is here, the server has handled
    // the new event mask, so no window mapped after the return is missed.
    desktop::XcbPointer<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::optional<XDesktop::Mapped> XDesktop::waitForMap(std::int64_t pid, BenchClock::time_point deadline)
{
    while (xcb_generic_event_t *next = nextEvent(deadline)) {
        const desktop::XcbPointer<xcb_generic_event_t> event(next);
        // Taken before windowPid() asks the server, so that this round trip does not count towards
        // the time.
        const BenchClock::time_point at = BenchClock::now();
        std::optional<xcb_window_t> mapped;
        if ((event->response_type & kEventTypeMask) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event.get());
            // Windows that bypass the window manager, such as menus and tooltips, are passed over.
            if (!map->override_redirect)
                mapped = map->window;
        }
        // A window without a readable pid gives nullopt, which equals no pid, so the loop goes on
        // to the next event.
        if (mapped && windowPid(*mapped) == pid)
            return Mapped{*mapped, at};
    }
    return std::nullopt;
}

void XDesktop::requestClose(xcb_window_t window)
{
    requestWindowClose(connection, window);
}

void XDesktop::discardEvents()
{
    while (desktop::XcbPointer<xcb_generic_event_t>(xcb_poll_for_event(connection))) {
    }
}

// Hands the event over to the caller, who must free it; null means the deadline has passed or the
// connection is broken.
xcb_generic_event_t *XDesktop::nextEvent(BenchClock::time_point deadline)
{
    for (;;) {
        // Looked at before every poll(): xcb may have queued events while it read a reply, and the
        // descriptor would not show those.
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return event;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of ending the wait early with 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - BenchClock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        // The result is not needed: after data, a timeout or a signal, the loop checks the queue
        // and the time again.
        poll(&descriptor, 1, int(left.count()));
    }
}

std::optional<std::int64_t> XDesktop::windowPid(xcb_window_t window)
{
    const desktop::XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A window already gone gives no reply, and one without the property gives format 0; both end
    // here before the value is read.
    if (!reply || reply->format != kFormat32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}
