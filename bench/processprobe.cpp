// SPDX-License-Identifier: MIT
#include "processprobe.h"
#include "procfs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <ctime>

using procfs::field;

ProcessProbe::ProcessProbe(qint64 pid)
    : pid(pid)
{
}

ProcessProbe::Usage ProcessProbe::usage() const
{
    Usage usage;
    // The process's CPU clock keeps the time of threads that have ended, so
    // it never runs backwards when a thread pool lets a worker go; the sum
    // over the threads still there is the fallback.
    clockid_t clock;
    timespec time{};
    // The pid is checked first because clock_getcpuclockid() takes 0 to mean the calling process,
    // and the benchmark would then measure itself.
    const bool processClock =
        pid > 0 && clock_getcpuclockid(pid_t(pid), &clock) == 0 && clock_gettime(clock, &time) == 0;
    if (processClock)
        usage.cpuNs = quint64(time.tv_sec) * 1000000000u + quint64(time.tv_nsec);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks + QLatin1Char('/') + tid;
        const QByteArray status = procfs::readFile(task + QStringLiteral("/status"));
        // A thread can end between the listing and this read. Skipping it here keeps it out of the
        // switches and the thread count alike.
        if (status.isEmpty())
            continue;
        // schedstat: nanoseconds on a CPU, then waiting, then time slices.
        if (!processClock)
            usage.cpuNs += procfs::readFile(task + QStringLiteral("/schedstat")).split(' ').value(0).toULongLong();
        // Only threads alive at this moment contribute; unlike the process clock, this sum does
        // not keep the share of threads that have ended.
        usage.contextSwitches += field(status, "voluntary_ctxt_switches")
            + field(status, "nonvoluntary_ctxt_switches");
        ++usage.threads;
    }
    return usage;
}

namespace {

// The status files of the threads named threadName.
QVector<QByteArray> threadStatuses(qint64 pid, const QByteArray &threadName)
{
    QVector<QByteArray> statuses;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks + QLatin1Char('/') + tid;
        // comm ends with a newline, hence the trimming. The kernel keeps at most 15 characters of
        // a thread's name, so a longer threadName matches nothing.
        if (procfs::readFile(task + QStringLiteral("/comm")).trimmed() == threadName)
            statuses.append(procfs::readFile(task + QStringLiteral("/status")));
    }
    return statuses;
}

} // namespace

quint64 ProcessProbe::threadWakeUps(const QByteArray &threadName) const
{
    // Adds up all threads that share the name, as workers of a pool may. It is a running total, so
    // a rate needs two readings; no matching thread gives 0.
    quint64 wakeUps = 0;
    for (const QByteArray &status : threadStatuses(pid, threadName))
        wakeUps += field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
    return wakeUps;
}

bool ProcessProbe::hasThread(const QByteArray &threadName) const
{
    return !threadStatuses(pid, threadName).isEmpty();
}

quint64 ProcessProbe::residentKiB() const
{
    return quint64(procfs::residentKiB(pid));
}

quint64 ProcessProbe::proportionalKiB() const
{
    // Pss divides each shared page among the processes that map it: a 4 KiB page shared by four
    // counts as 1 KiB here.
    return field(procfs::readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Pss");
}

quint64 ProcessProbe::privateKiB() const
{
    // Read once, so that both fields come from the same snapshot.
    const QByteArray rollup = procfs::readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    return field(rollup, "Private_Clean") + field(rollup, "Private_Dirty");
}

QMap<QString, ProcessProbe::Mapped> ProcessProbe::residentByMapping() const
{
    QMap<QString, Mapped> resident;
    // A mapping's header line: address range, permissions, offset, device,
    // inode and, where there is one, its name.
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\d+\\s*(.*)$"));
    // Carries the name from a header line to the Rss and Size lines that follow it.
    QString current;
    const QList<QByteArray> lines = procfs::readFile(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n');
    for (const QByteArray &line : lines) {
        const QRegularExpressionMatch match = header.match(QString::fromLocal8Bit(line));
        if (match.hasMatch()) {
            // A header ending in "08:01 42   /usr/lib/libx.so" yields "/usr/lib/libx.so"; one that
            // stops after the inode yields an empty name.
            current = match.captured(1).trimmed();
            if (current.isEmpty())
                current = QStringLiteral("[anonymous]");
        } else if (line.startsWith("Rss:")) {
            // A library is usually mapped in several pieces under one name, so the values add up:
            // pieces of 100 and 20 KiB give 120. The first access creates the entry.
            resident[current].residentKiB += field(line, "Rss");
        } else if (line.startsWith("Size:")) {
            resident[current].sizeKiB += field(line, "Size");
        }
    }
    const QByteArray status = procfs::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    // These three totals cover the same memory as the entries above, so summing the whole map
    // would count it twice. The parentheses keep their keys apart from mapping names, and their
    // size is left at 0.
    resident.insert(QStringLiteral("(all anonymous)"), {field(status, "RssAnon"), 0});
    resident.insert(QStringLiteral("(all file)"), {field(status, "RssFile"), 0});
    resident.insert(QStringLiteral("(all shared memory)"), {field(status, "RssShmem"), 0});
    return resident;
}
