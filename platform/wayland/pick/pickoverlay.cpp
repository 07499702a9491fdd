// SPDX-License-Identifier: MIT
// One output's overlay during a pick, on layer-shell.
#include "pickoverlay.h"

#include "picklog.h"
#include "shmpixels.h"

#include "viewporter-client-protocol.h"
// The generated header names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <climits>
#include <cmath>
#include <cstring>

namespace desktop {

namespace {

// Covers one output with a layer surface, first transparent and then showing the capture. open()
// commits without a buffer; the configure that answers it brings the size, and configured()
// attaches the transparent content. The frame callback of that commit reaches the listener as
// clearOverlayShown(). showCapture() then swaps in the capture, and its own callback arrives as
// captureOverlayShown(). Both stages share m_presented, and the listener's hasCapture() alone
// tells them apart, so it must be true before the capture's callback comes.
constexpr int kBytesPerPixel = 4;
constexpr std::uint32_t kAllEdges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
    | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
// Not pushed aside by panels, and pushing nothing aside.
constexpr std::int32_t kIgnoreExclusiveZones = -1;
constexpr std::uint32_t kExclusiveKeyboard = 1;
const char *const kOverlayNamespace = "huesnap-pick";

} // namespace

const zwlr_layer_surface_v1_listener PickOverlay::layerListener = {&PickOverlay::layerConfigure,
                                                                   &PickOverlay::layerClosed};
const wl_callback_listener PickOverlay::presentedListener = {&PickOverlay::presentedDone};

// One transparent pixel that a viewport stretches over a whole output, sparing a buffer of full
// size. Without a viewporter none is made, and configured() falls back to a buffer of its own. A
// pixel that already has its buffer is left as it is.
void PickOverlay::makeClearPixel(ShmBuffer &pixel, wl_shm *shm, wp_viewporter *viewporter)
{
    if (viewporter && !pixel.buffer
        && pixel.create(shm, 1, 1, kBytesPerPixel, WL_SHM_FORMAT_ARGB8888, kPickMemoryName))
        *static_cast<std::uint32_t *>(pixel.data) = 0;
}

void PickOverlay::open(const Globals &globals, wl_output *output)
{
    // Kept because configured() needs the shared memory and the clear pixel later, when the size
    // arrives.
    m_globals = globals;
    m_surface = wl_compositor_create_surface(globals.compositor);
    m_layer = zwlr_layer_shell_v1_get_layer_surface(globals.layerShell, m_surface, output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kOverlayNamespace);
    zwlr_layer_surface_v1_set_anchor(m_layer, kAllEdges);
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, kIgnoreExclusiveZones);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, kExclusiveKeyboard);
    // The listener holds this object's address, so the object must stay where it is until close().
    zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
    if (globals.viewporter)
        m_viewport = wp_viewporter_get_viewport(globals.viewporter, m_surface);
    // The first commit, without a buffer, asks for the size.
    wl_surface_commit(m_surface);
}

// Call it only after a usable configure: m_width is divided by here and, like m_height, sent as
// the viewport's size.
void PickOverlay::showCapture(wl_buffer *image, int imageWidth)
{
    wl_surface_attach(m_surface, image, 0, 0);
    if (m_viewport) {
        // The capture pixel for pixel, however the output is scaled.
        wp_viewport_set_destination(m_viewport, m_width, m_height);
    } else {
        // A buffer scale is a whole number: an image 3840 wide on an overlay 1920 wide gives 2.
        // Anything below 1 is raised to 1, the least the protocol takes.
        const int scale = int(std::lround(double(imageWidth) / m_width));
        wl_surface_set_buffer_scale(m_surface, scale > 1 ? scale : 1);
    }
    wl_surface_damage(m_surface, 0, 0, INT32_MAX, INT32_MAX);
    // The transparent stage's callback may still be pending. Left alive, it would reach
    // presented() with hasCapture() true and report the capture as shown too early.
    if (m_presented)
        wl_callback_destroy(m_presented);
    // Asked for before the commit, since a frame request takes effect with the commit that follows
    // it.
    m_presented = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_presented, &presentedListener, this);
    wl_surface_commit(m_surface);
}

