#include "xdesktop.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint8_t kEventTypeMask = 0x7f; // drops the "sent by SendEvent" bit
constexpr std::uint32_t kXFixesMajorVersion = 5;
constexpr std::uint32_t kXFixesMinorVersion = 0;
constexpr std::uint8_t kFormat32 = 32;

struct Free {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

} // namespace

XDesktop::XDesktop()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    screen = screens.data;
    keySymbols = xcb_key_symbols_alloc(connection);

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xtest || !xtest->present || !xfixes || !xfixes->present)
        return;
    // XFixes sends no events to a client that has not announced its version.
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, kXFixesMajorVersion, kXFixesMinorVersion),
        nullptr));
    if (!version)
        return;
    selectionNotifyType = std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);

    eventWindow = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, eventWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboardAtom = atom("CLIPBOARD");
    pidAtom = atom("_NET_WM_PID");
    protocolsAtom = atom("WM_PROTOCOLS");
    deleteWindowAtom = atom("WM_DELETE_WINDOW");
    extensionsPresent = true;
}

XDesktop::~XDesktop()
{
    if (keySymbols)
        xcb_key_symbols_free(keySymbols);
    xcb_disconnect(connection);
}

bool XDesktop::isOpen() const
{
    return extensionsPresent && !xcb_connection_has_error(connection);
}

int XDesktop::width() const
{
    return screen ? screen->width_in_pixels : 0;
}

int XDesktop::height() const
{
    return screen ? screen->height_in_pixels : 0;
}

xcb_keycode_t XDesktop::keycode(xcb_keysym_t keysym) const
{
    Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(keySymbols, keysym));
    return keycodes ? keycodes.get()[0] : XCB_NO_SYMBOL;
}

void XDesktop::fakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y)
{
    xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? screen->root : xcb_window_t(XCB_WINDOW_NONE), x, y, 0);
}

void XDesktop::keyDown(xcb_keycode_t keycode)
{
    fakeInput(XCB_KEY_PRESS, keycode);
}

void XDesktop::keyUp(xcb_keycode_t keycode)
{
    fakeInput(XCB_KEY_RELEASE, keycode);
}

void XDesktop::movePointer(int x, int y)
{
    // Detail 0: absolute coordinates on the given root.
    fakeInput(XCB_MOTION_NOTIFY, 0, std::int16_t(x), std::int16_t(y));
}

void XDesktop::flush()
{
    xcb_flush(connection);
}

void XDesktop::sync()
{
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void XDesktop::watchClipboard()
{
    xcb_xfixes_select_selection_input(connection, eventWindow, clipboardAtom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    sync();
}

std::optional<BenchClock::time_point> XDesktop::waitForClipboardOwnerChange(BenchClock::time_point deadline)
{
    while (xcb_generic_event_t *event = nextEvent(deadline)) {
        const BenchClock::time_point at = BenchClock::now();
        const bool ownerChange = (event->response_type & kEventTypeMask) == selectionNotifyType
            && reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event)->selection == clipboardAtom;
        std::free(event);
        if (ownerChange)
            return at;
    }
    return std::nullopt;
}

void XDesktop::watchMaps()
{
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    sync();
}

std::optional<XDesktop::Mapped> XDesktop::waitForMap(std::int64_t pid, BenchClock::time_point deadline)
{
    while (xcb_generic_event_t *event = nextEvent(deadline)) {
        const BenchClock::time_point at = BenchClock::now();
        std::optional<xcb_window_t> mapped;
        if ((event->response_type & kEventTypeMask) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (!map->override_redirect)
                mapped = map->window;
        }
        std::free(event);
        if (mapped && windowPid(*mapped) == pid)
            return Mapped{*mapped, at};
    }
    return std::nullopt;
}

void XDesktop::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = kFormat32;
    message.window = window;
    message.type = protocolsAtom;
    message.data.data32[0] = deleteWindowAtom;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

void XDesktop::discardEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        std::free(event);
}

xcb_generic_event_t *XDesktop::nextEvent(BenchClock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return event;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - BenchClock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, int(left.count()));
    }
}

std::optional<std::int64_t> XDesktop::windowPid(xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != kFormat32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}

xcb_atom_t XDesktop::atom(const char *name) const
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
