// SPDX-License-Identifier: MIT
#pragma once

// An X server of a test's own (Xvfb), for what the shared display cannot show:
// other colour depths, more than one screen, odd screen sizes and
// resolutions, resources of the desktop's own (Xft.dpi), and a display that
// goes away under its clients; or another X server program (Xwayland inside a
// Wayland session).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class PrivateXServer
{
public:
    // extraArguments go to Xvfb as they are ("-dpi", "100000").
    explicit PrivateXServer(int depth, int width = 640, int height = 480, const QStringList &extraArguments = {})
        : PrivateXServer(depth, width, height, 1, extraArguments)
    {
    }

    // screens: how many X screens of that size and depth.
    PrivateXServer(int depth, int width, int height, int screens, const QStringList &extraArguments = {})
        : PrivateXServer(QStringLiteral("Xvfb"), xvfbArguments(depth, width, height, screens) + extraArguments)
    {
    }

    // Any X server program that takes -displayfd, with its own arguments.
    PrivateXServer(const QString &program, const QStringList &arguments)
    {
        // -displayfd 1: the server picks a free display and prints its number.
        process.start(program, QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + arguments);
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

    // Adds lines ("Xft.dpi: 144") to the server's resource database, as a
    // desktop does at login; -noreset keeps them after xrdb leaves.
    bool mergeResources(const QByteArray &resources)
    {
        QProcess xrdb;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name);
        xrdb.setProcessEnvironment(environment);
        xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-nocpp"), QStringLiteral("-merge")});
        xrdb.write(resources);
        xrdb.closeWriteChannel();
        return xrdb.waitForFinished(kStartTimeoutMs) && xrdb.exitStatus() == QProcess::NormalExit
            && xrdb.exitCode() == 0;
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
    static QStringList xvfbArguments(int depth, int width, int height, int screens)
    {
        QStringList arguments{QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")};
        for (int screen = 0; screen < screens; ++screen)
            arguments << QStringLiteral("-screen") << QString::number(screen)
                      << QStringLiteral("%1x%2x%3").arg(width).arg(height).arg(depth);
        return arguments;
    }

    static constexpr int kStartTimeoutMs = 10000;

    QProcess process;
    QString name;
    QByteArray previousDisplay;
    bool overriding = false;
};
