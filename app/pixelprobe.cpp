// SPDX-License-Identifier: MIT
// Screen reads in Qt's types.
#include "pixelprobe.h"

QColor opaqueColour(desktop::Rgb pixel)
{
    return QColor(pixel.red, pixel.green, pixel.blue, 255);
}

QColor probePixel(const desktop::ScreenReader *screen, int x, int y)
{
    const std::optional<desktop::Rgb> pixel = screen ? screen->pixelAt(x, y) : std::nullopt;
    return pixel ? opaqueColour(*pixel) : QColor();
}

// The pointer position comes from the same service as the pixel, in the
// screen's own pixels: with a scaled interface QCursor::pos() could not name
// every physical pixel.
std::optional<QPoint> probePointer(const desktop::ScreenReader *screen)
{
    const std::optional<desktop::Point> pointer = screen ? screen->pointerPosition() : std::nullopt;
    if (!pointer)
        return std::nullopt;
    return QPoint(pointer->x, pointer->y);
}
