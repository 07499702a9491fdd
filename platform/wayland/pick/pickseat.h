// SPDX-License-Identifier: MIT
// The seat as the pick uses it: the pointer over the overlays, the keys
// pressed while they have the focus, and the pointer's image there.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace desktop {

class PickSeat
{
public:
    // Told of the input, from inside the compositor's events.
    class Listener
    {
    public:
        // x and y in the surface's (layout) pixels.
        virtual void pointerEntered(wl_surface *surface, double x, double y) = 0;
        virtual void pointerLeft() = 0;
        virtual void pointerMoved(double x, double y) = 0;
        // The seat has no pointer any more.
        virtual void pointerGone() = 0;
        // A button pressed (a code of linux/input-event-codes.h).
        virtual void buttonPressed(std::uint32_t button) = 0;
        // A key pressed: its keysym under the compositor's keymap (a
        // virtual keyboard brings its own, with key codes of its own).
        virtual void keyPressed(std::uint32_t keysym) = 0;

    protected:
        ~Listener() = default;
    };

    explicit PickSeat(Listener &listener)
        : m_listener(listener)
    {
    }
    ~PickSeat()
    {
        releaseInput();
        reset();
    }
    PickSeat(const PickSeat &) = delete;
    PickSeat &operator=(const PickSeat &) = delete;

    // Takes a seat bound at that version; its pointer and keyboard follow
    // its capabilities.
    void take(wl_seat *seat, std::uint32_t version);
    bool isBound() const { return m_seat; }
    bool hasPointer() const { return m_pointer; }
    // Whether Shift is in effect on the keyboard, as the compositor said last.
    bool isShiftDown() const { return m_shiftDown; }

    // The pointer's image over the surface it entered last, its hot spot at
    // (hotX, hotY); a null image hides the pointer.
    void setCursor(wl_surface *image, int hotX, int hotY);

    // Lets go of the pointer and the keyboard, then of the seat.
    void releaseInput();
    void reset();

private:
    static void seatCapabilities(void *data, wl_seat *, std::uint32_t capabilities);
    static void seatName(void *, wl_seat *, const char *) {}
    static const wl_seat_listener seatListener;

    static void pointerEnter(void *data, wl_pointer *, std::uint32_t serial, wl_surface *surface, wl_fixed_t x,
                             wl_fixed_t y);
    static void pointerLeave(void *data, wl_pointer *, std::uint32_t, wl_surface *);
    static void pointerMotion(void *data, wl_pointer *, std::uint32_t, wl_fixed_t x, wl_fixed_t y);
    static void pointerButton(void *data, wl_pointer *, std::uint32_t, std::uint32_t, std::uint32_t button,
                              std::uint32_t state);
    static void pointerAxis(void *, wl_pointer *, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void pointerFrame(void *, wl_pointer *) {}
    static void pointerAxisSource(void *, wl_pointer *, std::uint32_t) {}
    static void pointerAxisStop(void *, wl_pointer *, std::uint32_t, std::uint32_t) {}
    static void pointerAxisDiscrete(void *, wl_pointer *, std::uint32_t, std::int32_t) {}
    static const wl_pointer_listener pointerListener;

    static void keyboardKeymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t size);
    static void keyboardEnter(void *, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) {}
    static void keyboardLeave(void *, wl_keyboard *, std::uint32_t, wl_surface *) {}
    static void keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                            std::uint32_t state);
    static void keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                  std::uint32_t latched, std::uint32_t, std::uint32_t);
    static void keyboardRepeat(void *, wl_keyboard *, std::int32_t, std::int32_t) {}
    static const wl_keyboard_listener keyboardListener;

    void releasePointer();
    void releaseKeyboard();
    void takeKeymap(const char *text, std::size_t size);
    void dropKeymap();

    Listener &m_listener;
    wl_seat *m_seat = nullptr;
    std::uint32_t m_version = 0;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    // The serial of the pointer's last entry, which setting its image needs.
    std::uint32_t m_enterSerial = 0;
    bool m_shiftDown = false;
    xkb_context *m_xkb = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_keys = nullptr;
};

} // namespace desktop
