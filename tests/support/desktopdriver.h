// SPDX-License-Identifier: MIT
#pragma once

// Drives the desktop from outside, as a user would: the real huesnap binary,
// xdotool for the pointer, keys and windows, xwininfo for geometry, xclip for
// the clipboard. Shared by the end-to-end tests.

#include "procfs.h"
#include "testpaths.h"
#include "windowtitles.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

namespace desktopdriver {

struct Result {
    int exitCode = -1;
    QString out;
};

// Runs a command to completion and returns its exit code and standard output.
inline Result run(const QString &program, const QStringList &arguments, int timeoutMs = 15000)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

// A program run to its end with both of its outputs; exitCode -1 when it did
// not end in time or crashed.
struct ServedRun {
    int exitCode = -1;
    QString out;
    QString err;
    // The standard output as it came, for a program that writes binary data.
    QByteArray outBytes;
};

// Runs a program to its end while this process's event loop keeps running, so
// that a window of this process (and the clipboard it offers) can answer it.
inline ServedRun runServingEvents(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                                  int timeoutMs = 15000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    ServedRun run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.outBytes = process.readAllStandardOutput();
    run.out = QString::fromUtf8(run.outBytes);
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// What a wlroots compositor shows, as grim reads it: the whole layout, or
// one output's physical pixels where it is named; a null image where grim
// read nothing.
inline QImage grimPicture(const QString &output = QString())
{
    QStringList arguments;
    if (!output.isEmpty())
        arguments << QStringLiteral("-o") << output;
    arguments << QStringLiteral("-t") << QStringLiteral("ppm") << QStringLiteral("-");
    QImage image;
    if (!image.loadFromData(runServingEvents(QStringLiteral("grim"), arguments).outBytes, "PPM"))
        return QImage();
    return image;
}

// The colour at one pixel of grimPicture; invalid where grim cannot read it.
inline QColor shownByGrim(const QPoint &pixel, const QString &output = QString())
{
    const QImage image = grimPicture(output);
    if (!image.rect().contains(pixel))
        return QColor();
    return image.pixelColor(pixel);
}

// The Wayland clipboard's text as another client reads it (wl-paste), while
// this process serves its own offers.
inline QString wlPaste()
{
    return runServingEvents(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}).out;
}

// The Wayland clipboard's text once it is the expected one, or the last text
// seen when the deadline passed: a copy reaches readers a moment after it is set.
inline QString pastedWhenItIs(const QString &expected, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    QString seen = wlPaste();
    while (seen != expected && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        seen = wlPaste();
    }
    return seen;
}

// Another program puts text on the Wayland clipboard (wl-copy, which stays
// to serve it); true once wl-paste reads it back.
inline bool copyElsewhere(const QString &text)
{
    return runServingEvents(QStringLiteral("wl-copy"), {text}).exitCode == 0 && pastedWhenItIs(text) == text;
}

inline bool xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// The points from one place to another in even steps, the last one `to`:
// the way a hand moves a mouse, rather than one jump, so that a window the
// pointer passes sees it go by.
inline QList<QPoint> stepsBetween(QPoint from, QPoint to, int steps = 8)
{
    QList<QPoint> points;
    for (int step = 1; step <= steps; ++step)
        points << from + (to - from) * step / steps;
    return points;
}

// xdotool's commands that take the pointer along stepsBetween(from, to).
inline QStringList pointerPath(QPoint from, QPoint to)
{
    QStringList commands;
    for (const QPoint &at : stepsBetween(from, to))
        commands << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    return commands;
}

// Presses and releases a key combination as xdotool names it ("ctrl+shift+1").
inline bool pressKeys(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// How a pointer move returns. Seen: once the X server reports the motion,
// which never comes when the pointer is there already (xdotool then waits for
// ever): only for a move that changes its place. Sent: at once; the X server
// takes the events in order anyway.
enum class Motion { Sent, Seen };

inline QStringList mousemove(Motion motion)
{
    return motion == Motion::Seen ? QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")}
                                  : QStringList{QStringLiteral("mousemove")};
}

// Moves the pointer to a point of the screen.
inline bool pointAt(QPoint at, Motion motion = Motion::Sent)
{
    return xdotool(mousemove(motion) << QString::number(at.x()) << QString::number(at.y()));
}

// Moves the pointer to a point of the window and clicks there.
inline bool clickInWindow(const QString &window, QPoint at, int button = 1, Motion motion = Motion::Sent)
{
    return xdotool(mousemove(motion) << QStringLiteral("--window") << window << QString::number(at.x())
                                     << QString::number(at.y()) << QStringLiteral("click")
                                     << QString::number(button));
}

// Polls check() until it holds or the deadline passes; the pause between
// polls only keeps the loop from spinning.
template <typename Check>
bool waitFor(Check check, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The id of the first visible window whose title matches the pattern, or an
// empty string when none appeared in time.
inline QString findWindow(const QString &titlePattern, int timeoutMs = 15000)
{
    QString id;
    waitFor(
        [&] {
            const Result r = run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                  titlePattern});
            id = r.out.section(QLatin1Char('\n'), 0, 0).trimmed();
            return !id.isEmpty();
        },
        timeoutMs);
    return id;
}

// A window's geometry in root coordinates, from xwininfo.
inline QRect windowGeometry(const QString &id)
{
    const Result r = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(r.out).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// The clipboard's text as another X client reads it.
inline QString clipboardText()
{
    return run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
               5000)
        .out;
}

// Puts text on the clipboard from another client, as a user copying elsewhere.
// xclip's own process may return before the one it leaves serving the
// clipboard has taken it: done means the clipboard reads back the text.
inline bool putOnClipboard(const QString &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000) && xclip.exitCode() == 0 && waitFor([&] { return clipboardText() == text; });
}

using procfs::residentKiB;

// The real program, started on the current display and stopped with the test.
class Huesnap
{
public:
    // Forwarded: its error output goes to the test's; Captured: errorOutput() gives it.
    enum class ErrorOutput { Forwarded, Captured };

    explicit Huesnap(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                     ErrorOutput errorOutput = ErrorOutput::Forwarded)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(errorOutput == ErrorOutput::Forwarded ? QProcess::ForwardedErrorChannel
                                                                            : QProcess::SeparateChannels);
        process.start(testPath(HUESNAP_BINARY), QStringList());
        process.waitForStarted();
    }
    ~Huesnap()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
    Huesnap(const Huesnap &) = delete;
    Huesnap &operator=(const Huesnap &) = delete;

    // The main window's X id once it is mapped.
    QString window(int timeoutMs = 15000) { return findWindow(exactTitlePattern(mainWindowTitle()), timeoutMs); }

    // Everything written to the error output so far (Captured only); reads
    // what is waiting in the pipe without an event loop.
    QString errorOutput()
    {
        process.waitForReadyRead(0);
        errors += QString::fromLocal8Bit(process.readAllStandardError());
        return errors;
    }

    // How often the text occurs in the error output so far.
    int countInErrorOutput(const QString &text) { return errorOutput().count(text); }

    // Hotkeys that their workers logged as registered, and as given back.
    int registeredHotKeys() { return countInErrorOutput(QStringLiteral(" registered\n")); }
    int unregisteredHotKeys() { return countInErrorOutput(QStringLiteral(" unregistered\n")); }

    QProcess process;

private:
    QString errors;
};

} // namespace desktopdriver
