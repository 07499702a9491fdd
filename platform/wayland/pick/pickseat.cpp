// SPDX-License-Identifier: MIT
// The pick's pointer and keyboard, from the seat's capabilities.
#include "pickseat.h"

#include "picklog.h"

#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace desktop {

namespace {

// wl_seat's release requests came with version 3.
constexpr std::uint32_t kSeatWithRelease = 3;
// A keymap is a few tens of KiB; a larger one is refused, not mapped.
constexpr std::uint32_t kMaxKeymapBytes = 1024 * 1024;
// wl_keyboard's key codes are evdev codes; xkb's are 8 higher.
constexpr std::uint32_t kXkbKeyOffset = 8;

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
    dropKeymap();
    if (m_xkb)
        xkb_context_unref(m_xkb);
    m_xkb = nullptr;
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

void PickSeat::keyboardKeymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    auto *self = static_cast<PickSeat *>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kMaxKeymapBytes) {
        qCWarning(lcPick, "The compositor's keymap was refused (format %u, %u bytes): the pick's keys are not read",
                  format, size);
        self->dropKeymap();
        ::close(fd);
        return;
    }
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        self->dropKeymap();
        return;
    }
    self->takeKeymap(static_cast<const char *>(mapped), size);
    munmap(mapped, size);
}

void PickSeat::takeKeymap(const char *text, std::size_t size)
{
    dropKeymap();
    if (!m_xkb)
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_xkb)
        return;
    // The text ends at its first NUL, if any; never past the mapping.
    m_keymap = xkb_keymap_new_from_buffer(m_xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
    m_keys = m_keymap ? xkb_state_new(m_keymap) : nullptr;
    if (!m_keys)
        qCWarning(lcPick, "The compositor's keymap could not be read: the pick's keys are not read");
}

void PickSeat::dropKeymap()
{
    if (m_keys)
        xkb_state_unref(m_keys);
    m_keys = nullptr;
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = nullptr;
    m_shiftDown = false;
}

void PickSeat::keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                           std::uint32_t state)
{
    auto *self = static_cast<PickSeat *>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !self->m_keys)
        return;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(self->m_keys, key + kXkbKeyOffset);
    if (keysym != XKB_KEY_NoSymbol)
        self->m_listener.keyPressed(keysym);
}

void PickSeat::keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    auto *self = static_cast<PickSeat *>(data);
    if (!self->m_keys)
        return;
    xkb_state_update_mask(self->m_keys, depressed, latched, locked, 0, 0, group);
    self->m_shiftDown =
        xkb_state_mod_name_is_active(self->m_keys, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
}

} // namespace desktop
