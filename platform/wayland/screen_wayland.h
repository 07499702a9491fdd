// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <memory>

namespace desktop {

// The screen of a Wayland desktop, read through its xdg-desktop-portal: a
// screen cast with the pointer as metadata gives the live route; without it,
// Huesnap's own pick where the compositor offers screencopy and layer-shell
// (wlroots), else the desktop's pick (Screenshot PickColor). A cast that
// PipeWire dropped opens again by itself; one that the desktop ended waits
// for the next sample; an opening that failed for a cause that may pass is
// tried again a few times, never showing the share dialog twice. Lives on the
// thread of Qt's event loop, which delivers the portal's and the compositor's
// answers.
class WaylandScreen : public ScreenReader
{
public:
    WaylandScreen();
    ~WaylandScreen() override;

    bool isOpen() const override;
    std::optional<Point> pointerPosition() const override;
    std::optional<Rgb> pixelAt(int x, int y) const override;
    ScreenRoute route() const override;
    Interruption interruption() const override;
    bool recordsScreen() const override;
    void resume() override;
    bool pickColor(PickDone done, ColourText text) override;

    // Frames received so far; for measurements.
    std::uint64_t frameCount() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace desktop
