// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace desktop {

// Huesnap's own pick on a wlroots compositor (sway and its kin): every output
// is captured with screencopy, the frozen captures are shown on layer-shell
// overlays above everything, and the colour comes from the captured frame at
// the clicked physical pixel, with a loupe beside it. The arrow keys move the
// pick by one physical pixel (ten with Shift) and repeat while held, Enter or
// Space takes it, and Escape or a right click cancels. Served from the
// event loop of the thread that made it (a socket notifier on a connection of
// its own); nothing waits on the compositor there.
class WlrPick
{
public:
    // Connects to the compositor of WAYLAND_DISPLAY. isAvailable() is false
    // where it lacks screencopy, layer-shell, shared memory or a seat; the
    // variable HUESNAP_TEST_HIDE_WAYLAND_GLOBALS (interface names, comma
    // separated) hides globals, for tests of the other routes.
    WlrPick();
    ~WlrPick();
    WlrPick(const WlrPick &) = delete;
    WlrPick &operator=(const WlrPick &) = delete;

    bool isAvailable() const;

    // Starts a pick; done is called later with the colour, or std::nullopt
    // when the user cancelled or the capture failed. A pick asked for while
    // another is up takes over its overlay, and the earlier one is answered
    // std::nullopt. False when no pick can be shown (done is then not called).
    // The loupe beside the pointer shows text's words for the pixel under it.
    bool start(ScreenReader::PickDone done, ScreenReader::ColourText text);

    bool isPicking() const;

    // While the overlay is up: where the pick stands in the captures' physical
    // pixels (outputs placed as in the compositor's layout): under the
    // pointer, where the arrow keys moved it, or where the pointer was last
    // on an overlay; and the captured colour there. std::nullopt otherwise,
    // or while neither the pointer nor a key has placed it yet.
    std::optional<Point> pointerPosition() const;
    std::optional<Rgb> pixelAt(int x, int y) const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace desktop
