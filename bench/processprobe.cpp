// SPDX-License-Identifier: MIT
#include "processprobe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // /proc files report no size: read them to the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 field(const QByteArray &text, const char *name)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(name)),
                                QRegularExpression::MultilineOption);
    return re.match(QString::fromLatin1(text)).captured(1).toULongLong();
}

} // namespace

ProcessProbe::ProcessProbe(qint64 pid)
    : pid(pid)
{
}

ProcessProbe::Usage ProcessProbe::usage() const
{
    Usage usage;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks + QLatin1Char('/') + tid;
        // schedstat: nanoseconds on a CPU, then waiting, then time slices.
        const QByteArray schedstat = readProcFile(task + QStringLiteral("/schedstat"));
        const QByteArray status = readProcFile(task + QStringLiteral("/status"));
        if (schedstat.isEmpty() || status.isEmpty())
            continue;
        usage.cpuNs += schedstat.split(' ').value(0).toULongLong();
        usage.contextSwitches += field(status, "voluntary_ctxt_switches")
            + field(status, "nonvoluntary_ctxt_switches");
        ++usage.threads;
    }
    return usage;
}

quint64 ProcessProbe::residentKiB() const
{
    return field(readProcFile(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS");
}

quint64 ProcessProbe::proportionalKiB() const
{
    return field(readProcFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Pss");
}
