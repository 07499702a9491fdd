// SPDX-License-Identifier: MIT
#pragma once

// A load on the machine of the test's own, for faults that show only when
// the program under test gets the processor late: busy threads that stop at
// a deadline, or with the object, whichever comes first.

#include <QDeadlineTimer>

#include <atomic>
#include <thread>
#include <vector>

class CpuLoad
{
public:
    CpuLoad(int threads, int limitMs)
        : deadline(limitMs)
    {
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([this] {
                while (!stopped.load(std::memory_order_relaxed) && !deadline.hasExpired()) {
                }
            });
        }
    }
    ~CpuLoad()
    {
        stopped = true;
        for (std::thread &worker : workers)
            worker.join();
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

private:
    const QDeadlineTimer deadline;
    std::atomic<bool> stopped{false};
    std::vector<std::thread> workers;
};
