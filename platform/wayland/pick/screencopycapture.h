// SPDX-License-Identifier: MIT
// One output's frame by wlr-screencopy: the buffer type the compositor offers,
// the copy into shared memory, and the frozen image that the pick shows and
// reads, as opaque XRGB8888, top row first, upright (as the user sees the
// output, however it is turned).
#pragma once

#include "desktopservices.h"
#include "screencopysteps.h"
#include "wayland/client/shmbuffer.h"
#include "shmpixels.h"

#include <wayland-client.h>

#include <cstdint>
#include <optional>

struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;
struct zwlr_screencopy_frame_v1_listener;

namespace desktop {

class ScreencopyCapture
{
public:
    // Told how the capture went, from inside the compositor's events.
    class Listener
    {
    public:
        virtual void captureFailed(const char *why) = 0;
        virtual void captureReady() = 0;

    protected:
        ~Listener() = default;
    };

    explicit ScreencopyCapture(Listener &listener)
        : m_listener(listener)
    {
    }
    ~ScreencopyCapture() { reset(); }
    ScreencopyCapture(const ScreencopyCapture &) = delete;
    ScreencopyCapture &operator=(const ScreencopyCapture &) = delete;

    // Asks for the output's next frame, with the pointer left out where the
    // compositor draws it apart (a hardware pointer). transform is the
    // output's (wl_output's), in whose buffer orientation the frame comes.
    void start(zwlr_screencopy_manager_v1 *manager, std::uint32_t managerVersion, wl_shm *shm, wl_output *output,
               std::int32_t transform);
    // Lets go of the frame and the images.
    void reset();

    bool isCaptured() const { return m_captured; }
    // The frozen image's size in physical pixels, upright; 0 until captured.
    int width() const { return m_captured ? m_imageWidth : 0; }
    int height() const { return m_captured ? m_imageHeight : 0; }
    // The frozen image, to be shown; nullptr until captured.
    wl_buffer *image() const { return m_image.buffer; }
    // The frozen image's pixels, width() x height(); nullptr until captured.
    const std::uint32_t *pixels() const { return static_cast<const std::uint32_t *>(m_image.data); }
    // The captured colour at a physical pixel of the frame.
    std::optional<Rgb> colourAt(int x, int y) const;

private:
    static void frameBuffer(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t format, std::uint32_t width,
                            std::uint32_t height, std::uint32_t stride);
    static void frameFlags(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t flags);
    static void frameReady(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t);
    static void frameFailed(void *data, zwlr_screencopy_frame_v1 *);
    static void frameDamage(void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t)
    {
    }
    static void frameDmabuf(void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void frameBufferDone(void *data, zwlr_screencopy_frame_v1 *);
    static const zwlr_screencopy_frame_v1_listener frameListener;

    // Whether the event comes in the protocol's order; one out of it fails
    // the capture.
    bool inOrder(ScreencopySteps::Event event);
    void fail(const char *why);
    void copyFrame();
    void frameCopied();

    Listener &m_listener;
    wl_shm *m_shm = nullptr;
    std::int32_t m_transform = WL_OUTPUT_TRANSFORM_NORMAL;
    zwlr_screencopy_frame_v1 *m_frame = nullptr;
    ScreencopySteps m_steps;
    ShmBuffer m_copy;
    std::uint32_t m_format = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    bool m_hasBufferType = false;
    // The frozen image's size, upright.
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    // Why a buffer type the compositor offered was refused for its size.
    FrameRefusal m_refusedSize = FrameRefusal::None;
    bool m_yInverted = false;
    bool m_captured = false;
    ShmBuffer m_image;
};

} // namespace desktop
