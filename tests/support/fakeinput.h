// SPDX-License-Identifier: MIT
#pragma once

// Keyboard and pointer input made through XTEST by a client of the test's
// own, as fast as the server takes it: for floods that xdotool, one process
// per command, cannot produce, and for benchmarks that time a single key.

#include "x11/xcbpointer.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdint>

class FakeInput
{
public:
    FakeInput()
        : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
        if (!xtest || !xtest->present)
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        keySymbols = xcb_key_symbols_alloc(connection);
        controlKey = keycode(kKeysymControlL);
        shiftKey = keycode(kKeysymShiftL);
        for (int digit = 0; digit < kDigits; ++digit)
            digitKeys[digit] = keycode(kKeysym0 + digit);
    }
    ~FakeInput()
    {
        if (keySymbols)
            xcb_key_symbols_free(keySymbols);
        xcb_disconnect(connection);
    }
    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;

    bool isOpen() const { return keySymbols && !xcb_connection_has_error(connection); }

    // The keys of the program's hotkeys.
    xcb_keycode_t control() const { return controlKey; }
    xcb_keycode_t shift() const { return shiftKey; }
    xcb_keycode_t digit(int digit) const { return digitKeys[digit]; }

    // One key going down or up; queued until flush(), sync() or until xcb's
    // buffer fills.
    void keyDown(xcb_keycode_t key) { fake(XCB_KEY_PRESS, key); }
    void keyUp(xcb_keycode_t key) { fake(XCB_KEY_RELEASE, key); }

    // Ctrl (and Shift) with a digit key, pressed and released; queued.
    void pressDigitWith(int digit, bool withShift)
    {
        keyDown(controlKey);
        if (withShift)
            keyDown(shiftKey);
        keyDown(digitKeys[digit]);
        keyUp(digitKeys[digit]);
        if (withShift)
            keyUp(shiftKey);
        keyUp(controlKey);
    }

    // Absolute root coordinates; the server keeps the pointer on the screen.
    void movePointer(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, root, x, y); }

    // Sends what is queued without waiting.
    void flush() { xcb_flush(connection); }

    // Returns once the server has handled everything sent so far.
    void sync()
    {
        desktop::XcbPointer<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

private:
    static constexpr xcb_keysym_t kKeysymControlL = 0xffe3;
    static constexpr xcb_keysym_t kKeysymShiftL = 0xffe1;
    static constexpr xcb_keysym_t kKeysym0 = 0x30;
    static constexpr int kDigits = 10;

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        const desktop::XcbPointer<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(keySymbols, keysym));
        return keycodes ? keycodes.get()[0] : xcb_keycode_t(XCB_NO_SYMBOL);
    }

    // Detail 0 with a window: absolute coordinates on that root.
    void fake(std::uint8_t type, xcb_keycode_t detail, xcb_window_t window = XCB_WINDOW_NONE, int x = 0, int y = 0)
    {
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, window, std::int16_t(x), std::int16_t(y), 0);
    }

    xcb_connection_t *connection;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t *keySymbols = nullptr;
    xcb_keycode_t controlKey = XCB_NO_SYMBOL;
    xcb_keycode_t shiftKey = XCB_NO_SYMBOL;
    xcb_keycode_t digitKeys[kDigits] = {};
};
