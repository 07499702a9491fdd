// SPDX-License-Identifier: MIT
// The pick's pointer and keyboard, from the seat's capabilities.
#include "pickseat.h"

#include <unistd.h>

namespace desktop {

namespace {

// wl_seat's release requests came with version 3.
constexpr std::uint32_t kSeatWithRelease = 3;
// Shift is the first modifier of every xkb keymap, as in the core X protocol.
constexpr std::uint32_t kShiftMask = 1u << 0;

} // namespace

const wl_seat_listener PickSeat::seatListener = {&PickSeat::seatCapabilities, &PickSeat::seatName};
const wl_pointer_listener PickSeat::pointerListener = {
    &PickSeat::pointerEnter,      &PickSeat::pointerLeave,    &PickSeat::pointerMotion,
    &PickSeat::pointerButton,     &PickSeat::pointerAxis,     &PickSeat::pointerFrame,
    &PickSeat::pointerAxisSource, &PickSeat::pointerAxisStop, &PickSeat::pointerAxisDiscrete,
    nullptr};
const wl_keyboard_listener PickSeat::keyboardListener = {
    &PickSeat::keyboardKeymap, &PickSeat::keyboardEnter,     &PickSeat::keyboardLeave,
    &PickSeat::keyboardKey,    &PickSeat::keyboardModifiers, &PickSeat::keyboardRepeat};

void PickSeat::take(wl_seat *seat, std::uint32_t version)
{
    m_seat = seat;
    m_version = version;
    wl_seat_add_listener(m_seat, &seatListener, this);
}

void PickSeat::setCursor(wl_surface *image, int hotX, int hotY)
{
    if (m_pointer)
        wl_pointer_set_cursor(m_pointer, m_enterSerial, image, hotX, hotY);
}

void PickSeat::releaseInput()
{
    releasePointer();
    releaseKeyboard();
}

void PickSeat::reset()
{
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_seat = nullptr;
}

void PickSeat::releasePointer()
{
    if (m_pointer)
        m_version >= kSeatWithRelease ? wl_pointer_release(m_pointer) : wl_pointer_destroy(m_pointer);
    m_pointer = nullptr;
}

void PickSeat::releaseKeyboard()
{
    if (m_keyboard)
        m_version >= kSeatWithRelease ? wl_keyboard_release(m_keyboard) : wl_keyboard_destroy(m_keyboard);
    m_keyboard = nullptr;
}

void PickSeat::seatCapabilities(void *data, wl_seat *seat, std::uint32_t capabilities)
{
    auto *self = static_cast<PickSeat *>(data);
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasPointer && !self->m_pointer) {
        self->m_pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->m_pointer, &pointerListener, self);
    } else if (!hasPointer && self->m_pointer) {
        self->releasePointer();
        self->m_listener.pointerGone();
    }
    if (hasKeyboard && !self->m_keyboard) {
        self->m_keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
    } else if (!hasKeyboard && self->m_keyboard) {
        self->releaseKeyboard();
    }
}

void PickSeat::pointerEnter(void *data, wl_pointer *, std::uint32_t serial, wl_surface *surface, wl_fixed_t x,
                            wl_fixed_t y)
{
    auto *self = static_cast<PickSeat *>(data);
    self->m_enterSerial = serial;
    self->m_listener.pointerEntered(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void PickSeat::pointerLeave(void *data, wl_pointer *, std::uint32_t, wl_surface *)
{
    static_cast<PickSeat *>(data)->m_listener.pointerLeft();
}

void PickSeat::pointerMotion(void *data, wl_pointer *, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    static_cast<PickSeat *>(data)->m_listener.pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void PickSeat::pointerButton(void *data, wl_pointer *, std::uint32_t, std::uint32_t, std::uint32_t button,
                             std::uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        static_cast<PickSeat *>(data)->m_listener.buttonPressed(button);
}

void PickSeat::keyboardKeymap(void *, wl_keyboard *, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    ::close(fd);
}

void PickSeat::keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                           std::uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        static_cast<PickSeat *>(data)->m_listener.keyPressed(key);
}

void PickSeat::keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                 std::uint32_t latched, std::uint32_t, std::uint32_t)
{
    static_cast<PickSeat *>(data)->m_shiftDown = (depressed | latched) & kShiftMask;
}

} // namespace desktop
