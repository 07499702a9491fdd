// SPDX-License-Identifier: MIT
// The seat: its pointer and keyboard, made and let go as its capabilities
// come and go, and their events in the words its users need.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace desktop {

class WaylandConnection;

class WaylandSeat
{
public:
    // The devices a user of the seat listens to; KeySymbols has the keyboard's
    // keys read through the compositor's keymap (keyPressed), which a user
    // that only wants the keyboard's focus does without.
    enum Device : unsigned { NoDevice = 0, Pointer = 1, Keyboard = 2, KeySymbols = 4 };

    // Told of the input, from inside the compositor's events; each does
    // nothing unless overridden.
    class Listener
    {
    public:
        // x and y in the surface's (layout) pixels.
        virtual void pointerEntered(wl_surface *, double, double) {}
        virtual void pointerLeft() {}
        virtual void pointerMoved(double, double) {}
        // A button pressed (a code of linux/input-event-codes.h).
        virtual void buttonPressed(std::uint32_t) {}
        // The seat has no pointer any more.
        virtual void pointerGone() {}
        // The keyboard's focus came to the surface, with the serial of that event.
        virtual void keyboardEntered(std::uint32_t, wl_surface *) {}
        // The keyboard's focus left, or the seat has no keyboard any more:
        // no key held now is told released.
        virtual void keyboardLeft() {}
        // A key pressed: its code (the compositor's) and its keysym under the
        // compositor's keymap (a virtual keyboard brings its own, with key
        // codes of its own). Not told while no keymap could be read.
        virtual void keyPressed(std::uint32_t, std::uint32_t) {}
        // A key released, by its code.
        virtual void keyReleased(std::uint32_t) {}

    protected:
        ~Listener() = default;
    };

    // The newest version whose events the seat's listeners know.
    static constexpr std::uint32_t kNewestVersion = 5;

    // How a held key repeats: the first repeat delayMs after the press, then
    // one every intervalMs.
    struct RepeatTiming {
        int delayMs = 0;
        int intervalMs = 0;
    };
    // The timing of the compositor's repeat_info (keys a second, and the
    // delay in ms), bounded; std::nullopt where keys do not repeat.
    static std::optional<RepeatTiming> repeatTimingOf(std::int32_t rate, std::int32_t delay);
    // The keymap's text from the file the compositor sent (fd, which stays
    // open) of the size it claims, up to its first NUL; std::nullopt for a
    // size of 0, too large, or past the file's end, and where the file
    // cannot be read.
    static std::optional<std::string> keymapText(int fd, std::uint32_t size);

    // listener may be nullptr where devices is NoDevice.
    WaylandSeat(Listener *listener, unsigned devices)
        : m_listener(listener)
        , m_devices(devices)
    {
    }
    ~WaylandSeat()
    {
        releaseInput();
        reset();
    }
    WaylandSeat(const WaylandSeat &) = delete;
    WaylandSeat &operator=(const WaylandSeat &) = delete;

    // Binds the connection's first seat, at most at maxVersion (and
    // kNewestVersion); its devices follow its capabilities. False when
    // there is none.
    bool bind(WaylandConnection &connection, std::uint32_t maxVersion);

    wl_seat *seat() const { return m_seat; }
    bool isBound() const { return m_seat; }
    bool hasPointer() const { return m_pointer; }
    bool hasKeyboard() const { return m_keyboard; }
    // Whether Shift is in effect on the keyboard, as the compositor said last.
    bool isShiftDown() const { return m_shiftDown; }
    // Whether the key (its code) repeats while held, as the keymap says
    // (modifiers do not); false while no keymap could be read.
    bool keyRepeats(std::uint32_t key) const;
    // How held keys repeat, as the compositor said last.
    std::optional<RepeatTiming> repeatTiming() const { return m_repeat; }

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
    static void keyboardEnter(void *data, wl_keyboard *, std::uint32_t serial, wl_surface *surface, wl_array *);
    static void keyboardLeave(void *data, wl_keyboard *, std::uint32_t, wl_surface *);
    static void keyboardKey(void *data, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                            std::uint32_t state);
    static void keyboardModifiers(void *data, wl_keyboard *, std::uint32_t, std::uint32_t depressed,
                                  std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    static void keyboardRepeat(void *data, wl_keyboard *, std::int32_t rate, std::int32_t delay);
    static const wl_keyboard_listener keyboardListener;

    void releasePointer();
    void releaseKeyboard();
    void takeKeymap(const char *text, std::size_t size);
    void dropKeymap();

    Listener *m_listener;
    unsigned m_devices;
    wl_seat *m_seat = nullptr;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    // The serial of the pointer's last entry, which setting its image needs.
    std::uint32_t m_enterSerial = 0;
    // The keyboard's keymap and its state, while one could be read.
    xkb_context *m_xkb = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_keys = nullptr;
    bool m_shiftDown = false;
    // Until the compositor says otherwise (a keyboard older than version 4
    // never does): the usual 25 keys a second after 600 ms.
    std::optional<RepeatTiming> m_repeat = RepeatTiming{600, 40};
};

} // namespace desktop
