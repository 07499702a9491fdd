#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

using BenchClock = std::chrono::steady_clock;

// The benchmarks' own X client: fake input through XTEST, clipboard owner
// changes through XFixes, top-level windows being mapped, and the close
// request a window manager would send. Times are taken on this side with a
// monotonic clock, when the event is read off the connection.
class XDesktop
{
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    // Connected, with XTEST and XFixes present.
    bool isOpen() const;
    int width() const;
    int height() const;

    xcb_keycode_t keycode(xcb_keysym_t keysym) const;
    void keyDown(xcb_keycode_t keycode);
    void keyUp(xcb_keycode_t keycode);
    void movePointer(int x, int y);
    // Sends what is queued without waiting.
    void flush();
    // Returns once the server has handled everything sent so far.
    void sync();

    // From now on, every change of the CLIPBOARD selection's owner is an event.
    void watchClipboard();
    // When the next owner change was read, or nothing at the deadline.
    std::optional<BenchClock::time_point> waitForClipboardOwnerChange(BenchClock::time_point deadline);

    // From now on, every top-level window being mapped is an event.
    void watchMaps();
    struct Mapped {
        xcb_window_t window;
        BenchClock::time_point at;
    };
    // The next top-level window mapped by the process pid, or nothing at the deadline.
    std::optional<Mapped> waitForMap(std::int64_t pid, BenchClock::time_point deadline);

    // WM_DELETE_WINDOW, as a window manager's close button sends it.
    void requestClose(xcb_window_t window);

    // Drops events already received.
    void discardEvents();

private:
    xcb_generic_event_t *nextEvent(BenchClock::time_point deadline);
    std::optional<std::int64_t> windowPid(xcb_window_t window);
    xcb_atom_t atom(const char *name) const;
    void fakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);

    xcb_connection_t *connection = nullptr;
    const xcb_screen_t *screen = nullptr;
    xcb_key_symbols_t *keySymbols = nullptr;
    xcb_window_t eventWindow = XCB_WINDOW_NONE;
    std::uint8_t selectionNotifyType = 0;
    bool extensionsPresent = false;
    xcb_atom_t clipboardAtom = XCB_ATOM_NONE;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    xcb_atom_t protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t deleteWindowAtom = XCB_ATOM_NONE;
};
