// SPDX-License-Identifier: MIT
// The command's side of the socket: hands a request to the running Huesnap
// and reads its answer, within the protocol's bounds and a deadline.
#include "commandaddress.h"
#include "commandclient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <algorithm>

namespace {

// Connecting, and writing the request.
constexpr int kConnectTimeoutMs = 2000;

} // namespace

Delivery deliverCommandAt(const QString &name, const Command &command, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const auto remainingMs = [&deadline](int atMost) {
        return int(std::clamp<qint64>(deadline.remainingTime(), 1, atMost));
    };
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(remainingMs(kConnectTimeoutMs)))
        return Delivery{Delivery::Result::NoInstance, QString()};
    socket.write(command.message());
    if (!socket.waitForBytesWritten(remainingMs(kConnectTimeoutMs)))
        return Delivery{Delivery::Result::NoAnswer, QString()};
    // A raise is answered at once; only a sample or a copy waits on a pick.
    const bool mayWaitOnUser = command.action != Command::Action::Raise;
    const QByteArray notice = waitingOnUserMessage();
    bool toldWaiting = false;
    bool open = true;
    QByteArray reply;
    for (;;) {
        // What has come already first: the answer may have arrived while the
        // request was written (Qt's pipes on Windows take it in then), and the
        // wait that follows would not see it again.
        reply += socket.read(kMaxReplyBytes + 1 - reply.size());
        if (mayWaitOnUser && !toldWaiting && reply.startsWith(notice)) {
            // However long the user takes; a Huesnap that ends meanwhile
            // closes the connection, which ends the wait.
            toldWaiting = true;
            reply.remove(0, notice.size());
            deadline = QDeadlineTimer(QDeadlineTimer::Forever);
            continue;
        }
        if (!open || reply.contains('\n') || reply.size() > kMaxReplyBytes || deadline.hasExpired())
            break;
        open = socket.waitForReadyRead(deadline.isForever() ? -1 : remainingMs(timeoutMs));
    }
    const std::optional<RequestOutcome> outcome = outcomeFromReply(reply);
    if (!outcome) {
        // A Huesnap that ended (or dropped us) is no slow one: say which.
        const bool ended = socket.state() != QLocalSocket::ConnectedState;
        return Delivery{ended ? Delivery::Result::Ended : Delivery::Result::NoAnswer, QString()};
    }
    if (outcome->done)
        return Delivery{Delivery::Result::Done, QString()};
    return Delivery{outcome->cancelled ? Delivery::Result::Cancelled : Delivery::Result::NotDone, outcome->reason};
}

Delivery deliverCommand(const Command &command)
{
    const CommandAddress address = commandAddress();
    if (!address.refusal.isEmpty())
        return Delivery{Delivery::Result::NoCommands, address.refusal};
    return deliverCommandAt(address.name, command);
}
