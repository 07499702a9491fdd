// SPDX-License-Identifier: MIT
#include "desktopservices.h"

#include <wayland-client.h>

#include <cstring>

namespace desktop {

namespace {

// The protocol through which a client asks the compositor to draw its frame.
constexpr const char *kDecorationManager = "zxdg_decoration_manager_v1";

void onGlobal(void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t)
{
    if (std::strcmp(interface, kDecorationManager) == 0)
        *static_cast<bool *>(data) = true;
}

void onGlobalRemove(void *, wl_registry *, std::uint32_t)
{
}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

bool compositorDrawsWindowFrames()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &offered);
    if (wl_display_roundtrip(display) < 0)
        offered = false;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

} // namespace desktop
