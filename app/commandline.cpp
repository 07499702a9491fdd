// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "version.h"

#include <QCoreApplication>

namespace {

constexpr uint kFirstRow = 1;
constexpr uint kLastRow = 3;

const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");
const QByteArray kDoneReply = QByteArrayLiteral("ok\n");
const QByteArray kFailedPrefix = QByteArrayLiteral("failed ");

QByteArray actionWord(Command::Action action)
{
    return action == Command::Action::Sample ? QByteArrayLiteral("sample") : QByteArrayLiteral("copy");
}

// "1" to "3" and nothing else: no sign, no spaces, no leading zero.
std::optional<uint> rowNumber(const QByteArray &text)
{
    if (text.size() != 1 || text[0] < char('0' + kFirstRow) || text[0] > char('0' + kLastRow))
        return std::nullopt;
    return uint(text[0] - '0');
}

} // namespace

QByteArray Command::message() const
{
    if (action == Action::Raise)
        return kRaiseMessage;
    return actionWord(action) + ' ' + QByteArray::number(row) + '\n';
}

std::optional<Command> Command::fromMessage(const QByteArray &message)
{
    if (message == kRaiseMessage)
        return Command{Action::Raise, 0};
    if (!message.endsWith('\n'))
        return std::nullopt;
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
    // One line, whatever the reason says.
    QString reason = outcome.reason.simplified();
    QByteArray reply = kFailedPrefix + reason.toUtf8();
    while (reply.size() + 1 > kMaxReplyBytes) {
        reason.chop(1);
        reply = kFailedPrefix + reason.toUtf8();
    }
    return reply + '\n';
}

std::optional<RequestOutcome> outcomeFromReply(const QByteArray &reply)
{
    if (reply == kDoneReply)
        return RequestOutcome::success();
    if (reply.size() > kMaxReplyBytes || !reply.startsWith(kFailedPrefix) || !reply.endsWith('\n'))
        return std::nullopt;
    const QByteArray reasonBytes = reply.mid(kFailedPrefix.size(), reply.size() - kFailedPrefix.size() - 1);
    // What a terminal shows as written: no control characters, no escape
    // sequences, nothing that is not UTF-8.
    const QString reason = QString::fromUtf8(reasonBytes);
    if (reason.isEmpty() || reason.toUtf8() != reasonBytes || reason.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    for (const QChar c : reason) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    }
    return RequestOutcome::failure(reason);
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    if (arguments.isEmpty())
        return line;
    line.mode = Mode::BadArguments;
    if (arguments.size() == 1) {
        if (arguments[0] == QLatin1String("--bind-shortcuts"))
            line.mode = Mode::BindShortcuts;
        else if (arguments[0] == QLatin1String("--unbind-shortcuts"))
            line.mode = Mode::UnbindShortcuts;
        else if (arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h"))
            line.mode = Mode::Help;
        else if (arguments[0] == QLatin1String("--version"))
            line.mode = Mode::Version;
        return line;
    }
    if (arguments.size() != 2)
        return line;
    const std::optional<uint> row = rowNumber(arguments[1].toLatin1());
    if (!row)
        return line;
    if (arguments[0] == QLatin1String("--sample"))
        line.command = Command{Command::Action::Sample, *row};
    else if (arguments[0] == QLatin1String("--copy"))
        line.command = Command{Command::Action::Copy, *row};
    else
        return line;
    line.mode = Mode::SendCommand;
    return line;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString usageText(const QString &programName)
{
    // The descriptions line up in one column, none of the lines is wider
    // than 80 characters.
    return QCoreApplication::translate(
               "CommandLine",
               "Usage: %1 [OPTION]\n"
               "Without an option, start Huesnap (or bring the running one to the front).\n"
               "\n"
               "  --sample N          sample the pixel under the pointer into row N (1 to 3)\n"
               "                      of the running Huesnap and copy it\n"
               "  --copy N            copy row N (1 to 3) of the running Huesnap again\n"
               "  --bind-shortcuts    on GNOME, bind Ctrl+1..3 to --sample N and\n"
               "                      Ctrl+Shift+1..3 to --copy N as custom keyboard shortcuts\n"
               "  --unbind-shortcuts  remove those shortcuts again\n"
               "  -h, --help          print this help and exit\n"
               "  --version           print the name and version and exit\n"
               "\n"
               "Exit status of --sample and --copy:\n"
               "  0  done: the clipboard took the text\n"
               "  1  no Huesnap takes commands in this session\n"
               "  2  bad arguments\n"
               "  3  the running Huesnap could not do it, or gave no answer in time\n"
               "Exit status of --bind-shortcuts and --unbind-shortcuts:\n"
               "  0  done\n"
               "  1  no GNOME keyboard settings here\n"
               "  3  some combinations are taken by other shortcuts and were left alone\n")
        .arg(programName);
}

QString versionText()
{
    return QStringLiteral("Huesnap " HUESNAP_VERSION "\n");
}
