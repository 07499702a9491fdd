// SPDX-License-Identifier: MIT
#include "benchprogram.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr int kPollMs = 10;
constexpr int kKillWaitMs = 5000;

} // namespace

BenchProgram::BenchProgram(const QString &name, const QString &path)
    : label(name)
    , path(path)
{
    // Must come before fileName() is used: a temporary file gets its name only when it is opened.
    errors.open();
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errors.fileName());
}

BenchProgram::~BenchProgram()
{
    // Reached with the program still running when a caller returns early, for example after a
    // failed start.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kKillWaitMs);
    }
}

bool BenchProgram::start(XDesktop &desktop, int timeoutMs)
{
    desktop.watchMaps();
    // Drops events left from before the launch, so that waitForMap() looks only at what follows.
    desktop.discardEvents();
    // Taken before the launch, so time spent starting the process is taken off the wait for the
    // window.
    const BenchClock::time_point deadline = BenchClock::now() + std::chrono::milliseconds(timeoutMs);
    const BenchClock::time_point started = BenchClock::now();
    process.start(path, QStringList());
    if (!process.waitForStarted(timeoutMs))
        return false;
    const std::optional<XDesktop::Mapped> mapped = desktop.waitForMap(process.processId(), deadline);
    if (!mapped)
        return false;
    mainWindow = mapped->window;
    startUp = std::chrono::duration<double, std::milli>(mapped->at - started).count();
    return true;
}

bool BenchProgram::waitForErrorOutput(const QString &text, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The whole file is read again at each poll, so the count covers everything since the
        // program started, and a text caught half written is counted on a later pass.
        errors.seek(0);
        if (QString::fromLocal8Bit(errors.readAll()).count(text) >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
}

bool BenchProgram::close(XDesktop &desktop, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return false;
    desktop.requestClose(mainWindow);
    // A program that crashes in answer to the request also ends in time, but yields false.
    if (process.waitForFinished(timeoutMs))
        return process.exitStatus() == QProcess::NormalExit;
    process.kill();
    process.waitForFinished(kKillWaitMs);
    return false;
}
