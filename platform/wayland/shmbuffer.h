// SPDX-License-Identifier: MIT
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

namespace desktop {

// A wl_buffer over memory shared with the compositor, mapped here for
// reading and writing; let go with the object or reset().
class ShmBuffer
{
public:
    ShmBuffer() = default;
    ~ShmBuffer() { reset(); }
    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;

    // A buffer of height rows of stride bytes in the wl_shm format; false
    // for a size that frameBytes refuses (shm is then not used) or when no
    // shared memory could be had (the buffer is then empty).
    bool create(wl_shm *shm, int width, int height, int stride, std::uint32_t format);
    void reset();

    wl_buffer *buffer = nullptr;
    void *data = nullptr;
    std::size_t size = 0;
};

} // namespace desktop
