// SPDX-License-Identifier: MIT
// One output's overlay during a pick: a layer-shell surface above everything,
// clear until the capture is there (to hide the pointer from it), then showing
// the frozen capture pixel for pixel.
#pragma once

#include "wayland/client/shmbuffer.h"

#include <wayland-client.h>

#include <cstdint>

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_layer_surface_v1_listener;
struct wp_viewporter;
struct wp_viewport;

namespace desktop {

class PickOverlay
{
public:
    // Told what became of the overlay, from inside the compositor's events.
    class Listener
    {
    public:
        virtual void overlayFailed(const char *why) = 0;
        // The clear overlay is on the screen.
        virtual void clearOverlayShown() = 0;
        // The capture is on the screen.
        virtual void captureOverlayShown() = 0;
        // Whether the output's capture has come (the overlay shows it then).
        virtual bool hasCapture() const = 0;

    protected:
        ~Listener() = default;
    };

    // What the overlays of one connection are made with; the viewporter may
    // be missing, and the clear pixel with it.
    struct Globals {
        wl_compositor *compositor = nullptr;
        wl_shm *shm = nullptr;
        zwlr_layer_shell_v1 *layerShell = nullptr;
        wp_viewporter *viewporter = nullptr;
        // One clear pixel, stretched over an output by its viewport.
        wl_buffer *clearPixel = nullptr;
    };

    // Makes the clear pixel that the overlays share, where a viewport can
    // stretch it.
    static void makeClearPixel(ShmBuffer &pixel, wl_shm *shm, wp_viewporter *viewporter);

    explicit PickOverlay(Listener &listener)
        : m_listener(listener)
    {
    }
    ~PickOverlay() { close(); }
    PickOverlay(const PickOverlay &) = delete;
    PickOverlay &operator=(const PickOverlay &) = delete;

    // Asks for the overlay on the output; it is shown clear once the
    // compositor gives it a size.
    void open(const Globals &globals, wl_output *output);
    // Shows the frozen capture (of imageWidth physical pixels across) over
    // the whole output.
    void showCapture(wl_buffer *image, int imageWidth);
    void close();

    wl_surface *surface() const { return m_surface; }
    // Its size in layout pixels, as the compositor configured it.
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isClearShown() const { return m_clearShown; }
    bool isCaptureShown() const { return m_captureShown; }

private:
    static void layerConfigure(void *data, zwlr_layer_surface_v1 *, std::uint32_t serial, std::uint32_t width,
                               std::uint32_t height);
    static void layerClosed(void *data, zwlr_layer_surface_v1 *);
    static const zwlr_layer_surface_v1_listener layerListener;
    static void presentedDone(void *data, wl_callback *, std::uint32_t);
    static const wl_callback_listener presentedListener;

    void configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void presented();

    Listener &m_listener;
    Globals m_globals;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    wp_viewport *m_viewport = nullptr;
    wl_callback *m_presented = nullptr;
    // Clear until the capture is there, where no viewport can stretch one pixel.
    ShmBuffer m_clear;
    int m_width = 0;
    int m_height = 0;
    bool m_clearShown = false;
    bool m_captureShown = false;
};

} // namespace desktop
