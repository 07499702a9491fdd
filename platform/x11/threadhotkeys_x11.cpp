// SPDX-License-Identifier: MIT
#include "desktopservices.h"
#include "xcbpointer.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB protocol header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace desktop {

namespace {

// The X keysyms that the digit and letter keys produce unshifted.
constexpr xcb_keysym_t kKeysym0 = 0x30;
constexpr xcb_keysym_t kKeysymLowerA = 0x61;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;

constexpr int kModifierCount = 8;
constexpr std::uint8_t kEventTypeMask = 0x7f; // drops the "sent by SendEvent" bit
constexpr std::uint16_t kKeyboardModifiers = 0xff; // drops pointer buttons and XKB group
constexpr std::uint16_t kXkbMajorVersion = 1;
constexpr std::uint16_t kXkbMinorVersion = 0;
// How long a wait without a waker may last before its caller looks again.
constexpr int kUnwakeableWaitMs = 10;

std::optional<xcb_keysym_t> keysymOfVirtualKey(std::uint32_t virtualKey)
{
    if (virtualKey >= kVirtualKey0 && virtualKey <= kVirtualKey9)
        return kKeysym0 + (virtualKey - kVirtualKey0);
    if (virtualKey >= kVirtualKeyA && virtualKey <= kVirtualKeyZ)
        return kKeysymLowerA + (virtualKey - kVirtualKeyA);
    return std::nullopt;
}

std::optional<std::uint16_t> xModifiersOf(std::uint32_t modifiers)
{
    constexpr std::uint32_t kKnown = kModControl | kModShift | kModNoRepeat;
    if (modifiers & ~kKnown)
        return std::nullopt;
    std::uint16_t mask = 0;
    if (modifiers & kModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

struct Registration {
    std::uint32_t id;
    std::uint16_t modifiers;
    std::vector<xcb_keycode_t> keycodes;
    bool noRepeat;
    bool held = false;
};

} // namespace

struct Waker::Private {
    int fd = -1;
};

Waker::Waker()
    : d(std::make_unique<Private>())
{
    d->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Waker::~Waker()
{
    if (d->fd >= 0)
        close(d->fd);
}

void Waker::wake()
{
    // Never read back: once woken, every later wait ends at once too.
    const std::uint64_t one = 1;
    if (d->fd >= 0 && write(d->fd, &one, sizeof one) < 0) {
        // Only a counter overflow can fail here, and that leaves it readable.
    }
}

struct ThreadHotKeys::Private {
    int wakeFd = -1;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_key_symbols_t *keySymbols = nullptr;
    std::uint16_t numLockMask = 0;
    // An event taken off xcb's queue while waiting, handed out by the next peek.
    XcbPointer<xcb_generic_event_t> pendingEvent;
    std::vector<Registration> registrations;

    bool isConnected() const { return !xcb_connection_has_error(connection); }
    std::vector<xcb_keycode_t> keycodesOf(xcb_keysym_t keysym) const;
    std::uint16_t findNumLockMask() const;
    void enableDetectableAutoRepeat() const;
    std::vector<std::uint16_t> lockVariants() const;
    bool grab(const Registration &registration) const;
    void ungrab(const Registration &registration) const;
    bool collides(const Registration &candidate) const;
    std::optional<ThreadMessage> take(const xcb_generic_event_t &event);
};

ThreadHotKeys::ThreadHotKeys(const Waker *waker)
    : d(std::make_unique<Private>())
{
    if (waker)
        d->wakeFd = waker->d->fd;
    int screenNumber = 0;
    d->connection = xcb_connect(nullptr, &screenNumber);
    if (!d->isConnected())
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    d->root = screens.data->root;
    d->keySymbols = xcb_key_symbols_alloc(d->connection);
    d->numLockMask = d->findNumLockMask();
    d->enableDetectableAutoRepeat();
}

ThreadHotKeys::~ThreadHotKeys()
{
    while (!d->registrations.empty())
        unregisterHotKey(d->registrations.back().id);
    d->pendingEvent.reset();
    if (d->keySymbols)
        xcb_key_symbols_free(d->keySymbols);
    xcb_disconnect(d->connection);
}

bool ThreadHotKeys::registerHotKey(std::uint32_t id, std::uint32_t modifiers,
                                   std::uint32_t virtualKey)
{
    if (!d->isConnected() || d->root == XCB_WINDOW_NONE)
        return false;
    const std::optional<std::uint16_t> xModifiers = xModifiersOf(modifiers);
    const std::optional<xcb_keysym_t> keysym = keysymOfVirtualKey(virtualKey);
    if (!xModifiers || !keysym)
        return false;

    Registration registration{id, *xModifiers, d->keycodesOf(*keysym),
                              (modifiers & kModNoRepeat) != 0};
    // One thread cannot hold one id or one combination twice, as on Windows;
    // X itself would quietly let a client replace its own grab.
    if (registration.keycodes.empty() || d->collides(registration))
        return false;
    if (!d->grab(registration))
        return false;
    d->registrations.push_back(std::move(registration));
    return true;
}

ThreadHotKeys::Peek ThreadHotKeys::peekMessage(ThreadMessage *message)
{
    for (;;) {
        XcbPointer<xcb_generic_event_t> event = d->pendingEvent
            ? std::move(d->pendingEvent)
            : XcbPointer<xcb_generic_event_t>(xcb_poll_for_event(d->connection));
        if (!event)
            return d->isConnected() ? Peek::Empty : Peek::Closed;
        if (const std::optional<ThreadMessage> taken = d->take(*event)) {
            *message = *taken;
            return Peek::Message;
        }
    }
}

bool ThreadHotKeys::waitForMessage(int timeoutMs)
{
    if (!d->isConnected())
        return true;
    // xcb may already have read an event off the socket while waiting for a
    // reply; poll() would not see it.
    if (!d->pendingEvent)
        d->pendingEvent.reset(xcb_poll_for_queued_event(d->connection));
    if (d->pendingEvent)
        return true;
    xcb_flush(d->connection);
    // poll() skips a negative descriptor: without a waker only the
    // connection counts.
    pollfd descriptors[] = {{xcb_get_file_descriptor(d->connection), POLLIN, 0}, {d->wakeFd, POLLIN, 0}};
    if (timeoutMs < 0 && d->wakeFd < 0)
        timeoutMs = kUnwakeableWaitMs;
    // An interrupted or failed poll only ends the wait early; the next peek
    // finds out what happened.
    poll(descriptors, 2, timeoutMs);
    return true;
}

void ThreadHotKeys::unregisterHotKey(std::uint32_t id)
{
    const auto found = std::find_if(d->registrations.begin(), d->registrations.end(),
                                    [id](const Registration &r) { return r.id == id; });
    if (found == d->registrations.end())
        return;
    d->ungrab(*found);
    d->registrations.erase(found);
}

std::vector<xcb_keycode_t> ThreadHotKeys::Private::keycodesOf(xcb_keysym_t keysym) const
{
    std::vector<xcb_keycode_t> keycodes;
    const XcbPointer<xcb_keycode_t> found(xcb_key_symbols_get_keycode(keySymbols, keysym));
    for (const xcb_keycode_t *keycode = found.get(); keycode && *keycode != XCB_NO_SYMBOL;
         ++keycode) {
        if (std::find(keycodes.begin(), keycodes.end(), *keycode) == keycodes.end())
            keycodes.push_back(*keycode);
    }
    return keycodes;
}

std::uint16_t ThreadHotKeys::Private::findNumLockMask() const
{
    const std::vector<xcb_keycode_t> numLockKeys = keycodesOf(kKeysymNumLock);
    const XcbPointer<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        connection, xcb_get_modifier_mapping(connection), nullptr));
    if (numLockKeys.empty() || !mapping)
        return 0;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < kModifierCount; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (std::find(numLockKeys.begin(), numLockKeys.end(), keycode) != numLockKeys.end())
                return std::uint16_t(1u << modifier);
        }
    }
    return 0;
}

