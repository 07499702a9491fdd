// SPDX-License-Identifier: MIT
// mutter-grab <file.png> <width> <height>: the primary monitor of a headless
// GNOME session as a picture, for looking at what a failing test saw.
#include "mutterscreen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: mutter-grab <file.png> <width> <height>\n");
        return 2;
    }
    const MutterScreen screen;
    QDeadlineTimer deadline(10000);
    while (screen.isOpen() && !screen.pixel(0, 0) && !deadline.hasExpired())
        QThread::msleep(20);
    if (!screen.pixel(0, 0)) {
        std::fprintf(stderr, "mutter-grab: no frame from mutter\n");
        return 1;
    }
    const QImage image = screen.picture(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt());
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
