// SPDX-License-Identifier: MIT
#include "commandserver.h"

#include "commandclient.h"

#include "commandline.h"
#include "commandlog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

Q_LOGGING_CATEGORY(logCommand, "huesnap.command")

namespace {

// The longest request is "sample N\n"; a client that sends more is not one of ours.
constexpr qint64 kMaxRequestBytes = 16;
// A client that connects and says nothing is let go after this long.
constexpr int kClientTimeoutMs = 3000;
// The command's side: connecting, and the running window's answer. Sampling
// reads one pixel; even a busy window answers well within the reply time.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 5000;
// How long a running Huesnap gets to answer the start-up check.
constexpr int kProbeTimeoutMs = 500;

const QByteArray kAcceptedReply = QByteArrayLiteral("ok\n");

// The display this session shows, as part of a file or pipe name.
QString sessionKey()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
#ifdef Q_OS_WIN
    // Named pipes are shared by every session of the machine.
    if (display.isEmpty())
        display = qgetenv("SESSIONNAME");
#endif
    if (display.isEmpty())
        display = "default";
    return QString::fromLocal8Bit(display).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")),
                                                   QStringLiteral("_"));
}

} // namespace

QString commandSocketName()
{
#ifdef Q_OS_WIN
    // A pipe name, not a path; the user's name keeps users apart, and the
    // server's access option keeps others from opening it.
    return QStringLiteral("huesnap-%1-%2")
        .arg(QString::fromLocal8Bit(qgetenv("USERNAME")).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")),
                                                                 QStringLiteral("_")),
             sessionKey());
#else
    // The runtime folder belongs to the user alone (Qt checks its owner and
    // mode, and makes a private one when XDG_RUNTIME_DIR is unusable), so no
    // other user can put a socket of this name in our way.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("huesnap-%1.socket").arg(sessionKey()));
#endif
}

CommandServer::CommandServer(QObject *parent)
    : QObject(parent)
    , server(new QLocalServer(this))
{
    connect(server, &QLocalServer::newConnection, this, &CommandServer::acceptConnections);
}

bool CommandServer::listen()
{
    const QString name = commandSocketName();
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
        qCWarning(logCommand,
                  "Another Huesnap already takes the commands of this session (%s): huesnap --sample and --copy "
                  "reach that one, not this one",
                  qPrintable(name));
        return false;
    }
    // Nothing answered: a socket file left there is from a Huesnap that ended
    // without removing it.
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        qCWarning(logCommand, "Cannot take commands on %s (%s): huesnap --sample and --copy will not reach this window",
                  qPrintable(name), qPrintable(server->errorString()));
        return false;
    }
    qCDebug(logCommand, "Taking commands on %s", qPrintable(server->fullServerName()));
    return true;
}

void CommandServer::acceptConnections()
{
    while (QLocalSocket *client = server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequest(client); });
        QTimer::singleShot(kClientTimeoutMs, client, [client] {
            qCWarning(logCommand, "A command client sent no complete request in time; dropped");
            client->abort();
        });
        // Data may have come with the connection.
        if (client->bytesAvailable() > 0)
            readRequest(client);
    }
}

void CommandServer::readRequest(QLocalSocket *client)
{
    if (client->state() != QLocalSocket::ConnectedState)
        return;
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > kMaxRequestBytes) {
            qCWarning(logCommand, "Dropped a command request longer than %lld bytes", kMaxRequestBytes);
            client->abort();
        }
        return;
    }
    // Exactly one line, and nothing after it.
    const QByteArray request = client->readLine(kMaxRequestBytes + 1);
    const std::optional<Command> command =
        client->bytesAvailable() == 0 ? Command::fromMessage(request) : std::nullopt;
    if (!command) {
        qCWarning(logCommand, "Dropped an unknown command request: \"%s\"",
                  request.left(kMaxRequestBytes).toPercentEncoding(" ").constData());
        client->abort();
        return;
    }
    qCDebug(logCommand, "Command: %s", request.trimmed().constData());
    if (command->action == Command::Action::Sample)
        emit sampleRequested(command->row);
    else
        emit copyRequested(command->row);
    client->write(kAcceptedReply);
    client->disconnectFromServer();
}

Delivery deliverCommand(const Command &command)
{
    QLocalSocket socket;
    socket.connectToServer(commandSocketName());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return Delivery::NoInstance;
    socket.write(command.message());
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return Delivery::NotConfirmed;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(kReplyTimeoutMs))
        reply += socket.readAll();
    return reply == "ok\n" ? Delivery::Delivered : Delivery::NotConfirmed;
}
