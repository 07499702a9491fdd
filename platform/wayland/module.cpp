// SPDX-License-Identifier: MIT
// The Wayland backend as a module of its own, loaded only on Wayland: an X11
// or Windows run does not map QtDBus, libdbus and libpipewire.
#include "screen_wayland.h"

extern "C" __attribute__((visibility("default"))) desktop::ScreenReader *huesnap_open_wayland_screen()
{
    return new desktop::WaylandScreen;
}
