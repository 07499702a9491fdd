// SPDX-License-Identifier: MIT
#include "shmpixels.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace desktop {

namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;
constexpr std::uint32_t kEightBits = 0xffu;
constexpr std::uint32_t kTenBits = 0x3ffu;
constexpr int kBytesPerPixel = 4;
// Fractional scales come in steps of 1/120 (as wp_fractional_scale names them).
constexpr double kScaleSteps = 120.0;

// Which colour has the highest colour bits, and how many bits each colour has. Alpha and unused
// bits are not told apart, as the result is opaque either way.
enum class Layout { RedHigh8, BlueHigh8, RedHigh10, BlueHigh10 };

// On false the layout is left unset, so callers must look at the answer before they read it.
bool layoutOf(std::uint32_t format, Layout *layout)
{
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        *layout = Layout::RedHigh8;
        return true;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        *layout = Layout::BlueHigh8;
        return true;
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        *layout = Layout::RedHigh10;
        return true;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        *layout = Layout::BlueHigh10;
        return true;
    default:
        return false;
    }
}

std::uint32_t eightOfTen(std::uint32_t value)
{
    // Adding half the divisor rounds to the nearest value instead of down: 1023 gives 255, and 512
    // gives 131071 / 1023 = 128.
    return (value * kEightBits + kTenBits / 2) / kTenBits;
}

std::uint32_t xrgbOf(std::uint32_t word, Layout layout)
{
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    switch (layout) {
    case Layout::RedHigh8:
        // The colours are in the target's places already; only the top byte is overwritten,
        // whatever it held.
        return word | kOpaque;
    case Layout::BlueHigh8:
        red = word & kEightBits;
        green = (word >> 8) & kEightBits;
        blue = (word >> 16) & kEightBits;
        break;
    case Layout::RedHigh10:
        red = eightOfTen((word >> 20) & kTenBits);
        green = eightOfTen((word >> 10) & kTenBits);
        blue = eightOfTen(word & kTenBits);
        break;
    case Layout::BlueHigh10:
        red = eightOfTen(word & kTenBits);
        green = eightOfTen((word >> 10) & kTenBits);
        blue = eightOfTen((word >> 20) & kTenBits);
        break;
    }
    return kOpaque | red << 16 | green << 8 | blue;
}

} // namespace

bool isReadableShmFormat(std::uint32_t shmFormat)
{
    Layout layout;
    return layoutOf(shmFormat, &layout);
}

bool isEightBitShmFormat(std::uint32_t shmFormat)
{
    Layout layout;
    return layoutOf(shmFormat, &layout) && (layout == Layout::RedHigh8 || layout == Layout::BlueHigh8);
}

