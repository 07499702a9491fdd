// SPDX-License-Identifier: MIT
#pragma once

// Screen reads in Qt's types: where a pixel and the pointer of the desktop
// services become a QColor and a QPoint, for the live preview and samples alike.

#include "desktopservices.h"

#include <QColor>
#include <QPoint>

#include <optional>

// A pixel read off the screen, always opaque.
QColor opaqueColour(desktop::Rgb pixel);

// The opaque colour of one pixel of screen, in the screen's own pixels; an
// invalid QColor when screen is null or the pixel cannot be read.
QColor probePixel(const desktop::ScreenReader *screen, int x, int y);

// The pointer in the same pixels as probePixel; nothing when screen is null
// or the pointer's position is unknown.
std::optional<QPoint> probePointer(const desktop::ScreenReader *screen);
