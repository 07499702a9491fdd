// SPDX-License-Identifier: MIT
#include "desktopservices.h"

#include "wayland/client/waylandconnection.h"

namespace desktop {

namespace {

// The protocol through which a client asks the compositor to draw its frame.
constexpr const char *kDecorationManager = "zxdg_decoration_manager_v1";

} // namespace

bool compositorDrawsWindowFrames()
{
    WaylandConnection connection;
    return connection.open() && connection.find(kDecorationManager) != nullptr;
}

} // namespace desktop
