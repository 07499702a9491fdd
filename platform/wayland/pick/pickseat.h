// SPDX-License-Identifier: MIT
// The seat as the pick uses it: the pointer over the overlays, the keys
// pressed while they have the focus (a held arrow key repeated), and the
// pointer's image there.
#pragma once

#include "keyrepeat.h"
#include "wayland/client/waylandseat.h"

#include <wayland-client.h>

#include <cstdint>

namespace desktop {

class WaylandConnection;

class PickSeat : private WaylandSeat::Listener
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
        // A key pressed: its keysym under the compositor's keymap, and
        // whether Shift was in effect.
        virtual void keyPressed(std::uint32_t keysym, bool shiftDown) = 0;
        // An arrow key held down, repeated, from the event loop (not from
        // inside the compositor's events): its keysym, and whether Shift is
        // in effect now.
        virtual void keyRepeated(std::uint32_t keysym, bool shiftDown) = 0;

    protected:
        ~Listener() = default;
    };

    explicit PickSeat(Listener &listener)
        : m_listener(listener)
    {
    }
    PickSeat(const PickSeat &) = delete;
    PickSeat &operator=(const PickSeat &) = delete;

    // Binds the connection's seat at most at that version; its pointer and
    // keyboard follow its capabilities.
    bool bind(WaylandConnection &connection, std::uint32_t maxVersion) { return m_seat.bind(connection, maxVersion); }
    bool isBound() const { return m_seat.isBound(); }
    bool hasPointer() const { return m_seat.hasPointer(); }

    // The pointer's image over the surface it entered last, its hot spot at
    // (hotX, hotY); a null image hides the pointer.
    void setCursor(wl_surface *image, int hotX, int hotY) { m_seat.setCursor(image, hotX, hotY); }

    // The held arrow key repeats no more, until pressed again.
    void stopKeyRepeat() { m_repeat.stop(); }

    // Lets go of the pointer and the keyboard, then of the seat.
    void releaseInput()
    {
        m_repeat.stop();
        m_seat.releaseInput();
    }
    void reset() { m_seat.reset(); }

private:
    void pointerEntered(wl_surface *surface, double x, double y) override;
    void pointerLeft() override;
    void pointerMoved(double x, double y) override;
    void pointerGone() override;
    void buttonPressed(std::uint32_t button) override;
    void keyboardLeft() override { m_repeat.stop(); }
    void keyPressed(std::uint32_t key, std::uint32_t keysym) override;
    void keyReleased(std::uint32_t key) override { m_repeat.release(key); }

    Listener &m_listener;
    WaylandSeat m_seat{this, WaylandSeat::Pointer | WaylandSeat::Keyboard | WaylandSeat::KeySymbols};
    // The arrow key held down, while it repeats.
    std::uint32_t m_repeatedKeysym = 0;
    KeyRepeat m_repeat{[this] { m_listener.keyRepeated(m_repeatedKeysym, m_seat.isShiftDown()); }};
};

} // namespace desktop
