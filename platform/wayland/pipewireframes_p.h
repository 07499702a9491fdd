// SPDX-License-Identifier: MIT
// The state that the files of PipeWireFrames share: each stream's last frame
// and pointer, and the PipeWire loop that feeds them.
#pragma once

#include "frameformat.h"
#include "pipewireframes.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/raw.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The last frame and pointer of one stream, guarded by Private::lock. The
// frame is read where the stream put it: the newest buffer with a picture is
// kept from the stream until a newer one replaces it, so no frame is copied.
struct StreamState {
    PipeWireFrames::Private *owner = nullptr;
    PipeWireFrames::Stream place;
    // Where the frame starts among the physical pixels of all streams.
    Point origin{0, 0};
    pw_stream *stream = nullptr;
    spa_hook listener{};
    const PixelLayout *layout = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    pw_buffer *held = nullptr;
    const std::uint8_t *pixels = nullptr;
    // Only a streaming stream's frame is the screen as it is now.
    bool streaming = false;
    std::optional<Point> pointer;
    std::uint64_t pointerSerial = 0;
};

struct PipeWireFrames::Private {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    spa_hook coreListener{};
    // Tells when a stream's node goes: the desktop ended the cast, and the
    // stream itself only pauses.
    pw_registry *registry = nullptr;
    spa_hook registryListener{};
    std::vector<std::unique_ptr<StreamState>> streams;
    std::atomic<bool> running{false};
    PipeWireFrames::Ended ended;
    // Set while the streams are taken down on purpose: their last state
    // changes are no news.
    bool closing = false;

    mutable std::mutex lock;
    std::string endReason;
    bool pipeWireLost = false;
    std::uint64_t pointerSerial = 0;
    std::uint64_t frames = 0;

    // The stream's format is fixed: its frames from now on have this layout
    // and size.
    void setFormat(StreamState &state, const spa_video_info_raw &info);
    // Keeps a buffer with a picture as the stream's frame. Returns the buffer
    // the stream may have back: the one replaced, or this one when it
    // carries no usable picture; nullptr when none.
    pw_buffer *takeBuffer(StreamState &state, pw_buffer *buffer);
    // Forgets the kept frame when the stream takes its buffer away.
    void dropBuffer(StreamState &state, pw_buffer *buffer);
    // Called with lock held whenever a frame size changes. The layout is the
    // one the portal named at the start and is not told again; a monitor
    // whose mode or scale changes keeps its frames apart from the others all
    // the same, since its frame size decides the scale.
    void placeStreams();
    // Stops serving for good, once; runs on PipeWire's thread.
    void end(std::string reason, bool lost);
};

} // namespace desktop
