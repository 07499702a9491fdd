// SPDX-License-Identifier: MIT
#pragma once

#include "mutterinput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <functional>

// Accepts the share dialog of xdg-desktop-portal-gnome as a user would: a
// click on the only monitor's row, then on "Share", until shared() says the
// cast runs. The dialog (520 pixels wide, centred on the primary monitor) takes a click
// only after the pointer moved over it, so each click comes after a move.
// With several monitors, the dialog lists one row each, all to be chosen.
inline bool acceptShareDialog(MutterInput &input, const std::function<bool()> &shared, int timeoutMs,
                              int monitors = 1)
{
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const QPoint centre(monitor.width() / 2, monitor.height() / 2);
    constexpr int kRowHeight = 55;
    const QPoint share = centre + QPoint(212, -128);
    const auto clickAt = [&input](const QPoint &point) {
        input.movePointer(point.x() - 1, point.y() - 1);
        input.movePointer(point.x(), point.y());
        input.click();
    };
    const auto waitFor = [&shared](int ms) {
        QDeadlineTimer pause(ms);
        while (!shared() && !pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return shared();
    };

    // The dialog comes a moment after the request, and a click on the row
    // before it is there is lost, while a second click on the row takes the
    // monitor out of the selection again: row and "Share" are clicked in
    // turns until the cast runs.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (waitFor(1500))
            return true;
        for (int row = 0; row < monitors; ++row) {
            clickAt(centre + QPoint(0, 25 + row * kRowHeight));
            if (waitFor(500))
                return true;
        }
        clickAt(share);
    }
    return shared();
}
