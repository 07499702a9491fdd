// SPDX-License-Identifier: MIT
// One Huesnap per session: the lock that main() takes for the whole life of
// the process, and the raise request to the one that holds it already.
#include "sessionclaim.h"

#include "commandclient.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>

namespace {

// How long a second start waits for a running Huesnap that is still starting.
constexpr int kHandOverTimeoutMs = 10000;
constexpr int kHandOverRetryMs = 50;

// The claim that main() made for the whole life of the process.
std::unique_ptr<QLockFile> &processClaim()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

} // namespace

bool processClaimedSession()
{
    return processClaim() != nullptr;
}

std::unique_ptr<QLockFile> lockSession(const CommandAddress &address)
{
    auto lock = std::make_unique<QLockFile>(address.lockPath);
    // A lock is stale only when its process is gone, however old it is.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (removeLockWithoutHolder(address.lockPath) && lock->tryLock(0))
        return lock;
    return nullptr;
}

SessionClaim claimSession()
{
    const CommandAddress address = commandAddress();
    if (!address.refusal.isEmpty())
        return SessionClaim::NoCommands;
    QDeadlineTimer deadline(kHandOverTimeoutMs);
    for (;;) {
        if (processClaim())
            return SessionClaim::Claimed;
        processClaim() = lockSession(address);
        if (processClaim())
            return SessionClaim::Claimed;
        // The one that holds the lock may not listen yet.
        lendForegroundRight();
        // A Huesnap that takes the request and never answers holds this
        // start no longer than the hand-over's own time.
        const Delivery delivery = deliverCommandAt(address.name, Command{Command::Action::Raise, 0},
                                                   int(qMax<qint64>(1, deadline.remainingTime())));
        if (delivery.result == Delivery::Result::Done)
            return SessionClaim::HandedOver;
        if (deadline.hasExpired())
            return SessionClaim::NoAnswer;
        QThread::msleep(kHandOverRetryMs);
    }
}
