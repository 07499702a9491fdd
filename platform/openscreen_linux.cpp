// SPDX-License-Identifier: MIT
// Linux desktops run X11 or Wayland; one build serves both, and the
// desktop's profile says which one this run is on.
#include "desktopservices.h"
#include "wayland/screen_wayland.h"

namespace desktop {

std::unique_ptr<ScreenReader> openScreen(ScreenSource source)
{
    switch (source) {
    case ScreenSource::System:
        return std::make_unique<Screen>();
    case ScreenSource::Wayland:
        return std::make_unique<WaylandScreen>();
    case ScreenSource::None:
        break;
    }
    return nullptr;
}

} // namespace desktop
