// SPDX-License-Identifier: MIT
#pragma once

#include "clipboardwatch.h"
#include "fakeinput.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>

using BenchClock = std::chrono::steady_clock;

// The benchmarks' view of the X desktop: fake input through XTEST and the
// clipboard owner changes through XFixes (the tests' own helpers), top-level
// windows being mapped, and the close request a window manager would send.
// Times are taken on this side with a monotonic clock, when the event is read
// off the connection.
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

    FakeInput &input() { return fakeInput; }
    ClipboardWatch &clipboard() { return clipboardWatch; }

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

    xcb_connection_t *connection = nullptr;
    const xcb_screen_t *screen = nullptr;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    FakeInput fakeInput;
    ClipboardWatch clipboardWatch;
};
