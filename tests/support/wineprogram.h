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
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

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

// Added to a program's environment: Wine reports every string the program
// gives OutputDebugString on its "seh" channel. That is where a Windows
// program without a console writes its log lines (Qt's among them, unless
// told otherwise), and where Windows' debug monitors read them.
inline QProcessEnvironment showingDebugOutput()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all,warn+seh"));
    return environment;
}

// Wine's report of one OutputDebugString call turned back into the string:
// Wine quotes it in C's escapes (and cuts it short after about 290
// characters). Its other lines on that channel, among them a second report
// of each string (the exception that carries it), are left out; the
// program's own lines stay as they are.
inline QString withDebugStrings(const QString &output)
{
    static const QRegularExpression channel(QStringLiteral("^[0-9a-f]+:warn:seh:"));
    static const QRegularExpression report(QStringLiteral("^[0-9a-f]+:warn:seh:OutputDebugStringA \"(.*)\"(\\.\\.\\.)?$"));
    static const QRegularExpression escape(QStringLiteral("\\\\(x[0-9a-f]{2}|.)"));
    QStringList lines = output.split(QLatin1Char('\n'));
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) {
                                   return channel.match(line).hasMatch() && !report.match(line).hasMatch();
                               }),
                lines.end());
    for (QString &line : lines) {
        const QRegularExpressionMatch quoted = report.match(line);
        if (!quoted.hasMatch())
            continue;
        const QString text = quoted.captured(1);
        QString plain;
        qsizetype from = 0;
        for (auto it = escape.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch one = it.next();
            plain += text.mid(from, one.capturedStart() - from);
            const QString code = one.captured(1);
            if (code == QLatin1String("n"))
                plain += QLatin1Char('\n');
            else if (code == QLatin1String("r"))
                plain += QLatin1Char('\r');
            else if (code == QLatin1String("t"))
                plain += QLatin1Char('\t');
            else if (code.startsWith(QLatin1Char('x')) && code.size() == 3)
                plain += QChar(code.mid(1).toInt(nullptr, 16));
            else
                plain += code;
            from = one.capturedEnd();
        }
        plain += text.mid(from);
        // The string's own line end stands for the report's.
        if (plain.endsWith(QLatin1Char('\n')))
            plain.chop(1);
        line = plain;
    }
    return lines.join(QLatin1Char('\n'));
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

    // Everything the program wrote so far, with Windows' line ends made Unix
    // ones, and the strings it gave OutputDebugString where Wine reported them
    // (showingDebugOutput()).
    QString output() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
            ? withDebugStrings(QString::fromLocal8Bit(file.readAll()).remove(QLatin1Char('\r')))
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
