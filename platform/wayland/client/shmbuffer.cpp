// SPDX-License-Identifier: MIT
// Shared memory for the compositor's buffers, and the bounds on its size.
#include "shmbuffer.h"

#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace desktop {

namespace {

// Checks a frame's measures and turns them into a byte count, then backs a wl_buffer with an
// in-memory file of that many bytes. ShmBuffer::create asks frameBytes first, so the mapping and
// the pool's 32-bit size both rest on its bounds. The file descriptor and the pool last only as
// long as create; the mapping and the wl_buffer stay until reset.
constexpr int kBytesPerPixel = 4;

} // namespace

FrameBytes frameBytes(std::int64_t width, std::int64_t height, std::int64_t stride)
{
    // Every product below stays far within 64 bits once the sides are bounded.
    if (width <= 0 || height <= 0)
        return {0, FrameRefusal::NoPixels};
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        return {0, FrameRefusal::TooLarge};
    const std::int64_t rowBytes = width * kBytesPerPixel;
    if (stride < rowBytes)
        return {0, FrameRefusal::ShortRows};
    // At a width of 100 a row needs 400 bytes, so strides from 400 to 800 pass and 801 is refused.
    if (stride > 2 * rowBytes)
        return {0, FrameRefusal::LongRows};
    const std::int64_t bytes = stride * height;
    // Bounded sides alone do not ensure this: 16384 rows of 65536 bytes make 2^30 and fit, but at
    // twice that stride they make 2^31, one more than the limit.
    if (bytes > std::numeric_limits<std::int32_t>::max())
        return {0, FrameRefusal::BeyondSharedMemory};
    return {std::size_t(bytes), FrameRefusal::None};
}

const char *frameRefusalText(FrameRefusal refusal)
{
    switch (refusal) {
    case FrameRefusal::None:
        return "none";
    case FrameRefusal::NoPixels:
        return "no pixels";
    case FrameRefusal::TooLarge:
        return "a side longer than the largest frame taken";
    case FrameRefusal::ShortRows:
        return "rows shorter than their pixels";
    case FrameRefusal::LongRows:
        return "rows more than twice as long as their pixels";
    case FrameRefusal::BeyondSharedMemory:
        return "more bytes than shared memory can carry";
    }
    return "unknown";
}

bool ShmBuffer::create(wl_shm *shm, int width, int height, int stride, std::uint32_t format, const char *name)
{
    // Comes before the size check, so a refused or failed call also drops the earlier buffer.
    reset();
    // Refused before anything is asked of the system or the compositor.
    const FrameBytes frame = frameBytes(width, height, stride);
    if (frame.refusal != FrameRefusal::None)
        return false;
    const std::size_t bytes = frame.bytes;
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A new memfd is empty; without this length, touching the mapping would fault.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        ::close(fd);
        return false;
    }
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // Stored only once mmap has succeeded: MAP_FAILED is not null, and reset would try to unmap
    // it.
    data = mapped;
    size = bytes;
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory alive in the compositor, and the mapping here does not
    // need the descriptor.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    return true;
}

void ShmBuffer::reset()
{
    if (buffer)
        wl_buffer_destroy(buffer);
    buffer = nullptr;
    if (data)
        munmap(data, size);
    data = nullptr;
    size = 0;
}

} // namespace desktop
