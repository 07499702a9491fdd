// SPDX-License-Identifier: MIT
// The command's side of the socket: hands a request to the running Huesnap
// and reads its answer, within the protocol's bounds and a deadline.
#include "commandaddress.h"
#include "commandclient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace {

// Connecting, and the running window's answer. A sample may wait for the
// screen and, where the desktop has the user click the pixel, for the click.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 60000;

} // namespace

Delivery deliverCommandAt(const QString &name, const Command &command)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Delivery{Delivery::Result::NoInstance, QString()};
    socket.write(command.message());
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return Delivery{Delivery::Result::NoAnswer, QString()};
    QByteArray reply;
    QDeadlineTimer deadline(kReplyTimeoutMs);
    auto readSome = [&] { reply += socket.read(kMaxReplyBytes + 1 - reply.size()); };
    // What has come already first: the answer may have arrived while the
    // request was written (Qt's pipes on Windows take it in then), and the
    // wait that follows would not see it again.
    readSome();
    while (!reply.contains('\n') && reply.size() <= kMaxReplyBytes && !deadline.hasExpired()) {
        const bool more = socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readSome();
        if (!more)
            break;
    }
    const std::optional<RequestOutcome> outcome = outcomeFromReply(reply);
    if (!outcome)
        return Delivery{Delivery::Result::NoAnswer, QString()};
    return outcome->done ? Delivery{Delivery::Result::Done, QString()}
                         : Delivery{Delivery::Result::NotDone, outcome->reason};
}

Delivery deliverCommand(const Command &command)
{
    const CommandAddress address = commandAddress();
    if (!address.refusal.isEmpty())
        return Delivery{Delivery::Result::NoCommands, address.refusal};
    return deliverCommandAt(address.name, command);
}
