// SPDX-License-Identifier: MIT
#include "desktopservices.h"
#include "xcbpointer.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace desktop {

const char *const kQtPlatformName = kQtX11Platform;

bool displayIsXWayland()
{
    static const bool isXWayland = [] {
        // XWayland names itself by an extension of its own.
        static const char kExtension[] = "XWAYLAND";
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        bool found = false;
        if (!xcb_connection_has_error(connection)) {
            const xcb_query_extension_cookie_t cookie =
                xcb_query_extension(connection, std::uint16_t(std::strlen(kExtension)), kExtension);
            if (xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
                found = reply->present;
                std::free(reply);
            }
        }
        xcb_disconnect(connection);
        return found;
    }();
    return isXWayland;
}

namespace {

// How a pixel value of the root window is laid out, as the server describes it.
struct PixelLayout {
    std::uint8_t bitsPerPixel = 0;
    bool mostSignificantByteFirst = false;
    std::uint8_t visualClass = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
};

constexpr int kMaxCoordinate = std::numeric_limits<std::int16_t>::max();
constexpr std::uint32_t kAllPlanes = ~std::uint32_t(0);
constexpr std::uint32_t kChannelMax = 255;
constexpr int kBitsPerByte = 8;
constexpr int kMaxBitsPerPixel = 32;

const xcb_visualtype_t *findVisual(const xcb_screen_t *screen, xcb_visualid_t id)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id)
                return visuals.data;
        }
    }
    return nullptr;
}

std::uint8_t bitsPerPixelOfDepth(const xcb_setup_t *setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

// One colour channel from a pixel value, scaled from the mask's width to 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u))
        ++shift;
    const std::uint32_t maximum = mask >> shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    return std::uint8_t((std::uint64_t(value) * kChannelMax + maximum / 2) / maximum);
}

} // namespace

struct Screen::Private {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_colormap_t colormap = XCB_COLORMAP_NONE;
    PixelLayout layout;

    std::optional<std::uint32_t> readPixelValue(int x, int y) const;
    std::optional<Rgb> lookUpColor(std::uint32_t pixel) const;
};

Screen::Screen()
    : d(std::make_unique<Private>())
{
    int screenNumber = 0;
    d->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d->connection))
        return;

    const xcb_setup_t *setup = xcb_get_setup(d->connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;

    const xcb_screen_t *screen = screens.data;
    const xcb_visualtype_t *visual = findVisual(screen, screen->root_visual);
    const std::uint8_t bitsPerPixel = bitsPerPixelOfDepth(setup, screen->root_depth);
    // Pixels that do not fill whole bytes only occur on monochrome and
    // 4-bit screens; they are not worth a bit-level decoder.
    if (!visual || bitsPerPixel == 0 || bitsPerPixel % kBitsPerByte != 0
        || bitsPerPixel > kMaxBitsPerPixel)
        return;

    d->layout.bitsPerPixel = bitsPerPixel;
    d->layout.mostSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    d->layout.visualClass = visual->_class;
    d->layout.redMask = visual->red_mask;
    d->layout.greenMask = visual->green_mask;
    d->layout.blueMask = visual->blue_mask;
    d->colormap = screen->default_colormap;
    d->root = screen->root;
}

Screen::~Screen()
{
    xcb_disconnect(d->connection);
}

bool Screen::isOpen() const
{
    return d->root != XCB_WINDOW_NONE && !xcb_connection_has_error(d->connection);
}

std::optional<Point> Screen::pointerPosition() const
{
    if (!isOpen())
        return std::nullopt;
    const XcbPointer<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
        d->connection, xcb_query_pointer(d->connection, d->root), nullptr));
    // On another X screen the pointer has no position in this root's pixels.
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return Point{reply->root_x, reply->root_y};
}

// The server answers with where the pointer is when it takes the query.
int Screen::pointerLagMs() const
{
    return 0;
}

std::optional<Rgb> Screen::pixelAt(int x, int y) const
{
    if (!isOpen())
        return std::nullopt;
    const std::optional<std::uint32_t> pixel = d->readPixelValue(x, y);
    if (!pixel)
        return std::nullopt;
    if (d->layout.visualClass == XCB_VISUAL_CLASS_TRUE_COLOR) {
        return Rgb{channel(*pixel, d->layout.redMask), channel(*pixel, d->layout.greenMask),
                   channel(*pixel, d->layout.blueMask)};
    }
    return d->lookUpColor(*pixel);
}

std::optional<std::uint32_t> Screen::Private::readPixelValue(int x, int y) const
{
    // The protocol carries 16-bit coordinates; larger ones would wrap onto
    // a real pixel instead of failing.
    if (x < 0 || y < 0 || x > kMaxCoordinate || y > kMaxCoordinate)
        return std::nullopt;

    // A point outside the root window fails with BadMatch, which arrives
    // here as a null reply.
    const XcbPointer<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x),
                      std::int16_t(y), 1, 1, kAllPlanes),
        nullptr));
    const int bytesPerPixel = layout.bitsPerPixel / kBitsPerByte;
    if (!reply || xcb_get_image_data_length(reply.get()) < bytesPerPixel)
        return std::nullopt;

    const std::uint8_t *data = xcb_get_image_data(reply.get());
    std::uint32_t pixel = 0;
    for (int i = 0; i < bytesPerPixel; ++i) {
        const int byte = layout.mostSignificantByteFirst ? i : bytesPerPixel - 1 - i;
        pixel = (pixel << kBitsPerByte) | data[byte];
    }
    return pixel;
}

std::optional<Rgb> Screen::Private::lookUpColor(std::uint32_t pixel) const
{
    // Colormapped screens: the pixel is an index, and the server knows its colour.
    const XcbPointer<xcb_query_colors_reply_t> reply(xcb_query_colors_reply(
        connection, xcb_query_colors(connection, colormap, 1, &pixel), nullptr));
    if (!reply || xcb_query_colors_colors_length(reply.get()) != 1)
        return std::nullopt;
    const xcb_rgb_t *rgb = xcb_query_colors_colors(reply.get());
    // Colour map entries have 16 bits per channel.
    return Rgb{std::uint8_t(rgb->red >> kBitsPerByte), std::uint8_t(rgb->green >> kBitsPerByte),
               std::uint8_t(rgb->blue >> kBitsPerByte)};
}

} // namespace desktop