// What hangs on the surface goes first, as layer-shell wants the layer surface destroyed before
// its wl_surface. With every pointer nulled, a second call does no harm. The shared clear pixel is
// not released here, only the overlay's own buffer.
void PickOverlay::close()
{
    if (m_presented)
        wl_callback_destroy(m_presented);
    m_presented = nullptr;
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    m_viewport = nullptr;
    if (m_layer)
        zwlr_layer_surface_v1_destroy(m_layer);
    m_layer = nullptr;
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_surface = nullptr;
    m_clear.reset();
    m_clearShown = false;
    m_captureShown = false;
    m_width = 0;
    m_height = 0;
}

void PickOverlay::layerConfigure(void *data, zwlr_layer_surface_v1 *, std::uint32_t serial, std::uint32_t width,
                                 std::uint32_t height)
{
    static_cast<PickOverlay *>(data)->configured(serial, width, height);
}

// Only reports it; the surface and its objects stay until close().
void PickOverlay::layerClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<PickOverlay *>(data)->m_listener.overlayFailed("the compositor closed the overlay");
}

void PickOverlay::presentedDone(void *data, wl_callback *, std::uint32_t)
{
    static_cast<PickOverlay *>(data)->presented();
}

void PickOverlay::configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height)
{
    // The acknowledgement has to come before the commit that answers this configure.
    zwlr_layer_surface_v1_ack_configure(m_layer, serial);
    // Tested while still unsigned, so that the casts to int and the row size of width * 4 work on
    // bounded values.
    const bool sane = width > 0 && height > 0 && width <= std::uint32_t(kMaxFrameSide)
        && height <= std::uint32_t(kMaxFrameSide);
    if (!sane) {
        m_listener.overlayFailed("the compositor gave the overlay no usable size");
        return;
    }
    m_width = int(width);
    m_height = int(height);
    if (m_listener.hasCapture()) {
        // A later configure: the capture fills the new size.
        if (m_viewport)
            wp_viewport_set_destination(m_viewport, m_width, m_height);
        // No buffer is attached here; the commit puts the acknowledged configure and the new
        // destination into effect.
        wl_surface_commit(m_surface);
        return;
    }
    if (m_viewport && m_globals.clearPixel) {
        wl_surface_attach(m_surface, m_globals.clearPixel, 0, 0);
        wp_viewport_set_destination(m_viewport, m_width, m_height);
    } else {
        // The overlay's own buffer at full size, 1920 * 1080 * 4 = 8294400 bytes for that size.
        // Zero bytes are fully transparent in ARGB8888.
        if (!m_clear.create(m_globals.shm, m_width, m_height, m_width * kBytesPerPixel, WL_SHM_FORMAT_ARGB8888,
                            kPickMemoryName)) {
            m_listener.overlayFailed("no shared memory for the overlay");
            return;
        }
        std::memset(m_clear.data, 0, m_clear.size);
        wl_surface_attach(m_surface, m_clear.buffer, 0, 0);
    }
    wl_surface_damage(m_surface, 0, 0, INT32_MAX, INT32_MAX);
    // A second configure may come before the first callback has fired; the pending one then serves
    // for both.
    if (!m_presented) {
        m_presented = wl_surface_frame(m_surface);
        wl_callback_add_listener(m_presented, &presentedListener, this);
    }
    wl_surface_commit(m_surface);
}

void PickOverlay::presented()
{
    // A frame callback fires once. It is destroyed and nulled before the listener is told, so that
    // showCapture() or close() called from there does not destroy it again.
    wl_callback_destroy(m_presented);
    m_presented = nullptr;
    if (!m_listener.hasCapture()) {
        m_clearShown = true;
        m_listener.clearOverlayShown();
        return;
    }
    m_captureShown = true;
    m_listener.captureOverlayShown();
}

} // namespace desktop
