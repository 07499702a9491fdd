// SPDX-License-Identifier: MIT
#pragma once

// The main window's swatch as a test that runs the window in its own process
// reads it: the colour it is filled with, whether it shows "no colour", its
// tool tip and its description.

#include "mousedetectwidget.h"

#include <QBrush>
#include <QColor>
#include <QDeadlineTimer>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

inline MouseDetectWidget *swatchOf(const QWidget *window)
{
    return window->findChild<MouseDetectWidget *>(QStringLiteral("widget"));
}

inline QColor swatchColour(const QWidget *window)
{
    return swatchOf(window)->palette().color(QPalette::Window);
}

// The swatch's look for "no colour": anything but a plain fill.
inline bool swatchShowsNoColour(const QWidget *window)
{
    return swatchOf(window)->palette().brush(QPalette::Window).style() != Qt::SolidPattern;
}

inline QString swatchToolTip(const QWidget *window)
{
    return swatchOf(window)->toolTip();
}

// What it says of its colour to assistive technology ("#ff8000").
inline QString swatchDescription(const QWidget *window)
{
    return swatchOf(window)->accessibleDescription();
}

// Points at `to` with move(x, y) until the swatch shows colour or timeoutMs
// pass. Every other move is a pixel to the right: each one is a motion,
// which the live preview reads from.
template <typename Move>
bool pointUntilSwatchShows(const QWidget *window, Move move, QPoint to, const QColor &colour, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (int step = 0; swatchColour(window) != colour && !deadline.hasExpired(); ++step) {
        move(to.x() + step % 2, to.y());
        QTest::qWait(150);
    }
    return swatchColour(window) == colour;
}
