// SPDX-License-Identifier: MIT
// The pointer shown over the frozen captures: a crosshair of black lines with
// a white border, open at the middle so that the pixel under it stays visible.
#pragma once

#include "wayland/client/shmbuffer.h"

#include <wayland-client.h>

namespace desktop {

class CrosshairCursor
{
public:
    static constexpr int kSize = 23;
    static constexpr int kHotSpot = kSize / 2;

    CrosshairCursor() = default;
    ~CrosshairCursor() { reset(); }
    CrosshairCursor(const CrosshairCursor &) = delete;
    CrosshairCursor &operator=(const CrosshairCursor &) = delete;

    // Draws it once; without shared memory there is none (surface() stays
    // nullptr, and the pick goes on with the pointer hidden).
    void make(wl_compositor *compositor, wl_shm *shm);
    wl_surface *surface() const { return m_surface; }
    void reset();

private:
    ShmBuffer m_image;
    wl_surface *m_surface = nullptr;
};

} // namespace desktop
