// SPDX-License-Identifier: MIT
// One output's frame by wlr-screencopy, copied and turned into the frozen image.
#include "screencopycapture.h"

#include "picklog.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <string>

namespace desktop {

namespace {

constexpr int kBytesPerPixel = 4;

} // namespace

// libwayland calls these by position, so they stand in the order of the protocol's events. The two
// events that the capture has no use for still need their empty handlers: a null entry aborts the
// client when its event comes.
const zwlr_screencopy_frame_v1_listener ScreencopyCapture::frameListener = {
    &ScreencopyCapture::frameBuffer, &ScreencopyCapture::frameFlags,  &ScreencopyCapture::frameReady,
    &ScreencopyCapture::frameFailed, &ScreencopyCapture::frameDamage, &ScreencopyCapture::frameDmabuf,
    &ScreencopyCapture::frameBufferDone};

// Expects a new object or one after reset(): what an earlier capture left, its frame and its
// buffer type included, is not cleared here.
void ScreencopyCapture::start(zwlr_screencopy_manager_v1 *manager, std::uint32_t managerVersion, wl_shm *shm,
                              wl_output *output, std::int32_t transform)
{
    m_shm = shm;
    m_transform = transform;
    m_steps = ScreencopySteps(managerVersion);
    // A hardware pointer stays out of it this way.
    m_frame = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
    // The frame's events come back with this pointer, so the object must stay where it is while
    // the frame lives; reset(), which the destructor calls too, destroys the frame.
    zwlr_screencopy_frame_v1_add_listener(m_frame, &frameListener, this);
}

void ScreencopyCapture::reset()
{
    // Null before start() and again after a successful capture, where frameCopied() has destroyed
    // the frame already.
    if (m_frame)
        zwlr_screencopy_frame_v1_destroy(m_frame);
    m_frame = nullptr;
    m_steps = ScreencopySteps();
    m_copy.reset();
    m_image.reset();
    m_hasBufferType = false;
    m_refusedSize = FrameRefusal::None;
    m_yInverted = false;
    m_captured = false;
    m_imageWidth = 0;
    m_imageHeight = 0;
}

std::optional<Rgb> ScreencopyCapture::colourAt(int x, int y) const
{
    // m_captured is asked besides the memory, because frameCopied() makes the image before it
    // fills it: after a failed conversion there is memory, but no picture to read.
    if (!m_captured || !m_image.data || x < 0 || y < 0 || x >= m_imageWidth || y >= m_imageHeight)
        return std::nullopt;
    const auto *pixels = static_cast<const std::uint32_t *>(m_image.data);
    // The frozen image has no padding between its rows, so the index needs only the width: in an
    // image 1920 wide, pixel (10, 2) is word 2 * 1920 + 10 = 3850.
    return rgbOfXrgb8888(pixels[std::size_t(y) * std::size_t(m_imageWidth) + std::size_t(x)]);
}

void ScreencopyCapture::frameBuffer(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t format,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t stride)
{
    auto *capture = static_cast<ScreencopyCapture *>(data);
    if (!capture->inOrder(ScreencopySteps::Event::Buffer))
        return;
    // In 64 bits: the compositor's sizes may be anything.
    const FrameRefusal refusal = frameBytes(width, height, stride).refusal;
    // Does not fail the capture yet: another type in the list may still do. The reason is kept for
    // copyFrame(), which gives it only if no usable type came.
    if (refusal != FrameRefusal::None) {
        qCDebug(lcPick, "Refused a frame of %ux%u with rows of %u bytes: %s", width, height, stride,
                frameRefusalText(refusal));
        capture->m_refusedSize = refusal;
    }
    const bool sane = refusal == FrameRefusal::None;
    // Of several types, an 8-bit one: it carries the screen's colours as they are.
    const bool better = !capture->m_hasBufferType
        || (!isEightBitShmFormat(capture->m_format) && isEightBitShmFormat(format));
    // The first readable type is kept, and only an 8-bit one replaces a 10-bit one. XRGB2101010
    // followed by XRGB8888 ends with the latter, and so does the reverse order.
    if (sane && isReadableShmFormat(format) && better) {
        capture->m_format = format;
        capture->m_width = int(width);
        capture->m_height = int(height);
        capture->m_stride = int(stride);
        capture->m_hasBufferType = true;
    }
    // Before version 3 this one event completes the list, so the copy is asked for here, or the
    // lack of a usable type reported. From version 3 on the list is still open, and
    // frameBufferDone() does it.
    if (capture->m_steps.wantsCopy())
        capture->copyFrame();
}

void ScreencopyCapture::frameFlags(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t flags)
{
    auto *capture = static_cast<ScreencopyCapture *>(data);
    // Only noted here; frameCopied() uses it once ready has come.
    if (capture->inOrder(ScreencopySteps::Event::Flags))
        capture->m_yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void ScreencopyCapture::frameReady(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t,
                                   std::uint32_t)
{
    auto *capture = static_cast<ScreencopyCapture *>(data);
    if (capture->inOrder(ScreencopySteps::Event::Ready))
        capture->frameCopied();
}

void ScreencopyCapture::frameFailed(void *data, zwlr_screencopy_frame_v1 *)
{
    auto *capture = static_cast<ScreencopyCapture *>(data);
    // take() has ended the steps by now, so the listener is told directly and not through fail().
    if (capture->inOrder(ScreencopySteps::Event::Failed))
        capture->m_listener.captureFailed("the compositor could not capture an output");
}

void ScreencopyCapture::frameBufferDone(void *data, zwlr_screencopy_frame_v1 *)
{
    auto *capture = static_cast<ScreencopyCapture *>(data);
    if (capture->inOrder(ScreencopySteps::Event::BufferDone))
        capture->copyFrame();
}

bool ScreencopyCapture::inOrder(ScreencopySteps::Event event)
{
    // take() moves the steps on as well as judging, so it must be called once for an event. A
    // refusal has already ended them: whatever follows is ignored, and the failure is reported
    // once.
    switch (m_steps.take(event)) {
    case ScreencopySteps::Verdict::Take:
        return true;
    case ScreencopySteps::Verdict::Refuse:
        m_listener.captureFailed("the compositor's capture events came out of the protocol's order");
        return false;
    case ScreencopySteps::Verdict::Ignore:
        return false;
    }
    return false;
}

void ScreencopyCapture::fail(const char *why)
{
    // Ended before the listener is told, so that events still on their way for this frame are
    // ignored and cannot report a second outcome.
    m_steps.end();
    m_listener.captureFailed(why);
}

void ScreencopyCapture::copyFrame()
{
    if (!m_hasBufferType && m_refusedSize != FrameRefusal::None) {
        // The text is a temporary that lasts only until fail() returns; a listener that wants it
        // longer must copy it.
        fail((std::string("the compositor's frame cannot be mapped: ") + frameRefusalText(m_refusedSize)).c_str());
        return;
    }
    if (!m_hasBufferType) {
        fail("the compositor offers no shared-memory frame format that Huesnap reads");
        return;
    }
    // Size, stride and format are exactly those the compositor offered: the protocol makes a
    // buffer that does not match them an error.
    if (!m_copy.create(m_shm, m_width, m_height, m_stride, m_format, kPickMemoryName)) {
        fail("no shared memory for the capture");
        return;
    }
    zwlr_screencopy_frame_v1_copy(m_frame, m_copy.buffer);
    // Without this the steps would stay at Listed, and the ready event would be refused as out of
    // order.
    m_steps.copyAsked();
}

void ScreencopyCapture::frameCopied()
{
    // Asked before the sizes are worked out, for swapsSides() answers false for an unknown
    // transform as it does for an unturned one.
    if (!isOutputTransform(m_transform)) {
        fail("the compositor named an output transform that Huesnap does not know");
        return;
    }
    // Turned back as the user sees the output.
    m_imageWidth = swapsSides(m_transform) ? m_height : m_width;
    // A frame of 1920x1080 with a transform of 90 degrees becomes an image 1080 wide and 1920
    // high.
    m_imageHeight = swapsSides(m_transform) ? m_width : m_height;
    // The order matters: the conversion writes into the memory that create() has just made, and is
    // skipped where that failed.
    if (!m_image.create(m_shm, m_imageWidth, m_imageHeight, m_imageWidth * kBytesPerPixel, WL_SHM_FORMAT_XRGB8888,
                        kPickMemoryName)
        || !toXrgb8888(m_copy.data, m_width, m_height, m_stride, m_format, m_yInverted,
                       static_cast<std::uint32_t *>(m_image.data), m_transform)) {
        fail("the captured frame could not be read");
        return;
    }
    // The capture's copy is kept once; the compositor's buffer goes.
    m_copy.reset();
    zwlr_screencopy_frame_v1_destroy(m_frame);
    m_frame = nullptr;
    // Set before the listener is told, since width(), height() and colourAt() give nothing until
    // then.
    m_captured = true;
    m_listener.captureReady();
}

} // namespace desktop
