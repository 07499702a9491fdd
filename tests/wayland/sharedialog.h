// SPDX-License-Identifier: MIT
#pragma once

#include "mutterinput.h"
#include "mutterscreen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>

#include <functional>

// Accepts the share dialog of xdg-desktop-portal-gnome as a user would: a
// click on each monitor's row, then on "Share", until shared() says the cast
// runs. The dialog (520 pixels wide, centred on the primary monitor) lists one
// row per monitor; a chosen row shows a check mark at its right end, and a
// second click takes it out again. The tests watch the dialog through
// mutter's own screen cast and click a row only while it is not chosen. Each
// click comes after a move: the dialog takes a click only once the pointer
// moved over it. On a scaled primary monitor the dialog is as many times
// larger in the monitor's pixels, where the pointer moves and the screen is read.
inline bool acceptShareDialog(MutterInput &input, const std::function<bool()> &shared, int timeoutMs,
                              int monitors = 1)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    const qreal scale = primary->devicePixelRatio();
    const QSize monitor = primary->size() * scale;
    // The dialog's centre: the monitor's, and lower by half of GNOME Shell's
    // top bar where it runs (found from the dialog's edges once it shows).
    QPoint centre(monitor.width() / 2, monitor.height() / 2);
    constexpr int kRowHeight = 55;
    const auto rowAt = [&centre, scale](int row) { return centre + QPoint(0, 25 + row * kRowHeight) * scale; };
    const auto share = [&centre, scale] { return centre + QPoint(212, -119) * scale; };
    // Light grey inside the dialog, the desktop's dark blue elsewhere.
    const QPoint dialogBody = centre + QPoint(-240, 120) * scale;

    MutterScreen screen;
    const auto isLight = [&screen](const QPoint &point) {
        const auto colour = screen.pixel(point.x(), point.y());
        return colour && colour->red() > 200 && colour->green() > 200 && colour->blue() > 200;
    };
    const auto rowChosen = [&screen, &rowAt, scale](int row) {
        const QPoint mark = rowAt(row) + QPoint(205, 0) * scale;
        const QPoint reach = QPoint(10, 8) * scale;
        for (int y = mark.y() - reach.y(); y <= mark.y() + reach.y(); ++y) {
            for (int x = mark.x() - reach.x(); x <= mark.x() + reach.x(); ++x) {
                const auto colour = screen.pixel(x, y);
                if (colour && colour->red() < 120 && colour->green() < 120 && colour->blue() < 120)
                    return true;
            }
        }
        return false;
    };
    // A click on a row lands a little below its middle, and "Share" a little
    // below its button's: inside both under bare mutter and under the Shell's
    // top bar, where the dialog's centre may not be known yet (clicks made
    // before the first frame).
    const auto rowClick = [&rowAt, scale](int row) { return rowAt(row) + QPoint(0, 8) * scale; };
    const auto clickAt = [&input](const QPoint &point) {
        input.movePointer(point.x() - 1, point.y() - 1);
        input.movePointer(point.x(), point.y());
        input.click();
    };
    const auto waitFor = [&shared](int ms, const std::function<bool()> &done = [] { return false; }) {
        QDeadlineTimer pause(ms);
        while (!shared() && !done() && !pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return shared();
    };
    // A slow frame must not look like a missed click: a second click would
    // take the row out again.
    constexpr int kRowShownMs = 3000;

    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (waitFor(300))
            return true;
        if (!screen.isOpen()) {
            // Blind: rows and "Share" in turns.
            for (int row = 0; row < monitors; ++row) {
                clickAt(rowClick(row));
                if (waitFor(500))
                    return true;
            }
            clickAt(share());
            continue;
        }
        if (!isLight(dialogBody))
            continue;
        // Its top and bottom edges straight above and below a point of its body.
        int top = dialogBody.y();
        int bottom = dialogBody.y();
        while (top > 0 && isLight(QPoint(dialogBody.x(), top - 1)))
            --top;
        while (bottom + 1 < monitor.height() && isLight(QPoint(dialogBody.x(), bottom + 1)))
            ++bottom;
        centre.setY((top + bottom + 1) / 2);
        bool allChosen = true;
        for (int row = 0; row < monitors && allChosen; ++row) {
            if (!rowChosen(row)) {
                clickAt(rowClick(row));
                waitFor(kRowShownMs, [&rowChosen, row] { return rowChosen(row); });
                allChosen = false;
            }
        }
        if (allChosen)
            clickAt(share());
    }
    return shared();
}