void ThreadHotKeys::Private::enableDetectableAutoRepeat() const
{
    // With detectable auto-repeat a held key sends repeated presses and a single
    // release, which tells a held combination from a new press. Without XKB a
    // held combination reports its repeats, the best this server offers.
    // A request of a missing extension would shut the connection down.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present)
        return;
    const XcbPointer<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, kXkbMajorVersion, kXkbMinorVersion),
        nullptr));
    if (!xkb || !xkb->supported)
        return;
    const XcbPointer<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

std::vector<std::uint16_t> ThreadHotKeys::Private::lockVariants() const
{
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask) {
        variants.push_back(numLockMask);
        variants.push_back(std::uint16_t(numLockMask | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

bool ThreadHotKeys::Private::grab(const Registration &registration) const
{
    // Every grab is checked: another client holding any variant makes the
    // whole combination unavailable, and this has to be known now.
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : registration.keycodes) {
        for (const std::uint16_t variant : lockVariants()) {
            cookies.push_back(xcb_grab_key_checked(
                connection, false, root, std::uint16_t(registration.modifiers | variant),
                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool grabbed = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (XcbPointer<xcb_generic_error_t>(xcb_request_check(connection, cookie)))
            grabbed = false;
    }
    // A broken connection answers every check with "no error".
    grabbed = grabbed && isConnected();
    if (!grabbed)
        ungrab(registration);
    return grabbed;
}

void ThreadHotKeys::Private::ungrab(const Registration &registration) const
{
    // Ungrabbing only ever releases this client's own grabs, so releasing every
    // variant is right after a partial grab too. The last request is waited
    // for: once this returns, other clients can grab the combination.
    xcb_void_cookie_t last{};
    for (const xcb_keycode_t keycode : registration.keycodes) {
        for (const std::uint16_t variant : lockVariants()) {
            last = xcb_ungrab_key_checked(connection, keycode, root,
                                          std::uint16_t(registration.modifiers | variant));
        }
    }
    XcbPointer<xcb_generic_error_t>(xcb_request_check(connection, last));
}

bool ThreadHotKeys::Private::collides(const Registration &candidate) const
{
    return std::any_of(registrations.begin(), registrations.end(), [&](const Registration &r) {
        if (r.id == candidate.id)
            return true;
        return r.modifiers == candidate.modifiers
            && std::find_first_of(r.keycodes.begin(), r.keycodes.end(),
                                  candidate.keycodes.begin(), candidate.keycodes.end())
            != r.keycodes.end();
    });
}

std::optional<ThreadMessage> ThreadHotKeys::Private::take(const xcb_generic_event_t &event)
{
    const std::uint8_t type = event.response_type & kEventTypeMask;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return std::nullopt;
    // Press and release events share one layout.
    const auto &key = reinterpret_cast<const xcb_key_press_event_t &>(event);
    const std::uint16_t modifiers = key.state & kKeyboardModifiers
        & ~std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask);

    for (Registration &registration : registrations) {
        const bool ourKey = std::find(registration.keycodes.begin(), registration.keycodes.end(),
                                      key.detail) != registration.keycodes.end();
        if (!ourKey)
            continue;
        if (type == XCB_KEY_RELEASE) {
            registration.held = false;
            continue;
        }
        if (registration.modifiers != modifiers)
            continue;
        const bool repeat = registration.noRepeat && registration.held;
        registration.held = true;
        if (!repeat)
            return ThreadMessage{kMessageHotKey, registration.id};
    }
    return std::nullopt;
}

} // namespace desktop
