// SPDX-License-Identifier: MIT
// Linux desktops run X11 or Wayland; one build serves both, and Qt's
// platform plugin says which one this run is on.
#include "desktopservices.h"
#include "wayland/screen_wayland.h"

#include <cstring>

namespace desktop {

namespace {
constexpr const char *kQtWaylandPlatformName = "wayland";
} // namespace

std::unique_ptr<ScreenReader> openScreen(const char *qtPlatformName)
{
    if (std::strcmp(qtPlatformName, kQtPlatformName) == 0)
        return std::make_unique<Screen>();
    if (std::strcmp(qtPlatformName, kQtWaylandPlatformName) == 0)
        return std::make_unique<WaylandScreen>();
    return nullptr;
}

} // namespace desktop
