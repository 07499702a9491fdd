// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// What a running process costs, read from /proc: CPU time and wake-ups
// summed over all its threads, and its resident memory.
class ProcessProbe
{
public:
    explicit ProcessProbe(qint64 pid);

    struct Usage {
        quint64 cpuNs = 0;
        // Voluntary and involuntary context switches: each one is a wake-up.
        quint64 contextSwitches = 0;
        int threads = 0;
    };
    // Threads that ended before the call are not counted.
    Usage usage() const;

    // VmRSS and Pss in KiB; 0 once the process is gone.
    quint64 residentKiB() const;
    quint64 proportionalKiB() const;

private:
    qint64 pid;
};
