// SPDX-License-Identifier: MIT
#include "shmbuffer.h"

#include "shmpixels.h"

#include <sys/mman.h>
#include <unistd.h>

namespace desktop {

// Builds a wl_buffer over an anonymous memory file, which this process maps and the compositor
// receives by descriptor. create() first drops what was held and sets the fields only once the
// mapping stands, so a failed call leaves the object empty.
bool ShmBuffer::create(wl_shm *shm, int width, int height, int stride, std::uint32_t format)
{
    reset();
    // Refused before anything is asked of the system or the compositor.
    const FrameBytes frame = frameBytes(width, height, stride);
    if (frame.refusal != FrameRefusal::None)
        return false;
    const std::size_t bytes = frame.bytes;
    const int fd = memfd_create("huesnap-pick", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        ::close(fd);
        return false;
    }
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    data = mapped;
    size = bytes;
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor while
    // queuing the request, so both can go here.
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
