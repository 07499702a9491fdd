// SPDX-License-Identifier: MIT
// The seat's pointer and keyboard, from its capabilities.
#include "waylandseat.h"

#include "waylandconnection.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace desktop {

namespace {

// A keymap is a few tens of KiB; a larger one is refused, not mapped.
constexpr std::uint32_t kMaxKeymapBytes = 1024 * 1024;
// wl_keyboard's key codes are evdev codes; xkb's are 8 higher.
constexpr std::uint32_t kXkbKeyOffset = 8;
// A faster repeat than this is slowed to it: more steps a second than a
// screen shows are no use, and each one costs a repaint.
constexpr std::int32_t kMaxRepeatRate = 1000;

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

std::optional<WaylandSeat::RepeatTiming> WaylandSeat::repeatTimingOf(std::int32_t rate, std::int32_t delay)
{
    // A rate of 0 means no repeat; a negative rate or delay is no figure a
    // compositor may send, and no repeat is guessed from it. Any delay up to
    // the largest int is a timer's interval as it stands.
    if (rate <= 0 || delay < 0)
        return std::nullopt;
    return RepeatTiming{delay, 1000 / std::min(rate, kMaxRepeatRate)};
}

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
    dropKeymap();
    if (m_xkb)
        xkb_context_unref(m_xkb);
    m_xkb = nullptr;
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
        self->m_listener->keyboardLeft();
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

void WaylandSeat::keyboardKeymap(void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd,
                                 std::uint32_t size)
{
    auto *self = static_cast<WaylandSeat *>(data);
    if (!(self->m_devices & KeySymbols)) {
        ::close(fd);
        return;
    }
    const std::optional<std::string> text =
        format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? keymapText(fd, size) : std::nullopt;
    ::close(fd);
    if (!text) {
        qCWarning(lcWaylandClient, "The compositor's keymap was refused (format %u, %u bytes): no keys are read",
                  format, size);
        self->dropKeymap();
        return;
    }
    self->takeKeymap(text->data(), text->size());
}

std::optional<std::string> WaylandSeat::keymapText(int fd, std::uint32_t size)
{
    if (size == 0 || size > kMaxKeymapBytes)
        return std::nullopt;
    // Read, not mapped: a mapping read past the file's end faults (SIGBUS),
    // and the compositor may claim a size its file does not have, or shrink
    // the file after any check.
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, text.data() + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += std::size_t(n);
    }
    // The text ends at its first NUL, if any.
    text.resize(strnlen(text.data(), size));
    return text;
}

void WaylandSeat::takeKeymap(const char *text, std::size_t size)
{
    dropKeymap();
    if (!m_xkb)
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_xkb)
        return;
    m_keymap = xkb_keymap_new_from_buffer(m_xkb, text, size, XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS);
    m_keys = m_keymap ? xkb_state_new(m_keymap) : nullptr;
    if (!m_keys)
        qCWarning(lcWaylandClient, "The compositor's keymap could not be read: no keys are read");
}

void WaylandSeat::dropKeymap()
{
    if (m_keys)
        xkb_state_unref(m_keys);
    m_keys = nullptr;
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = nullptr;
    m_shiftDown = false;
}

void WaylandSeat::keyboardEnter(void *data, wl_keyboard *, std::uint32_t serial, wl_surface *surface, wl_array *)
{
    static_cast<WaylandSeat *>(data)->m_listener->keyboardEntered(serial, surface);
}

void WaylandSeat::keyboardLeave(void *data, wl_keyboard *, std::uint32_t, wl_surface *)
{
    static_cast<WaylandSeat *>(data)->m_listener->keyboardLeft();
}

void WaylandSeat::keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                              std::uint32_t state)
{
    auto *self = static_cast<WaylandSeat *>(data);
    if (state == WL_KEYBOARD_KEY_STATE_RELEASED) {
        self->m_listener->keyReleased(key);
        return;
    }
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !self->m_keys)
        return;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(self->m_keys, key + kXkbKeyOffset);
    if (keysym != XKB_KEY_NoSymbol)
        self->m_listener->keyPressed(key, keysym);
}

bool WaylandSeat::keyRepeats(std::uint32_t key) const
{
    return m_keymap && xkb_keymap_key_repeats(m_keymap, key + kXkbKeyOffset);
}

void WaylandSeat::keyboardRepeat(void *data, wl_keyboard *, std::int32_t rate, std::int32_t delay)
{
    auto *self = static_cast<WaylandSeat *>(data);
    self->m_repeat = repeatTimingOf(rate, delay);
    if (!self->m_repeat && rate != 0)
        qCWarning(lcWaylandClient, "The compositor's key repeat (%d a second after %d ms) was refused: keys do not "
                                   "repeat", rate, delay);
}

void WaylandSeat::keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                    std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    auto *self = static_cast<WaylandSeat *>(data);
    if (!self->m_keys)
        return;
    xkb_state_update_mask(self->m_keys, depressed, latched, locked, 0, 0, group);
    self->m_shiftDown = xkb_state_mod_name_is_active(self->m_keys, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
}

} // namespace desktop
