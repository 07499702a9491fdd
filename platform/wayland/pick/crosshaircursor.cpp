// SPDX-License-Identifier: MIT
// The crosshair pointer of the own pick, drawn into shared memory.
#include "crosshaircursor.h"

#include "picklog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// Draws a crosshair into shared memory once and commits it to a surface of its own, kept until
// reset().
constexpr int kGap = 2;
constexpr int kBytesPerPixel = 4;
constexpr std::uint32_t kBlack = 0xff000000u;
constexpr std::uint32_t kWhite = 0xffffffffu;

} // namespace

void CrosshairCursor::make(wl_compositor *compositor, wl_shm *shm)
{
    // When creating the image fails, m_surface stays null, so a later call tries again.
    if (m_surface)
        return;
    if (!m_image.create(shm, kSize, kSize, kSize * kBytesPerPixel, WL_SHM_FORMAT_ARGB8888, kPickMemoryName))
        return;
    auto *pixels = static_cast<std::uint32_t *>(m_image.data);
    // Zero is fully transparent in ARGB8888, so whatever the lines leave out shows the capture.
    std::memset(pixels, 0, m_image.size);
    const int middle = kHotSpot;
    for (int i = 0; i < kSize; ++i) {
        // With the middle at 11, i from 9 to 13 is skipped, which leaves a clear square of 5 by 5
        // pixels.
        if (std::abs(i - middle) <= kGap)
            continue;
        for (int across = -1; across <= 1; ++across) {
            const std::uint32_t colour = across == 0 ? kBlack : kWhite;
            pixels[(middle + across) * kSize + i] = colour;
            pixels[i * kSize + middle + across] = colour;
        }
    }
    m_surface = wl_compositor_create_surface(compositor);
    wl_surface_attach(m_surface, m_image.buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, kSize, kSize);
    wl_surface_commit(m_surface);
}

// A null m_surface lets make() draw again afterwards.
void CrosshairCursor::reset()
{
    m_image.reset();
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_surface = nullptr;
}

} // namespace desktop
