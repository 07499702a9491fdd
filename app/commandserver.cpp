// SPDX-License-Identifier: MIT
// The running window's side of the command socket: listens on the session's
// address, vets each client and its one request line, and answers it.
#include "commandserver.h"

#include "commandlog.h"
#include "sessionclaim.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <memory>

Q_LOGGING_CATEGORY(logCommand, "huesnap.command")

namespace {

// A client that connects and says nothing is let go after this long.
constexpr int kClientTimeoutMs = 3000;
// Clients served at once; more are turned away at the door, so that a flood
// of connections cannot use up the program's descriptors.
constexpr int kMaxClients = 8;
// How often a server that closed itself tries to listen again.
constexpr int kListenWatchMs = 1000;

} // namespace

CommandServer::CommandServer(QObject *parent)
    : QObject(parent)
    , server(new QLocalServer(this))
    , listenWatch(this)
    , dropped(this)
{
    connect(server, &QLocalServer::newConnection, this, &CommandServer::acceptConnections);
    listenWatch.setInterval(kListenWatchMs);
    connect(&listenWatch, &QTimer::timeout, this, &CommandServer::keepListening);
}

CommandServer::~CommandServer()
{
    // Closing removes the socket file: a command after this process finds
    // no Huesnap instead of a dead socket.
    server->close();
}

void CommandServer::setHandler(Handler newHandler)
{
    handler = std::move(newHandler);
}

bool CommandServer::listen()
{
    const CommandAddress address = commandAddress();
    if (!address.refusal.isEmpty()) {
        qCWarning(logCommand, "Taking no commands: %s; huesnap --sample and --copy will not reach this window",
                  qPrintable(address.refusal));
        return false;
    }
    // Without a claim of the process (a window made by a test), the server
    // holds the session as long as it lives.
    if (!processClaimedSession() && !lock)
        lock = lockSession(address);
    if (!processClaimedSession() && !lock) {
        qCWarning(logCommand,
                  "Another Huesnap already takes the commands of this session (%s): huesnap --sample and --copy "
                  "reach that one, not this one",
                  qPrintable(address.name));
        return false;
    }
    name = address.name;
    // This process holds the session: a socket file there is from a Huesnap
    // that ended without removing it.
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxClients);
    if (!server->listen(name)) {
        qCWarning(logCommand, "Cannot take commands on %s (%s): huesnap --sample and --copy will not reach this window",
                  qPrintable(name), qPrintable(server->errorString()));
        return false;
    }
    errorWhenListening = server->errorString();
    listenWatch.start();
    qCDebug(logCommand, "Taking commands on %s", qPrintable(server->fullServerName()));
    return true;
}

void CommandServer::keepListening()
{
    // When accepting fails, Qt closes the socket and removes its file but
    // still reports that it listens; its error text tells.
    const bool broken = !server->isListening() || server->errorString() != errorWhenListening
                        || !addressStillThere(server->fullServerName());
    if (!broken)
        return;
    if (!closedWarned) {
        qCWarning(logCommand, "Stopped taking commands for a moment (%s); listening again as soon as it can",
                  qPrintable(server->errorString()));
        closedWarned = true;
    }
    server->close();
    QLocalServer::removeServer(name);
    if (!server->listen(name))
        return;
    errorWhenListening = server->errorString();
    closedWarned = false;
    qCWarning(logCommand, "Taking commands again on %s", qPrintable(name));
}

void CommandServer::drop(QLocalSocket *client, const QString &why)
{
    dropped.warn(why);
    client->abort();
    client->deleteLater();
}

void CommandServer::acceptConnections()
{
    while (QLocalSocket *client = server->nextPendingConnection()) {
        if (clients >= kMaxClients) {
            drop(client, QStringLiteral("Dropped a command client: %1 are served at once already").arg(kMaxClients));
            continue;
        }
        if (!peerIsThisUser(client->socketDescriptor())) {
            drop(client, QStringLiteral("Dropped a command client of another user"));
            continue;
        }
        ++clients;
        connect(client, &QObject::destroyed, this, [this] { --clients; });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequest(client); });
        auto *timeout = new QTimer(client);
        timeout->setObjectName(QStringLiteral("requestTimeout"));
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this,
                [this, client] { drop(client, QStringLiteral("A command client sent no complete request in time; dropped")); });
        timeout->start(kClientTimeoutMs);
        // Data may have come with the connection.
        if (client->bytesAvailable() > 0)
            readRequest(client);
    }
}

void CommandServer::readRequest(QLocalSocket *client)
{
    auto *timeout = client->findChild<QTimer *>(QStringLiteral("requestTimeout"));
    if (client->state() != QLocalSocket::ConnectedState || !timeout || !timeout->isActive())
        return;
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > kMaxRequestBytes)
            drop(client, QStringLiteral("Dropped a command request longer than %1 bytes").arg(kMaxRequestBytes));
        return;
    }
    // Exactly one line, and nothing after it.
    const QByteArray request = client->readLine(kMaxRequestBytes + 1);
    const std::optional<Command> command =
        client->bytesAvailable() == 0 ? Command::fromMessage(request) : std::nullopt;
    if (!command) {
        drop(client, QStringLiteral("Dropped an unknown command request: \"%1\"")
                         .arg(QString::fromLatin1(request.left(kMaxRequestBytes).toPercentEncoding(" "))));
        return;
    }
    timeout->stop();
    qCDebug(logCommand, "Command: %s", request.trimmed().constData());
    const QPointer<QLocalSocket> answerTo(client);
    // The notice that the request waits on the user goes once, and never
    // after the answer.
    const auto told = std::make_shared<bool>(false);
    const auto waitingOnUser = [answerTo, told] {
        if (!answerTo || *told)
            return;
        *told = true;
        answerTo->write(waitingOnUserMessage());
    };
    const auto answer = [answerTo, told](const RequestOutcome &outcome) {
        *told = true;
        if (!answerTo)
            return; // the client gave up waiting
        answerTo->write(replyMessage(outcome));
        // The client hangs up once it has read the answer. Hanging up first
        // would lose the answer on Windows, where disconnecting a pipe throws
        // away what the other end has not read yet; a client that lingers
        // is let go after a while.
        QTimer::singleShot(kClientTimeoutMs, answerTo.data(), [client = answerTo.data()] {
            client->abort();
            client->deleteLater();
        });
    };
    const Settle settle(answer, waitingOnUser);
    if (!handler) {
        settle(RequestOutcome::failure(tr("this Huesnap cannot carry out requests")));
        return;
    }
    handler(*command, settle);
}
