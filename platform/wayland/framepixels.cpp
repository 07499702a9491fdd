// SPDX-License-Identifier: MIT
// The pixels and the pointer of each stream's last frame: kept as PipeWire
// hands them over, read under the lock from any thread.
#include "pipewireframes_p.h"

#include <spa/buffer/meta.h>

#include <utility>

namespace desktop {

void PipeWireFrames::Private::setFormat(StreamState &state, const spa_video_info_raw &info)
{
    std::lock_guard<std::mutex> guard(lock);
    state.layout = pixelLayoutOf(info.format);
    state.width = int(info.size.width);
    state.height = int(info.size.height);
    // The kept buffer stays with the stream until it removes it, but its
    // picture no longer fits the format.
    state.pixels = nullptr;
    placeStreams();
}

// Runs on the PipeWire thread. A buffer may carry only a cursor move (its
// chunk is empty): the last picture stays.
pw_buffer *PipeWireFrames::Private::takeBuffer(StreamState &state, pw_buffer *buffer)
{
    spa_buffer *spaBuffer = buffer->buffer;
    const auto *cursor = static_cast<const spa_meta_cursor *>(
        spa_buffer_find_meta_data(spaBuffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));

    std::lock_guard<std::mutex> guard(lock);
    if (cursor && spa_meta_cursor_is_valid(cursor)) {
        state.pointer = Point{cursor->position.x, cursor->position.y};
        state.pointerSerial = ++pointerSerial;
    }
    if (spaBuffer->n_datas < 1 || !state.layout)
        return buffer;
    const spa_data &plane = spaBuffer->datas[0];
    if (!plane.data || !plane.chunk || plane.chunk->size == 0
        || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return buffer;
    const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : state.width * kBytesPerPixel;
    const std::size_t bytes = std::size_t(stride) * std::size_t(state.height);
    if (stride < state.width * kBytesPerPixel || std::size_t(plane.chunk->offset) + bytes > plane.maxsize)
        return buffer;
    pw_buffer *replaced = state.held;
    state.held = buffer;
    state.pixels = static_cast<const std::uint8_t *>(plane.data) + plane.chunk->offset;
    state.stride = stride;
    ++frames;
    return replaced;
}

void PipeWireFrames::Private::dropBuffer(StreamState &state, pw_buffer *buffer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (state.held != buffer)
        return;
    state.held = nullptr;
    state.pixels = nullptr;
}

std::optional<Point> PipeWireFrames::pointerPosition() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // A stream also reports the pointer while only the pointer's image
    // reaches into its monitor, at a point off its frame and in its own
    // scale; the monitor under the pointer names the point exactly.
    const auto onFrame = [](const StreamState &state) {
        return state.pointer->x >= 0 && state.pointer->y >= 0 && state.pointer->x < state.width
            && state.pointer->y < state.height;
    };
    const auto rank = [&onFrame](const StreamState &state) {
        return std::make_pair(onFrame(state), state.pointerSerial);
    };
    const StreamState *latest = nullptr;
    for (const auto &state : d->streams) {
        if (state->streaming && state->pointer && (!latest || rank(*state) > rank(*latest)))
            latest = state.get();
    }
    if (!latest)
        return std::nullopt;
    return Point{latest->origin.x + latest->pointer->x, latest->origin.y + latest->pointer->y};
}

std::optional<Rgb> PipeWireFrames::pixelAt(int x, int y) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    for (const auto &state : d->streams) {
        const int column = x - state->origin.x;
        const int row = y - state->origin.y;
        if (!state->pixels || !state->streaming || column < 0 || row < 0 || column >= state->width
            || row >= state->height)
            continue;
        const std::uint8_t *pixel =
            state->pixels + std::size_t(row) * std::size_t(state->stride) + std::size_t(column) * kBytesPerPixel;
        return Rgb{pixel[state->layout->red], pixel[state->layout->green], pixel[state->layout->blue]};
    }
    return std::nullopt;
}

std::uint64_t PipeWireFrames::frameCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->frames;
}

} // namespace desktop
