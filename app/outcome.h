// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

// How a sample or a copy ended: done, or not done with the reason, in words a
// user reads ("nothing was sampled into row 1: the pick was cancelled").
struct Outcome {
    bool done = false;
    QString reason;

    static Outcome success() { return Outcome{true, QString()}; }
    static Outcome failure(const QString &reason) { return Outcome{false, reason}; }
};

// Called exactly once with the outcome of one request: at once when it cannot
// be done, later when it waits for the screen, the user or the clipboard.
using Settle = std::function<void(const Outcome &)>;
