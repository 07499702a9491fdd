// SPDX-License-Identifier: MIT
#pragma once

// Another X client in the test process: grabs key combinations the way any
// other program on the desktop would, to see who holds what; closes windows
// as a window manager would and looks at who owns the clipboard.

#include "desktopservices.h"
#include "windowclose.h"
#include "xcbatom.h"
#include "x11/xcbpointer.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>

// The lock modifiers with which a combination must keep working. NumLock sits
// on Mod2 in the virtual X server's keymap (tests check it with xmodmap).
constexpr std::uint16_t kNumLockModifier = XCB_MOD_MASK_2;
constexpr std::uint16_t kCapsLockModifier = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kLockVariants[] = {0, kNumLockModifier, kCapsLockModifier,
                                           kNumLockModifier | kCapsLockModifier};

class OtherXClient
{
public:
    OtherXClient()
        : connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection)) {
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            keySymbols = xcb_key_symbols_alloc(connection);
        }
    }
    ~OtherXClient()
    {
        if (keySymbols)
            xcb_key_symbols_free(keySymbols);
        xcb_disconnect(connection);
    }
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;

    // Grabs a digit key (virtual-key code 0x30 to 0x39) with the modifier bits
    // of the desktop services and exactly these lock modifiers; false when
    // somebody else holds that combination.
    bool grab(std::uint32_t modifiers, std::uint32_t digitVirtualKey, std::uint16_t locks)
    {
        if (!keySymbols)
            return false;
        std::uint16_t xModifiers = locks;
        if (modifiers & desktop::kModControl)
            xModifiers |= XCB_MOD_MASK_CONTROL;
        if (modifiers & desktop::kModShift)
            xModifiers |= XCB_MOD_MASK_SHIFT;
        // Digit keysyms share their values with the virtual-key codes.
        const desktop::XcbPointer<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(keySymbols, digitVirtualKey));
        if (!keycodes)
            return false;
        const desktop::XcbPointer<xcb_generic_error_t> error(xcb_request_check(
            connection, xcb_grab_key_checked(connection, false, root, xModifiers, keycodes.get()[0],
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }

    // Gives back every grab of this client, and returns once the server has.
    void ungrabAll()
    {
        desktop::XcbPointer<xcb_generic_error_t>(
            xcb_request_check(connection, xcb_ungrab_key_checked(connection, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY)));
    }

    // Asks a top-level window to close as a window manager's close button does.
    bool requestClose(xcb_window_t window) { return requestWindowClose(connection, window); }

    // The window that owns the CLIPBOARD selection, XCB_WINDOW_NONE for none.
    xcb_window_t clipboardOwner()
    {
        const desktop::XcbPointer<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, internAtom(connection, "CLIPBOARD")), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Takes the CLIPBOARD selection as a program copying something would, with
    // the server's time of now (learnt from a property change, as the ICCCM
    // says), and serves nobody; true once the server names it the owner.
    bool claimClipboard()
    {
        if (window == XCB_WINDOW_NONE) {
            window = xcb_generate_id(connection);
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        }
        const xcb_atom_t stamp = internAtom(connection, "_OTHER_CLIENT_TIMESTAMP");
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(connection);
        xcb_timestamp_t now = XCB_CURRENT_TIME;
        while (now == XCB_CURRENT_TIME) {
            const desktop::XcbPointer<xcb_generic_event_t> event(xcb_wait_for_event(connection));
            if (!event)
                return false;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                now = reinterpret_cast<xcb_property_notify_event_t *>(event.get())->time;
        }
        xcb_set_selection_owner(connection, window, internAtom(connection, "CLIPBOARD"), now);
        return ownsClipboard();
    }

    // Whether the claim of claimClipboard() still holds.
    bool ownsClipboard() { return window != XCB_WINDOW_NONE && clipboardOwner() == window; }

private:
    xcb_connection_t *connection;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t *keySymbols = nullptr;
};
