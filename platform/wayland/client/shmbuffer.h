// SPDX-License-Identifier: MIT
// Memory shared with the compositor: the bounds a frame's size is held to,
// and a wl_buffer over such memory, mapped here.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

namespace desktop {

// The largest frame taken from the compositor, in pixels a side.
constexpr int kMaxFrameSide = 16384;

// Why the memory of a frame cannot be had, as the compositor describes it.
enum class FrameRefusal {
    None,
    // A width or height of 0 or less.
    NoPixels,
    // A side longer than kMaxFrameSide.
    TooLarge,
    // Rows shorter than their pixels' 4 bytes each.
    ShortRows,
    // Rows more than twice as long as their pixels: padding no compositor needs.
    LongRows,
    // More bytes than one wl_shm pool can share (its size is a 32-bit int).
    BeyondSharedMemory,
};

// The size of a frame of height rows stride bytes apart, of width pixels of
// 4 bytes each, computed without overflow; bytes is 0 when refused.
struct FrameBytes {
    std::size_t bytes = 0;
    FrameRefusal refusal = FrameRefusal::None;
};
FrameBytes frameBytes(std::int64_t width, std::int64_t height, std::int64_t stride);

// The refusal in a few words, for the log.
const char *frameRefusalText(FrameRefusal refusal);

// A wl_buffer over memory shared with the compositor, mapped here for
// reading and writing and zero-filled when made; let go with the object or
// reset().
class ShmBuffer
{
public:
    ShmBuffer() = default;
    ~ShmBuffer() { reset(); }
    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;

    // A buffer of height rows of stride bytes in the wl_shm format, its
    // memory named name (as /proc shows it); false for a size that
    // frameBytes refuses (shm is then not used) or when no shared memory
    // could be had (the buffer is then empty).
    bool create(wl_shm *shm, int width, int height, int stride, std::uint32_t format, const char *name);
    void reset();

    wl_buffer *buffer = nullptr;
    void *data = nullptr;
    std::size_t size = 0;
};

} // namespace desktop
