// SPDX-License-Identifier: MIT
// The loupe of Huesnap's own pick: a small sub-surface of the overlay beside
// the picked pixel, showing the frozen capture around it magnified, each
// physical pixel a crisp square, the middle one outlined, and the colour
// text of that pixel below. It repaints only its own small surface, and it
// goes to the other side of the pixel near an output's edge so that it is
// never cut off.
#pragma once

#include "desktopservices.h"
#include "wayland/client/shmbuffer.h"

#include <wayland-client.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct wp_viewport;

namespace desktop {

struct PickGlobals;
struct PickedOutput;

// Where the loupe stands on an output of width x height logical pixels,
// beside the point (x, y) there, for a loupe of loupeWidth x loupeHeight:
// below and right of it where it fits, else on the other side; at the
// output's edge where neither side fits. Positions are multiples of snap.
Point loupePlace(int width, int height, double x, double y, int loupeWidth, int loupeHeight, int snap = 1);

class PickLoupe
{
public:
    // Physical pixels of the capture shown across and down, and how many
    // physical pixels of the screen each one becomes.
    static constexpr int kCells = 11;
    static constexpr int kZoom = 10;
    // Its frame, around the cells and the text (opaque XRGB8888).
    static constexpr std::uint32_t kFrameColour = 0xff303030u;

    // One output's frozen capture (opaque XRGB8888, top row first) and the
    // overlay that shows it.
    struct Source {
        wl_surface *overlay = nullptr;
        int overlayWidth = 0;
        int overlayHeight = 0;
        const std::uint32_t *pixels = nullptr;
        int frameWidth = 0;
        int frameHeight = 0;
    };

    PickLoupe() = default;
    ~PickLoupe() { reset(); }
    PickLoupe(const PickLoupe &) = delete;
    PickLoupe &operator=(const PickLoupe &) = delete;

    // Shows the capture around the physical pixel, and the text, beside it.
    // The overlay is committed too (the loupe's place goes with it). False
    // where it cannot be shown (no sub-surfaces, no shared memory); without
    // the viewporter, an output of a fractional scale shows it a little
    // blurred.
    bool show(const PickGlobals &globals, const Source &source, Point pixel, const std::string &text);
    // The same over one output of a pick, with text's words for the pixel.
    bool show(const PickGlobals &globals, const PickedOutput &output, Point pixel,
              const ScreenReader::ColourText &text);
    // Takes it off the overlay.
    void reset();

    // Where it stands on its overlay, in logical pixels, and its size.
    Point place() const { return m_place; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The middle of the picked pixel's square, in the output's physical pixels.
    Point middle() const { return m_middle; }

private:
    struct Buffer {
        ShmBuffer shm;
        int width = 0;
        int height = 0;
        bool busy = false;
    };
    static void bufferReleased(void *data, wl_buffer *buffer);
    static const wl_buffer_listener bufferListener;

    bool attachTo(const PickGlobals &globals, wl_surface *overlay);
    Buffer *freeBuffer(wl_shm *shm, int width, int height);
    static void paint(Buffer &buffer, const Source &source, Point pixel, const std::string &text, double scale);

    wl_surface *m_parent = nullptr;
    wl_surface *m_surface = nullptr;
    wl_subsurface *m_subsurface = nullptr;
    wp_viewport *m_viewport = nullptr;
    // Two, so that one is painted while the compositor may still read the other.
    std::array<Buffer, 2> m_buffers;
    std::size_t m_lastShown = 0;
    Point m_place{0, 0};
    Point m_middle{0, 0};
    int m_width = 0;
    int m_height = 0;
};

} // namespace desktop
