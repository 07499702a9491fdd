// SPDX-License-Identifier: MIT
// The seat's pointer and keyboard, from its capabilities.
#include "waylandseat.h"

#include "waylandconnection.h"

#include <algorithm>

#include <unistd.h>

namespace desktop {

namespace {

// Lets go of a device: by its release request where the seat's version has
// one, which tells the compositor too, else on this side only.
template <typename Device>
void letGo(Device *&device, std::uint32_t releaseSince, void (*release)(Device *), void (*destroy)(Device *))
{
    if (!device)
        return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(device)) >= releaseSince)
        release(device);
    else
        destroy(device);
    device = nullptr;
}

} // namespace

const wl_seat_listener WaylandSeat::seatListener = {&WaylandSeat::seatCapabilities, &WaylandSeat::seatName};
// Up to kNewestVersion; axis_value120 came with version 8.
const wl_pointer_listener WaylandSeat::pointerListener = {
    &WaylandSeat::pointerEnter,      &WaylandSeat::pointerLeave,    &WaylandSeat::pointerMotion,
    &WaylandSeat::pointerButton,     &WaylandSeat::pointerAxis,     &WaylandSeat::pointerFrame,
    &WaylandSeat::pointerAxisSource, &WaylandSeat::pointerAxisStop, &WaylandSeat::pointerAxisDiscrete,
    nullptr};
const wl_keyboard_listener WaylandSeat::keyboardListener = {
    &WaylandSeat::keyboardKeymap, &WaylandSeat::keyboardEnter,     &WaylandSeat::keyboardLeave,
    &WaylandSeat::keyboardKey,    &WaylandSeat::keyboardModifiers, &WaylandSeat::keyboardRepeat};

bool WaylandSeat::bind(WaylandConnection &connection, std::uint32_t maxVersion)
{
    m_seat = connection.bind<wl_seat>(wl_seat_interface, 1, std::min(maxVersion, kNewestVersion));
    if (!m_seat)
        return false;
    wl_seat_add_listener(m_seat, &seatListener, this);
    return true;
}

void WaylandSeat::setCursor(wl_surface *image, int hotX, int hotY)
{
    if (m_pointer)
        wl_pointer_set_cursor(m_pointer, m_enterSerial, image, hotX, hotY);
}

void WaylandSeat::releaseInput()
{
    releasePointer();
    releaseKeyboard();
}

void WaylandSeat::reset()
{
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_seat = nullptr;
}

void WaylandSeat::releasePointer()
{
    letGo(m_pointer, WL_POINTER_RELEASE_SINCE_VERSION, &wl_pointer_release, &wl_pointer_destroy);
}

void WaylandSeat::releaseKeyboard()
{
    letGo(m_keyboard, WL_KEYBOARD_RELEASE_SINCE_VERSION, &wl_keyboard_release, &wl_keyboard_destroy);
}

// Headless compositors may add and remove devices while the program runs.
void WaylandSeat::seatCapabilities(void *data, wl_seat *seat, std::uint32_t capabilities)
{
    auto *self = static_cast<WaylandSeat *>(data);
    const bool hasPointer = (self->m_devices & Pointer) && (capabilities & WL_SEAT_CAPABILITY_POINTER);
    const bool hasKeyboard = (self->m_devices & Keyboard) && (capabilities & WL_SEAT_CAPABILITY_KEYBOARD);
    if (hasPointer && !self->m_pointer) {
        self->m_pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->m_pointer, &pointerListener, self);
    } else if (!hasPointer && self->m_pointer) {
        self->releasePointer();
        self->m_listener->pointerGone();
    }
    if (hasKeyboard && !self->m_keyboard) {
        self->m_keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
    } else if (!hasKeyboard && self->m_keyboard) {
        self->releaseKeyboard();
    }
}

void WaylandSeat::pointerEnter(void *data, wl_pointer *, std::uint32_t serial, wl_surface *surface, wl_fixed_t x,
                               wl_fixed_t y)
{
    auto *self = static_cast<WaylandSeat *>(data);
    self->m_enterSerial = serial;
    self->m_listener->pointerEntered(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandSeat::pointerLeave(void *data, wl_pointer *, std::uint32_t, wl_surface *)
{
    static_cast<WaylandSeat *>(data)->m_listener->pointerLeft();
}

void WaylandSeat::pointerMotion(void *data, wl_pointer *, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    static_cast<WaylandSeat *>(data)->m_listener->pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void WaylandSeat::pointerButton(void *data, wl_pointer *, std::uint32_t, std::uint32_t, std::uint32_t button,
                                std::uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        static_cast<WaylandSeat *>(data)->m_listener->buttonPressed(button);
}

// The keymap is not read: key codes are enough here, and the descriptor goes back at once.
void WaylandSeat::keyboardKeymap(void *, wl_keyboard *, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    ::close(fd);
}

void WaylandSeat::keyboardEnter(void *data, wl_keyboard *, std::uint32_t serial, wl_surface *surface, wl_array *)
{
    static_cast<WaylandSeat *>(data)->m_listener->keyboardEntered(serial, surface);
}

void WaylandSeat::keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                              std::uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        static_cast<WaylandSeat *>(data)->m_listener->keyPressed(key);
}

void WaylandSeat::keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                    std::uint32_t latched, std::uint32_t locked, std::uint32_t)
{
    static_cast<WaylandSeat *>(data)->m_listener->modifiersChanged(depressed, latched, locked);
}

} // namespace desktop
