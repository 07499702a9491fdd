// SPDX-License-Identifier: MIT
// The loupe of the own pick: its sub-surface, its place and its picture.
#include "pickloupe.h"

#include "pickedoutput.h"
#include "pickglobals.h"
#include "picklog.h"

#include "viewporter-client-protocol.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

constexpr int kBytesPerPixel = 4;
// Physical pixels of frame around the magnified cells.
constexpr int kBorder = 2;
// Logical pixels between the picked pixel and the loupe: past the crosshair.
constexpr int kGap = 16;
// The text line under the cells, in logical pixels.
constexpr int kTextLine = 18;
constexpr int kTextSize = 12;
constexpr int kTextPadding = 6;
constexpr std::uint32_t kFrame = PickLoupe::kFrameColour;
constexpr std::uint32_t kOffCapture = 0xff202020u;
constexpr std::uint32_t kOpaque = 0xff000000u;
const QColor kTextColour(0xff, 0xff, 0xff);
const QColor kOutlineOuter(0, 0, 0);
const QColor kOutlineInner(0xff, 0xff, 0xff);

constexpr int kCellsSide = PickLoupe::kCells * PickLoupe::kZoom;

// The smallest step of logical pixels that is a whole number of physical
// ones (2 at scale 1.5): a loupe placed on it shows its cells unblurred.
int snapOf(double scale)
{
    for (int step = 1; step <= 4; ++step) {
        if (std::abs(step * scale - std::round(step * scale)) < 1e-3)
            return step;
    }
    return 1;
}

// Where the cells start across a buffer that wide: in its middle.
int cellsLeft(int bufferWidth)
{
    return (bufferWidth - kCellsSide) / 2;
}

int roundUpTo(int value, int step)
{
    return (value + step - 1) / step * step;
}

QFont textFont(double scale)
{
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(kTextSize * scale))));
    return font;
}

} // namespace

Point loupePlace(int width, int height, double x, double y, int loupeWidth, int loupeHeight, int snap)
{
    const auto along = [snap](int size, double at, int loupe) {
        int start = int(std::floor(at)) + kGap;
        if (start + loupe > size)
            start = int(std::ceil(at)) - kGap - loupe;
        start = std::clamp(start, 0, std::max(0, size - loupe));
        // Down to the step, which keeps it inside.
        return snap > 1 ? start / snap * snap : start;
    };
    return {along(width, x, loupeWidth), along(height, y, loupeHeight)};
}

const wl_buffer_listener PickLoupe::bufferListener = {&PickLoupe::bufferReleased};

void PickLoupe::bufferReleased(void *data, wl_buffer *)
{
    static_cast<Buffer *>(data)->busy = false;
}

bool PickLoupe::show(const PickGlobals &globals, const Source &source, Point pixel, const std::string &text)
{
    if (!globals.subcompositor || !source.overlay || !source.pixels || source.overlayWidth <= 0
        || source.overlayHeight <= 0 || source.frameWidth <= 0 || source.frameHeight <= 0)
        return false;
    if (!attachTo(globals, source.overlay))
        return false;
    // Without a viewport the buffer can only be scaled by a whole number.
    double scale = double(source.frameWidth) / source.overlayWidth;
    if (!m_viewport)
        scale = std::max(1.0, std::round(scale));
    const int snap = m_viewport ? snapOf(scale) : 1;

    const QString line = QString::fromStdString(text);
    const int textWidth = line.isEmpty() ? 0 : QFontMetrics(textFont(scale)).horizontalAdvance(line);
    const int padding = int(std::lround(kTextPadding * scale));
    const int physicalWidth = std::max(kCellsSide + 2 * kBorder, textWidth + 2 * padding);
    const int physicalHeight = kCellsSide + 2 * kBorder + (line.isEmpty() ? 0 : int(std::lround(kTextLine * scale)));
    const int width = roundUpTo(int(std::ceil(physicalWidth / scale)), snap);
    const int height = roundUpTo(int(std::ceil(physicalHeight / scale)), snap);
    const int bufferWidth = int(std::lround(width * scale));
    const int bufferHeight = int(std::lround(height * scale));

    Buffer *buffer = freeBuffer(globals.shm, bufferWidth, bufferHeight);
    if (!buffer)
        return false;
    paint(*buffer, source, pixel, text, scale);

    const double x = (pixel.x + 0.5) * source.overlayWidth / source.frameWidth;
    const double y = (pixel.y + 0.5) * source.overlayHeight / source.frameHeight;
    m_place = loupePlace(source.overlayWidth, source.overlayHeight, x, y, width, height, snap);
    m_width = width;
    m_height = height;
    const int half = kCells / 2;
    m_middle = {int(std::lround(m_place.x * scale)) + cellsLeft(bufferWidth) + half * kZoom + kZoom / 2,
                int(std::lround(m_place.y * scale)) + kBorder + half * kZoom + kZoom / 2};

    wl_surface_attach(m_surface, buffer->shm.buffer, 0, 0);
    buffer->busy = true;
    if (m_viewport)
        wp_viewport_set_destination(m_viewport, width, height);
    else
        wl_surface_set_buffer_scale(m_surface, int(scale));
    wl_surface_damage(m_surface, 0, 0, width, height);
    wl_surface_commit(m_surface);
    // The place, and the sub-surface's picture with it, go with the overlay.
    wl_subsurface_set_position(m_subsurface, m_place.x, m_place.y);
    wl_surface_commit(m_parent);
    return true;
}

