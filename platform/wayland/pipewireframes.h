// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// The frames of a screen cast, taken from PipeWire on a thread of its own.
// Frames come only when the screen changes, so the last one of each stream is
// kept, with the pointer position that the stream's cursor metadata gives.
// Every call is safe from any thread.
class PipeWireFrames
{
public:
    // One stream of the cast: its PipeWire node and the rectangle of its
    // monitor on the desktop, as the portal names them: in the compositor's
    // layout coordinates, which are logical pixels where monitors are scaled
    // (GNOME's fractional scaling, KDE Plasma). A size of 0 is not known.
    struct Stream {
        std::uint32_t node = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    struct Size {
        int width = 0;
        int height = 0;
    };

    // How far from the origin a place or size on the layout may be, in
    // logical pixels, as whoever reads it from the desktop checks: times the
    // largest scale there can be (a frame's kMaxFrameSide pixels a side for
    // one logical pixel) and plus a pixel in a frame, it stays within an int.
    static constexpr int kMaxLayoutCoordinate = 1 << 16;

    // Where each stream's frame starts in the physical pixels that
    // pointerPosition and pixelAt use, given the size of each stream's
    // frames (0 until known).
    static std::vector<Point> physicalOrigins(const std::vector<Stream> &streams, const std::vector<Size> &frames);

    // Called once, on PipeWire's thread, when the cast stops serving for
    // good: a stream failed or was disconnected, or PipeWire went away.
    using Ended = std::function<void()>;

    // Takes the PipeWire remote fd (closed here, also on failure) and
    // connects to every stream.
    PipeWireFrames(int remoteFd, const std::vector<Stream> &streams, Ended ended = {});
    ~PipeWireFrames();
    PipeWireFrames(const PipeWireFrames &) = delete;
    PipeWireFrames &operator=(const PipeWireFrames &) = delete;

    // False once PipeWire failed, the remote went away or a stream ended.
    bool isRunning() const;

    // Why the cast stopped serving, for the log; empty while it runs.
    std::string endReason() const;

    // True when the cast ended because PipeWire itself went away (a restart,
    // a crash), not because the desktop ended the stream.
    bool pipeWireLost() const;

    // From the cursor metadata of the streaming stream that reported the
    // pointer last; std::nullopt until one has, and while none streams.
    std::optional<Point> pointerPosition() const;

    // From the last frame of the stream whose monitor holds the point, only
    // while that stream is streaming: a paused stream's frame may be stale.
    std::optional<Rgb> pixelAt(int x, int y) const;

    // Frames with picture data received so far, over all streams.
    std::uint64_t frameCount() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace desktop
