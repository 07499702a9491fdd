// SPDX-License-Identifier: MIT
#pragma once

// Windows programs run under Wine on the test's X server, in a Wine prefix of
// the test's own. Wine's helper processes inherit the descriptors of what
// they start and outlive it, so output goes to files, never to pipes.

#include "desktopdriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace wine {

// The environment of every Wine process of the tests: the prefix, no debug
// noise, no Mono or Gecko install prompts, and no launchers written into the
// host's menus.
inline QProcessEnvironment environment(const QString &prefix)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    return environment;
}

// A Unix path as Windows programs in the prefix see it (Wine's Z: drive).
inline QString windowsPath(const QString &unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// One Windows program started with `wine`; stopped with the test.
class Program
{
public:
    // extra: variables added to the program's environment.
    Program(const QString &prefix, const QString &executable, const QStringList &arguments, const QString &logFile,
            const QProcessEnvironment &extra = QProcessEnvironment())
        : log(logFile)
    {
        QFile::remove(logFile);
        QProcessEnvironment programEnvironment = environment(prefix);
        programEnvironment.insert(extra);
        process.setProcessEnvironment(programEnvironment);
        process.setStandardInputFile(QProcess::nullDevice());
        // Both appended: a second descriptor that writes from its own
        // offset would write over what the other wrote.
        process.setStandardOutputFile(logFile, QIODevice::Append);
        process.setStandardErrorFile(logFile, QIODevice::Append);
        process.start(QStringLiteral("wine"), QStringList{executable} + arguments);
        process.waitForStarted();
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Waits for the program to end; its exit status, or -1 when it did not
    // end in time or crashed.
    int finish(int timeoutMs = 60000)
    {
        // waitForFinished() says false for a process that has ended already.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
            return -1;
        if (process.error() == QProcess::FailedToStart)
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Everything the program wrote so far, with Windows' line ends made Unix ones.
    QString output() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).remove(QLatin1Char('\r'))
                                              : QString();
    }
    int countInOutput(const QString &text) const { return output().count(text); }

    QProcess process;

private:
    const QString log;
};

// Runs a Windows program to its end: its exit status, -1 on a time-out;
// what it wrote goes into *output when given.
inline int run(const QString &prefix, const QString &executable, const QStringList &arguments,
               const QString &logFile, QString *output = nullptr, int timeoutMs = 120000)
{
    Program program(prefix, executable, arguments, logFile);
    const int status = program.finish(timeoutMs);
    if (output)
        *output = program.output();
    return status;
}

// Ends every process of the prefix, Wine's server included.
inline void stopPrefix(const QString &prefix)
{
    QProcess server;
    server.setProcessEnvironment(environment(prefix));
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    server.waitForFinished(30000);
}

} // namespace wine
