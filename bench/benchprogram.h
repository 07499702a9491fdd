// SPDX-License-Identifier: MIT
#pragma once

#include "xdesktop.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// A desktop program under measurement: started, seen to map its window,
// closed as a user closes it. Its error output goes to a file, so that a
// chatty program never blocks on a full pipe.
class BenchProgram
{
public:
    BenchProgram(const QString &name, const QString &path);
    ~BenchProgram();
    BenchProgram(const BenchProgram &) = delete;
    BenchProgram &operator=(const BenchProgram &) = delete;

    QString name() const { return label; }

    // Starts the program and waits until its window is mapped.
    bool start(XDesktop &desktop, int timeoutMs);
    // From exec to the window being mapped.
    double startUpMs() const { return startUp; }
    qint64 pid() const { return process.processId(); }
    xcb_window_t window() const { return mainWindow; }

    // Waits until the error output holds the text at least count times.
    bool waitForErrorOutput(const QString &text, int count, int timeoutMs);

    // Closes the window as a window manager would; kills the program if it is
    // still running at the deadline. True when it ended by itself.
    bool close(XDesktop &desktop, int timeoutMs);

private:
    QString label;
    QString path;
    QProcess process;
    QTemporaryFile errors;
    xcb_window_t mainWindow = XCB_WINDOW_NONE;
    double startUp = 0;
};
