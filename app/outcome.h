// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

// How a sample or a copy ended: done, or not done with the reason, in words a
// user reads ("nothing was sampled into row 1: the pick was cancelled").
struct RequestOutcome {
    bool done = false;
    QString reason;

    static RequestOutcome success() { return RequestOutcome{true, QString()}; }
    static RequestOutcome failure(const QString &reason) { return RequestOutcome{false, reason}; }
};

// Called exactly once with the outcome of one request: at once when it cannot
// be done, later when it waits for the screen, the user or the clipboard.
using Settle = std::function<void(const RequestOutcome &)>;
