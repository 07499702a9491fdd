// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

// How a sample or a copy ended: done, or not done with the reason, in words a
// user reads ("nothing was sampled into row 1: the pick was cancelled").
// A request that a newer one took the place of is cancelled too.
struct RequestOutcome {
    bool done = false;
    QString reason;
    bool cancelled = false;

    static RequestOutcome success() { return RequestOutcome{true, QString(), false}; }
    static RequestOutcome failure(const QString &reason) { return RequestOutcome{false, reason, false}; }
    static RequestOutcome cancellation(const QString &reason) { return RequestOutcome{false, reason, true}; }
};

// Called exactly once with the outcome of one request: at once when it cannot
// be done, later when it waits for the screen, the user or the clipboard.
// Whoever waits for the outcome may also want to hear that it waits on the
// user now (a pick, which takes as long as the user takes): a command
// drops its deadline then.
class Settle
{
public:
    using Done = std::function<void(const RequestOutcome &)>;

    Settle() = default;
    // Any callable that takes the outcome, such as a lambda.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, Settle>
                                          && std::is_invocable_v<Callable &, const RequestOutcome &>>>
    Settle(Callable done)
        : done(std::move(done))
    {
    }
    Settle(Done done, std::function<void()> waitingOnUser)
        : done(std::move(done))
        , waitingOnUser(std::move(waitingOnUser))
    {
    }

    void operator()(const RequestOutcome &outcome) const
    {
        if (done)
            done(outcome);
    }
    // The request waits on the user from now on; may be told more than once.
    void waitsOnUser() const
    {
        if (waitingOnUser)
            waitingOnUser();
    }

private:
    Done done;
    std::function<void()> waitingOnUser;
};