bool PickLoupe::show(const PickGlobals &globals, const PickedOutput &output, Point pixel,
                     const ScreenReader::ColourText &text)
{
    const std::optional<Rgb> colour = output.capture.colourAt(pixel.x, pixel.y);
    const std::string line = colour && text ? text(*colour) : std::string();
    const Source source{output.overlay.surface(), output.overlay.width(), output.overlay.height(),
                        output.capture.pixels(),  output.capture.width(), output.capture.height()};
    if (!show(globals, source, pixel, line))
        return false;
    // For tests: where it is, and where its middle square shows the pixel.
    qCDebug(lcPick, "Loupe at %d,%d (%dx%d) on the output at %d,%d over pixel %d,%d, its middle at %d,%d: %s",
            m_place.x, m_place.y, m_width, m_height, output.place.layoutX, output.place.layoutY, pixel.x, pixel.y,
            m_middle.x, m_middle.y, line.c_str());
    return true;
}

void PickLoupe::reset()
{
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    m_viewport = nullptr;
    if (m_subsurface)
        wl_subsurface_destroy(m_subsurface);
    m_subsurface = nullptr;
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_surface = nullptr;
    m_parent = nullptr;
    for (Buffer &buffer : m_buffers) {
        buffer.shm.reset();
        buffer.busy = false;
        buffer.width = 0;
        buffer.height = 0;
    }
    m_width = 0;
    m_height = 0;
}

bool PickLoupe::attachTo(const PickGlobals &globals, wl_surface *overlay)
{
    if (m_parent == overlay && m_surface)
        return true;
    // Onto another output's overlay: a sub-surface belongs to one parent.
    reset();
    m_surface = wl_compositor_create_surface(globals.compositor);
    m_subsurface = wl_subcompositor_get_subsurface(globals.subcompositor, m_surface, overlay);
    if (!m_surface || !m_subsurface) {
        reset();
        return false;
    }
    m_parent = overlay;
    // The pointer goes through it to the overlay below.
    wl_region *nowhere = wl_compositor_create_region(globals.compositor);
    wl_surface_set_input_region(m_surface, nowhere);
    wl_region_destroy(nowhere);
    if (globals.viewporter)
        m_viewport = wp_viewporter_get_viewport(globals.viewporter, m_surface);
    wl_subsurface_place_above(m_subsurface, overlay);
    return true;
}

PickLoupe::Buffer *PickLoupe::freeBuffer(wl_shm *shm, int width, int height)
{
    // The one not shown last, unless the compositor still reads it and the other is free.
    Buffer *chosen = &m_buffers[1 - m_lastShown];
    if (chosen->busy && !m_buffers[m_lastShown].busy)
        chosen = &m_buffers[m_lastShown];
    m_lastShown = std::size_t(chosen - m_buffers.data());
    if (chosen->shm.buffer && chosen->width == width && chosen->height == height)
        return chosen;
    if (!chosen->shm.create(shm, width, height, width * kBytesPerPixel, WL_SHM_FORMAT_XRGB8888,
                            kPickMemoryName))
        return nullptr;
    wl_buffer_add_listener(chosen->shm.buffer, &bufferListener, chosen);
    chosen->width = width;
    chosen->height = height;
    chosen->busy = false;
    return chosen;
}

void PickLoupe::paint(Buffer &buffer, const Source &source, Point pixel, const std::string &text, double scale)
{
    auto *pixels = static_cast<std::uint32_t *>(buffer.shm.data);
    std::fill(pixels, pixels + std::size_t(buffer.width) * std::size_t(buffer.height), kFrame);
    const int left = cellsLeft(buffer.width);
    const int top = kBorder;
    const int half = kCells / 2;
    // Each captured pixel a square of kZoom, copied as it is: no smoothing.
    for (int row = 0; row < kCells; ++row) {
        const int y = pixel.y - half + row;
        for (int column = 0; column < kCells; ++column) {
            const int x = pixel.x - half + column;
            const bool inside = x >= 0 && y >= 0 && x < source.frameWidth && y < source.frameHeight;
            const std::uint32_t colour = inside
                ? (source.pixels[std::size_t(y) * std::size_t(source.frameWidth) + std::size_t(x)] | kOpaque)
                : kOffCapture;
            for (int dy = 0; dy < kZoom; ++dy) {
                std::uint32_t *line = pixels + std::size_t(top + row * kZoom + dy) * std::size_t(buffer.width)
                    + std::size_t(left + column * kZoom);
                std::fill(line, line + kZoom, colour);
            }
        }
    }
    QImage image(static_cast<uchar *>(buffer.shm.data), buffer.width, buffer.height, buffer.width * kBytesPerPixel,
                 QImage::Format_RGB32);
    QPainter painter(&image);
    // The middle pixel's outline lies on its neighbours: its own square stays whole.
    const QRect middle(left + half * kZoom, top + half * kZoom, kZoom, kZoom);
    painter.setPen(kOutlineInner);
    painter.drawRect(middle.adjusted(-1, -1, 0, 0));
    painter.setPen(kOutlineOuter);
    painter.drawRect(middle.adjusted(-2, -2, 1, 1));
    if (!text.empty()) {
        painter.setPen(kTextColour);
        painter.setFont(textFont(scale));
        const QRect line(0, top + kCellsSide, buffer.width, buffer.height - top - kCellsSide);
        painter.drawText(line, Qt::AlignCenter, QString::fromStdString(text));
    }
}

} // namespace desktop
