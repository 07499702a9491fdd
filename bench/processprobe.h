// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

// What a running process costs, read from /proc: CPU time and wake-ups
// summed over all its threads, and its resident memory.
class ProcessProbe
{
public:
    explicit ProcessProbe(qint64 pid);

    struct Usage {
        // Of all threads, ended ones included where the process's CPU
        // clock can be read.
        quint64 cpuNs = 0;
        // Voluntary and involuntary context switches: each one is a wake-up.
        quint64 contextSwitches = 0;
        int threads = 0;
    };
    // Threads that ended before the call are not counted in the context
    // switches and the thread count.
    Usage usage() const;

    // Context switches of the threads with this name (their comm).
    quint64 threadWakeUps(const QByteArray &threadName) const;
    // Whether a thread of this name runs.
    bool hasThread(const QByteArray &threadName) const;

    // VmRSS, Pss and the pages no other process maps (Private_Clean plus
    // Private_Dirty), in KiB; 0 once the process is gone.
    quint64 residentKiB() const;
    quint64 proportionalKiB() const;
    quint64 privateKiB() const;
    struct Mapped {
        quint64 residentKiB = 0;
        quint64 sizeKiB = 0;
    };
    // Resident and mapped KiB per mapped object (a file, "[heap]", a
    // memfd's name; "[anonymous]" for nameless ones), summed over its
    // mappings, from /proc/PID/smaps; and the resident split into
    // anonymous, file-backed and shared-memory pages (RssAnon, RssFile,
    // RssShmem) under "(all anonymous)", "(all file)" and
    // "(all shared memory)".
    QMap<QString, Mapped> residentByMapping() const;

private:
    qint64 pid;
};
