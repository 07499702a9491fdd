// SPDX-License-Identifier: MIT
#pragma once

// An X server of a test's own (Xvfb), for what the shared display cannot show:
// other colour depths, more than one screen, and a display that goes away
// under its clients.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class PrivateXServer
{
public:
    // screens: how many X screens of that size and depth.
    explicit PrivateXServer(int depth, int width = 640, int height = 480, int screens = 1)
    {
        // -displayfd 1: the server picks a free display and prints its number.
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")};
        for (int screen = 0; screen < screens; ++screen)
            arguments << QStringLiteral("-screen") << QString::number(screen)
                      << QStringLiteral("%1x%2x%3").arg(width).arg(height).arg(depth);
        process.start(QStringLiteral("Xvfb"), arguments);
        QDeadlineTimer deadline(kStartTimeoutMs);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired()
               && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(int(deadline.remainingTime()));
            out += process.readAllStandardOutput();
        }
        if (out.contains('\n'))
            name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    }

    ~PrivateXServer()
    {
        restoreDisplay();
        stop();
    }

    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool isRunning() const { return !name.isEmpty() && process.state() == QProcess::Running; }
    QString display() const { return name; }

    // Points DISPLAY at this server until restoreDisplay() or the end of the
    // server object, so that code which opens "the" display opens this one.
    void makeCurrent()
    {
        if (!overriding) {
            previousDisplay = qgetenv("DISPLAY");
            overriding = true;
        }
        qputenv("DISPLAY", name.toLatin1());
    }

    void restoreDisplay()
    {
        if (overriding)
            qputenv("DISPLAY", previousDisplay);
        overriding = false;
    }

    // Ends the server: every client's connection breaks.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }

private:
    static constexpr int kStartTimeoutMs = 10000;

    QProcess process;
    QString name;
    QByteArray previousDisplay;
    bool overriding = false;
};
