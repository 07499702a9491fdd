// SPDX-License-Identifier: MIT
#pragma once

#include "testpaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSize>
#include <QString>

// sway-pointer, a virtual pointer over a headless sway session's layout
// (whose backend has none), one step at a time: "move X Y", "click left",
// "click right". Ends with its owner.
class SwayPointer
{
public:
    ~SwayPointer() { stop(); }

    // Whether sway-pointer was built (it needs libwayland-dev).
    static bool isBuilt()
    {
#ifdef SWAY_POINTER
        return true;
#else
        return false;
#endif
    }

    // Starts afresh for a layout of that size; true once the pointer is on the seat.
    bool start(const QSize &layout)
    {
        stop();
#ifdef SWAY_POINTER
        process.start(testPath(SWAY_POINTER), {QString::number(layout.width()), QString::number(layout.height())});
#else
        Q_UNUSED(layout);
#endif
        if (!process.waitForStarted())
            return false;
        QDeadlineTimer deadline(5000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(100);
        return process.readLine().trimmed() == "ready";
    }

    bool isRunning() const { return process.state() == QProcess::Running; }

    // One step, done once sway-pointer says so; this process's events are
    // served meanwhile, so that its windows can answer the compositor.
    bool step(const QString &step)
    {
        if (!isRunning())
            return false;
        process.write(step.toLatin1() + '\n');
        QDeadlineTimer deadline(5000);
        while (!process.canReadLine() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForReadyRead(10);
        }
        return process.readLine().trimmed() == "ok";
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

private:
    QProcess process;
};
