// SPDX-License-Identifier: MIT
#pragma once

#include "desktopservices.h"

#include <QColor>
#include <QCursor>
#include <QTest>
#include <QWidget>

// A borderless window of one known colour, placed where the tests point at.
class ColourPatch : public QWidget
{
public:
    ColourPatch(const QColor &colour, const QRect &geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setColour(colour);
        setGeometry(geometry);
        show();
    }

    void setColour(const QColor &colour)
    {
        QPalette fill = palette();
        fill.setColor(QPalette::Window, colour);
        setPalette(fill);
        setAutoFillBackground(true);
        update();
    }

    // True once the screen really shows the colour at the patch's centre.
    bool shows(const QColor &colour) const
    {
        const QPoint centre = geometry().center();
        const auto pixel = desktop::Screen().pixelAt(centre.x(), centre.y());
        return pixel && QColor(pixel->red, pixel->green, pixel->blue) == colour;
    }

    void pointAtCentre() const { QCursor::setPos(geometry().center()); }
};
