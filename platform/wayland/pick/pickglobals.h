// SPDX-License-Identifier: MIT
// The globals the own pick draws and captures with, bound once on the
// client core's connection, at the versions the pick speaks.
#pragma once

#include "wayland/client/waylandconnection.h"

#include <wayland-client.h>

#include <cstdint>

struct zwlr_screencopy_manager_v1;
struct zwlr_layer_shell_v1;
struct wp_viewporter;

namespace desktop {

class OutputLayout;
class PickSeat;

struct PickGlobals {
    PickGlobals() = default;
    ~PickGlobals() { reset(); }
    PickGlobals(const PickGlobals &) = delete;
    PickGlobals &operator=(const PickGlobals &) = delete;

    // Binds the connection's globals, the seat's and the xdg-output
    // manager that places the layout's outputs among them.
    void bind(WaylandConnection &connection, PickSeat &seat, OutputLayout &layout);
    // Binds an output that the connection announced.
    static wl_output *bindOutput(WaylandConnection &connection, const WaylandConnection::Global &global);
    // Those a pick cannot go without (the viewporter and the subcompositor
    // it can).
    bool isComplete() const { return compositor && shm && screencopy && layerShell; }
    void reset();

    wl_compositor *compositor = nullptr;
    // For the loupe, which a pick can go without.
    wl_subcompositor *subcompositor = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *screencopy = nullptr;
    std::uint32_t screencopyVersion = 0;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    wp_viewporter *viewporter = nullptr;
};

} // namespace desktop
