// SPDX-License-Identifier: MIT
// The own pick's globals, bound and let go.
#include "pickglobals.h"

#include "outputlayout.h"
#include "pickseat.h"

#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
// The generated header names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace desktop {

namespace {

// The versions this client speaks; later ones add nothing it needs (and the
// listeners leave the later events out).
constexpr std::uint32_t kCompositorVersion = 1;
constexpr std::uint32_t kSubcompositorVersion = 1;
constexpr std::uint32_t kShmVersion = 1;
// From version 5 on, a wl_pointer groups events that belong together and ends each group with a
// frame event.
constexpr std::uint32_t kSeatVersion = 5;
// Version 2 brings the output's scale event and the done event that closes a batch of properties.
constexpr std::uint32_t kOutputVersion = 2;
constexpr std::uint32_t kScreencopyVersion = 3;
constexpr std::uint32_t kLayerShellVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
constexpr std::uint32_t kXdgOutputVersion = 1;

} // namespace

// The proxies stored in this struct are its own and end in reset(); the seat's binding and the
// xdg-output manager are handed to seat and layout instead. The pointers are overwritten without a
// look at what they held, so call reset() before binding again. isComplete() tells afterwards
// whether the required ones are there.
void PickGlobals::bind(WaylandConnection &connection, PickSeat &seat, OutputLayout &layout)
{
    compositor = connection.bind<wl_compositor>(wl_compositor_interface, 1, kCompositorVersion);
    subcompositor = connection.bind<wl_subcompositor>(wl_subcompositor_interface, 1, kSubcompositorVersion);
    shm = connection.bind<wl_shm>(wl_shm_interface, 1, kShmVersion);
    seat.bind(connection, kSeatVersion);
    // The only bind here that also hands over a place for the version, screencopyVersion.
    screencopy = connection.bind<zwlr_screencopy_manager_v1>(zwlr_screencopy_manager_v1_interface, 1,
                                                             kScreencopyVersion, &screencopyVersion);
    layerShell = connection.bind<zwlr_layer_shell_v1>(zwlr_layer_shell_v1_interface, 1, kLayerShellVersion);
    viewporter = connection.bind<wp_viewporter>(wp_viewporter_interface, 1, kViewporterVersion);
    layout.setXdgOutputManager(
        connection.bind<zxdg_output_manager_v1>(zxdg_output_manager_v1_interface, 1, kXdgOutputVersion));
}

// The proxy is not kept here and reset() does not touch it: letting it go is up to the caller.
wl_output *PickGlobals::bindOutput(WaylandConnection &connection, const WaylandConnection::Global &global)
{
    return connection.bind<wl_output>(global, wl_output_interface, 1, kOutputVersion);
}

// Each pointer is nulled once its proxy is gone, so a second call, such as the destructor's after
// an explicit one, does nothing. The connection must still be open, as these calls use its
// display.
void PickGlobals::reset()
{
    if (viewporter)
        wp_viewporter_destroy(viewporter);
    viewporter = nullptr;
    // Bound at version 1, which has no destroy request yet (it came with version 3), so only the
    // client's proxy is freed and nothing is sent.
    if (layerShell)
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(layerShell));
    layerShell = nullptr;
    if (screencopy)
        zwlr_screencopy_manager_v1_destroy(screencopy);
    screencopy = nullptr;
    if (shm)
        wl_shm_destroy(shm);
    shm = nullptr;
    if (subcompositor)
        wl_subcompositor_destroy(subcompositor);
    subcompositor = nullptr;
    if (compositor)
        wl_compositor_destroy(compositor);
    compositor = nullptr;
}

} // namespace desktop
