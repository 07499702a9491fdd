// SPDX-License-Identifier: MIT
#pragma once

// A process as Linux shows it under /proc: its files read whole, the fields
// of its status files, and its resident memory. Shared by the tests and the
// benchmarks.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace procfs {

// The whole file, empty when it cannot be read (the process is gone).
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // /proc files report no size: read them to the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after "name:" in a status file's text ("VmRSS:   1234 kB"), 0
// where there is none.
inline quint64 field(const QByteArray &text, const char *name)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(name)),
                                QRegularExpression::MultilineOption);
    return re.match(QString::fromLatin1(text)).captured(1).toULongLong();
}

// The resident memory of a running process in KiB, 0 once it is gone.
inline qint64 residentKiB(qint64 pid)
{
    return qint64(field(readFile(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS"));
}

// The files a running process maps (its program, the shared objects it
// loaded, fonts...), each once, from /proc/PID/maps; empty once it is gone.
inline QSet<QString> mappedFiles(qint64 pid)
{
    QSet<QString> files;
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n');
    for (const QByteArray &line : lines) {
        // address, permissions, offset, device, inode, then the path, which
        // may hold spaces; a file's path starts with a slash.
        const int slash = line.indexOf(" /");
        if (slash >= 0)
            files.insert(QString::fromLocal8Bit(line.mid(slash + 1)));
    }
    return files;
}

} // namespace procfs
