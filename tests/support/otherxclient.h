#pragma once

// Another X client in the test process: grabs key combinations the way any
// other program on the desktop would, to see who holds what; closes windows
// as a window manager would and looks at who owns the clipboard.

#include "desktopservices.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
        xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(keySymbols, digitVirtualKey);
        if (!keycodes)
            return false;
        const xcb_keycode_t keycode = keycodes[0];
        std::free(keycodes);
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, false, root, xModifiers, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    // Gives back every grab of this client, and returns once the server has.
    void ungrabAll()
    {
        std::free(xcb_request_check(connection, xcb_ungrab_key_checked(connection, XCB_GRAB_ANY, root,
                                                                       XCB_MOD_MASK_ANY)));
    }

    // Asks a top-level window to close as a window manager's close button
    // does: WM_DELETE_WINDOW. (xdotool's windowclose destroys the window
    // behind its program's back instead.)
    bool requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = kFormat32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char *>(&event)));
        std::free(error);
        return !error;
    }

    // The window that owns the CLIPBOARD selection, XCB_WINDOW_NONE for none.
    xcb_window_t clipboardOwner()
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom("CLIPBOARD")), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return owner;
    }

private:
    static constexpr std::uint8_t kFormat32 = 32;

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    xcb_connection_t *connection;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t *keySymbols = nullptr;
};
