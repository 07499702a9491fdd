// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"
#include "texttransfers.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>

// The ways BackgroundClipboard sets the clipboard of a Wayland desktop from
// the background, one per kind of compositor, and what they share.

namespace desktop {

class WaylandConnection;

// The MIME types the text is offered under: the UTF-8 types first, then the
// X11 names that XWayland programs ask for.
extern const char *const kTextTypes[5];

// One way to set the clipboard, on a connection that BackgroundClipboard
// reads and dispatches.
class ClipboardSetter
{
public:
    // transfers, which must outlive this way, writes the text to the
    // programs that ask for it.
    ClipboardSetter(wl_display *display, TextTransfers &transfers)
        : transfers(transfers)
        , display(display)
    {
    }
    virtual ~ClipboardSetter();
    ClipboardSetter(const ClipboardSetter &) = delete;
    ClipboardSetter &operator=(const ClipboardSetter &) = delete;

    using Done = BackgroundClipboard::Done;
    // Offers the text as the clipboard's. True when it is on its way (done is
    // then called as BackgroundClipboard::setText says); false when this way
    // cannot set it now.
    virtual bool setText(const std::string &utf8Text, Done done) = 0;

    // False once the compositor took away what this way needs.
    virtual bool usable() const = 0;

    // A descriptor that becomes readable when the way has waited long enough
    // for something, or -1; dispatchTimer() handles it.
    virtual int timerFd() const { return -1; }
    virtual void dispatchTimer() {}

protected:
    TextTransfers &transfers;

    // Call right after asking for the selection: once the compositor has
    // handled every request sent so far, done learns whether it took the
    // selection, that is whether it announced a selection in between
    // (selectionAnnounced) and kept the source (no sourceCancelled). A copy
    // confirmed later replaces it.
    void confirmOnceHandled(Done done);
    // The device's selection event, and the cancellation of the source that
    // the latest copy offered.
    void selectionAnnounced() { announced = true; }
    void sourceCancelled() { kept = false; }

private:
    static void handled(void *data, wl_callback *callback, std::uint32_t);
    static const wl_callback_listener handledListener;

    wl_display *display;
    wl_callback *confirmation = nullptr;
    Done confirmed;
    bool announced = false;
    bool kept = false;
};

// The wlroots data-control protocol (sway, KWin): sets the clipboard at any
// time. nullptr when the compositor does not offer it.
std::unique_ptr<ClipboardSetter> openDataControlSetter(WaylandConnection &connection, TextTransfers &transfers);

// The core protocol only (GNOME's mutter): a tiny window of its own takes the
// keyboard focus for a moment, sets the clipboard with that focus, and goes.
// nullptr when the compositor lacks a global it needs.
std::unique_ptr<ClipboardSetter> openFocusWindowSetter(WaylandConnection &connection, TextTransfers &transfers);

} // namespace desktop
