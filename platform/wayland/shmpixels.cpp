// SPDX-License-Identifier: MIT
#include "shmpixels.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace desktop {

namespace {

// Turns captured wl_shm frames into opaque XRGB words and maps surface coordinates to frame
// pixels. layoutOf() sorts the accepted formats into four channel layouts, and both format queries
// and toXrgb8888() go through it, so they agree on what is readable. xrgbOf() then converts each
// word by its layout.
constexpr std::uint32_t kOpaque = 0xff000000u;
constexpr std::uint32_t kEightBits = 0xffu;
constexpr std::uint32_t kTenBits = 0x3ffu;
constexpr int kBytesPerPixel = 4;
// Fractional scales come in steps of 1/120 (as wp_fractional_scale names them).
constexpr double kScaleSteps = 120.0;

enum class Layout { RedHigh8, BlueHigh8, RedHigh10, BlueHigh10 };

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
    // Adding half the divisor rounds to the nearest value: 512 becomes 131071 / 1023 = 128, where
    // plain division would give 127; 1023 gives 255.
    return (value * kEightBits + kTenBits / 2) / kTenBits;
}

std::uint32_t xrgbOf(std::uint32_t word, Layout layout)
{
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    switch (layout) {
    case Layout::RedHigh8:
        // The channels already stand in the target's order; only the top byte, alpha or unused, is
        // forced to opaque.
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
    // An unknown format leaves layout unset, so the check must come before layout is read.
    return layoutOf(shmFormat, &layout) && (layout == Layout::RedHigh8 || layout == Layout::BlueHigh8);
}

// The target needs room for width * height words, since its rows are packed without the source's
// stride padding. A refused format or size leaves it untouched.
bool toXrgb8888(const void *source, int width, int height, int stride, std::uint32_t shmFormat, bool yInverted,
                std::uint32_t *target)
{
    Layout layout;
    if (!layoutOf(shmFormat, &layout) || frameBytes(width, height, stride).refusal != FrameRefusal::None)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(source);
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = bytes + std::size_t(yInverted ? height - 1 - y : y) * std::size_t(stride);
        std::uint32_t *out = target + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            std::uint32_t word;
            // Little-endian words, as wl_shm defines them; rows need not be aligned.
            std::memcpy(&word, row + std::size_t(x) * kBytesPerPixel, sizeof(word));
            out[x] = xrgbOf(word, layout);
        }
    }
    return true;
}

Rgb rgbOfXrgb8888(std::uint32_t word)
{
    return Rgb{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)};
}

int framePixelAt(double surfaceCoordinate, int surfaceSize, int frameSize)
{
    if (surfaceSize <= 0 || frameSize <= 0)
        return 0;
    double scale = double(frameSize) / surfaceSize;
    const double stepped = std::round(scale * kScaleSteps) / kScaleSteps;
    // The compositor rounds frame sizes to whole pixels, which skews the plain ratio. For 1001 to
    // 1502 the ratio is about 1.5005, the step 1.5, and 1.5 * 1001 = 1501.5 lies within a pixel of
    // 1502, so 1.5 is used: coordinate 999.2 gives pixel 1498, not 1499.
    if (std::abs(stepped * surfaceSize - frameSize) < 1.0)
        scale = stepped;
    const int pixel = int(std::floor(surfaceCoordinate * scale));
    // A coordinate on the far edge or outside the surface lands on the nearest border pixel.
    return std::clamp(pixel, 0, frameSize - 1);
}

} // namespace desktop
