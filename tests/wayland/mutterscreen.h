// SPDX-License-Identifier: MIT
#pragma once

#include "wayland/pipewireframes.h"

#include <QColor>
#include <QDBusConnection>
#include <QImage>
#include <QObject>

#include <memory>

// The primary monitor of a headless GNOME session as the tests see it,
// recorded through mutter's own ScreenCast interface (no portal, no dialog):
// to watch a dialog that the tests drive, and to keep what a failing test saw.
class MutterScreen : public QObject
{
    Q_OBJECT

public:
    MutterScreen();
    ~MutterScreen() override;

    bool isOpen() const { return frames != nullptr; }
    // std::nullopt until the first frame has come.
    std::optional<QColor> pixel(int x, int y) const;
    QImage picture(int width, int height) const;

private slots:
    void streamAdded(uint node);

private:
    QDBusConnection bus;
    QString sessionPath;
    uint node = 0;
    std::unique_ptr<desktop::PipeWireFrames> frames;
};
