// SPDX-License-Identifier: MIT
// What goes over the command socket: the request line, the answer line, and
// the bounds that both ends hold them to.
#pragma once

#include "outcome.h"

#include <QByteArray>

#include <optional>

// A request that `huesnap --sample N` or `huesnap --copy N` hands to the
// running Huesnap: what a sampling or a copy hotkey would do for row N. A
// second start of Huesnap asks the running one to raise its window instead.
struct Command {
    enum class Action { Sample, Copy, Raise };
    Action action;
    uint row; // 0 for Raise

    // The one line that carries the request over the local socket.
    QByteArray message() const;
    // The request that message is exactly, nothing for anything else.
    static std::optional<Command> fromMessage(const QByteArray &message);
};

// The one line the running Huesnap answers a request with: "ok", or
// "failed" or "cancelled" and the reason.
QByteArray replyMessage(const RequestOutcome &outcome);
// The line that may come before the answer to a sample or a copy: the
// request waits on the user's pick, which takes as long as the user takes.
QByteArray waitingOnUserMessage();
// The outcome a reply tells, nothing for a reply that is not one (too long,
// not one line, control characters, not UTF-8).
std::optional<RequestOutcome> outcomeFromReply(const QByteArray &reply);
// The longest reply the command takes.
constexpr int kMaxReplyBytes = 512;
// The longest request is "sample N\n"; a client that sends more is not one of ours.
constexpr qint64 kMaxRequestBytes = 16;

// The row a request or the command line names: "1" to "3" and nothing else
// (no sign, no spaces, no leading zero).
std::optional<uint> rowNumber(const QByteArray &text);
