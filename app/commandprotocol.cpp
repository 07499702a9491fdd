// SPDX-License-Identifier: MIT
// The command socket's request and answer lines, written and read back.
#include "commandprotocol.h"

#include <QList>

namespace {

// Converts requests and outcomes to single lines of text and checks strictly what it reads back.
// Command::message pairs with fromMessage, and replyMessage with outcomeFromReply; both halves of
// a pair use the same words, so they change together. The picking notice is no outcome:
// outcomeFromReply returns nothing for it, so a reader has to recognise it separately.
constexpr uint kFirstRow = 1;
constexpr uint kLastRow = 3;

const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");
const QByteArray kDoneReply = QByteArrayLiteral("ok\n");
const QByteArray kFailedPrefix = QByteArrayLiteral("failed ");
const QByteArray kCancelledPrefix = QByteArrayLiteral("cancelled ");
const QByteArray kPickingNotice = QByteArrayLiteral("picking\n");

// Anything but Sample becomes "copy", so message() must deal with Raise before it calls this.
QByteArray actionWord(Command::Action action)
{
    return action == Command::Action::Sample ? QByteArrayLiteral("sample") : QByteArrayLiteral("copy");
}

} // namespace

std::optional<uint> rowNumber(const QByteArray &text)
{
    // The size is tested first so that text[0] exists.
    if (text.size() != 1 || text[0] < char('0' + kFirstRow) || text[0] > char('0' + kLastRow))
        return std::nullopt;
    return uint(text[0] - '0');
}

QByteArray Command::message() const
{
    if (action == Action::Raise)
        return kRaiseMessage;
    // The row is not checked here: row 0 would go out as "sample 0", which fromMessage refuses.
    return actionWord(action) + ' ' + QByteArray::number(row) + '\n';
}

std::optional<Command> Command::fromMessage(const QByteArray &message)
{
    if (message == kRaiseMessage)
        return Command{Action::Raise, 0};
    if (!message.endsWith('\n'))
        return std::nullopt;
    // split keeps empty parts, so "copy  2" with two spaces makes three words and is refused.
    const QList<QByteArray> words = message.left(message.size() - 1).split(' ');
    if (words.size() != 2)
        return std::nullopt;
    const std::optional<uint> row = rowNumber(words[1]);
    if (!row)
        return std::nullopt;
    for (const Command::Action action : {Command::Action::Sample, Command::Action::Copy}) {
        if (words[0] == actionWord(action))
            return Command{action, *row};
    }
    return std::nullopt;
}

QByteArray replyMessage(const RequestOutcome &outcome)
{
    if (outcome.done)
        return kDoneReply;
    const QByteArray &prefix = outcome.cancelled ? kCancelledPrefix : kFailedPrefix;
    // One line, whatever the reason says.
    QString reason = outcome.reason.simplified();
    QByteArray reply = prefix + reason.toUtf8();
    // The 1 is the newline added at the end: after "failed " (7 bytes), 504 of the 512 bytes
    // remain for the reason. Each cut encodes the text again, as a character can take several
    // bytes.
    while (reply.size() + 1 > kMaxReplyBytes) {
        reason.chop(1);
        reply = prefix + reason.toUtf8();
    }
    return reply + '\n';
}

QByteArray waitingOnUserMessage()
{
    return kPickingNotice;
}

std::optional<RequestOutcome> outcomeFromReply(const QByteArray &reply)
{
    if (reply == kDoneReply)
        return RequestOutcome::success();
    const bool cancelled = reply.startsWith(kCancelledPrefix);
    // A reply with neither prefix gets the failed one here and is refused by the startsWith test
    // below.
    const QByteArray &prefix = cancelled ? kCancelledPrefix : kFailedPrefix;
    if (reply.size() > kMaxReplyBytes || !reply.startsWith(prefix) || !reply.endsWith('\n'))
        return std::nullopt;
    const QByteArray reasonBytes = reply.mid(prefix.size(), reply.size() - prefix.size() - 1);
    // What a terminal shows as written: no control characters, no escape
    // sequences, nothing that is not UTF-8.
    const QString reason = QString::fromUtf8(reasonBytes);
    // fromUtf8 reports no error on bad bytes, so the text is encoded again and compared.
    if (reason.isEmpty() || reason.toUtf8() != reasonBytes || reason.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    for (const QChar c : reason) {
        // This also catches a newline inside the reason, so a reply of two lines is refused.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    }
    return cancelled ? RequestOutcome::cancellation(reason) : RequestOutcome::failure(reason);
}