bool isOutputTransform(std::int32_t transform)
{
    // The protocol numbers its eight transforms 0 to 7 without a gap, so a range check is enough.
    return transform >= WL_OUTPUT_TRANSFORM_NORMAL && transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

bool swapsSides(std::int32_t transform)
{
    // The odd numbers are the quarter turns, plain (1 and 3) and flipped (5 and 7).
    return isOutputTransform(transform) && transform % 2 == 1;
}

// Takes the frame's own sizes, not the upright ones. For a frame 4 wide and 3 high at 90 degrees
// the upright picture is 3 wide and 4 high: its first pixel (0, 0) is frame pixel (0, 2), and its
// last, (2, 3), is (3, 0).
Point framePixelOf(Point upright, int frameWidth, int frameHeight, std::int32_t transform)
{
    const int x = upright.x;
    const int y = upright.y;
    // The far side of the frame, counted back from.
    const int right = frameWidth - 1;
    const int bottom = frameHeight - 1;
    switch (transform) {
    case WL_OUTPUT_TRANSFORM_90:
        return {y, bottom - x};
    case WL_OUTPUT_TRANSFORM_180:
        return {right - x, bottom - y};
    case WL_OUTPUT_TRANSFORM_270:
        return {right - y, x};
    case WL_OUTPUT_TRANSFORM_FLIPPED:
        return {right - x, y};
    case WL_OUTPUT_TRANSFORM_FLIPPED_90:
        return {y, x};
    case WL_OUTPUT_TRANSFORM_FLIPPED_180:
        return {x, bottom - y};
    case WL_OUTPUT_TRANSFORM_FLIPPED_270:
        return {right - y, bottom - x};
    default:
        return upright;
    }
}

bool toXrgb8888(const void *source, int width, int height, int stride, std::uint32_t shmFormat, bool yInverted,
                std::uint32_t *target, std::int32_t transform)
{
    Layout layout;
    // All refusals come before the first read or write, so on false the target is untouched. On
    // true it has been filled with width * height words without padding.
    if (!layoutOf(shmFormat, &layout) || frameBytes(width, height, stride).refusal != FrameRefusal::None
        || !isOutputTransform(transform))
        return false;
    const auto *bytes = static_cast<const unsigned char *>(source);
    const int uprightWidth = swapsSides(transform) ? height : width;
    const int uprightHeight = swapsSides(transform) ? width : height;
    // Each row of the upright picture is a straight line through the frame:
    // from the frame pixel of its first pixel, one step along it a pixel.
    const Point first = framePixelOf({0, 0}, width, height, transform);
    // In a picture one pixel wide or high this point or the next may lie outside the frame. They
    // serve only to work out the steps and are not read from.
    const Point second = framePixelOf({1, 0}, width, height, transform);
    const Point below = framePixelOf({0, 1}, width, height, transform);
    // Byte offsets: the frame's top row is its last stored one where y is inverted.
    const std::ptrdiff_t rowStep = yInverted ? -std::ptrdiff_t(stride) : std::ptrdiff_t(stride);
    // With 3 rows of 16 bytes and y inverted, the top row starts at byte 32 and each row further
    // down lies 16 bytes earlier, the bottom one at 0.
    const std::ptrdiff_t topRow = yInverted ? std::ptrdiff_t(height - 1) * stride : 0;
    const auto offsetOf = [&](Point pixel) { return topRow + pixel.y * rowStep + pixel.x * kBytesPerPixel; };
    const std::ptrdiff_t start = offsetOf(first);
    // Signed, as a step may go backwards. For a 4x3 frame with rows of 16 bytes at 90 degrees, not
    // inverted, start is 32, along is -16 (one frame row up) and down is 4 (one frame pixel to the
    // right).
    const std::ptrdiff_t along = offsetOf(second) - start;
    const std::ptrdiff_t down = offsetOf(below) - start;
    for (int y = 0; y < uprightHeight; ++y) {
        std::ptrdiff_t at = start + y * down;
        std::uint32_t *out = target + std::size_t(y) * std::size_t(uprightWidth);
        for (int x = 0; x < uprightWidth; ++x, at += along) {
            std::uint32_t word;
            // Little-endian words, as wl_shm defines them; rows need not be aligned.
            std::memcpy(&word, bytes + at, sizeof(word));
            out[x] = xrgbOf(word, layout);
        }
    }
    return true;
}

Rgb rgbOfXrgb8888(std::uint32_t word)
{
    // Each cast keeps the low eight bits, so the top byte drops out.
    return Rgb{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)};
}

int framePixelAt(double surfaceCoordinate, int surfaceSize, int frameSize)
{
    // An empty frame would also give the clamp below an upper bound under its lower one, which
    // std::clamp does not allow.
    if (surfaceSize <= 0 || frameSize <= 0)
        return 0;
    // The surface's size is a whole number, so this ratio can be slightly off the real scale. A
    // frame 1366 wide on a surface 1093 wide gives 1.24977, which the next step rounds to 150/120
    // = 1.25. At coordinate 1092 that makes pixel 1365 instead of 1364.
    double scale = double(frameSize) / surfaceSize;
    const double stepped = std::round(scale * kScaleSteps) / kScaleSteps;
    // The rounded scale is used only if it gives the frame's size back to within a pixel (1.25 *
    // 1093 = 1366.25); otherwise the plain ratio stays.
    if (std::abs(stepped * surfaceSize - frameSize) < 1.0)
        scale = stepped;
    const int pixel = int(std::floor(surfaceCoordinate * scale));
    // Coordinates before the surface or at its far edge give the first or the last pixel, so the
    // result is always a valid index.
    return std::clamp(pixel, 0, frameSize - 1);
}

} // namespace desktop
