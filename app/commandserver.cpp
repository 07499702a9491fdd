// SPDX-License-Identifier: MIT
#include "commandserver.h"

#include "commandclient.h"
#include "commandlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif


Q_LOGGING_CATEGORY(logCommand, "huesnap.command")

namespace {

// A client that connects and says nothing is let go after this long.
constexpr int kClientTimeoutMs = 3000;
// Clients served at once; more are turned away at the door, so that a flood
// of connections cannot use up the program's descriptors.
constexpr int kMaxClients = 8;
// How often a server that closed itself tries to listen again.
constexpr int kListenWatchMs = 1000;
// How long a second start waits for a running Huesnap that is still starting.
constexpr int kHandOverTimeoutMs = 10000;
constexpr int kHandOverRetryMs = 50;

// The claim that main() made for the whole life of the process.
std::unique_ptr<QLockFile> &processClaim()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// The session's lock, nothing when another process holds it.
std::unique_ptr<QLockFile> lockSession(const CommandAddress &address)
{
    auto lock = std::make_unique<QLockFile>(address.lockPath);
    // A lock is stale only when its process is gone, however old it is.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
#ifdef Q_OS_WIN
    // Windows hands out a dead process's id again soon (Wine, after its
    // server restarts, the very same ids in the same order), so the id in a
    // lock left by a Huesnap that was killed may now be a live process's,
    // even this one's, and the lock then passes for held for good. The
    // holder keeps the file open without letting others delete it: a lock
    // that can be removed has no holder.
    if (QFile::remove(address.lockPath) && lock->tryLock(0))
        return lock;
#endif
    return nullptr;
}

} // namespace

SessionClaim claimSession()
{
    const CommandAddress address = commandAddress();
    if (!address.refusal.isEmpty())
        return SessionClaim::NoCommands;
    QDeadlineTimer deadline(kHandOverTimeoutMs);
    for (;;) {
        if (processClaim())
            return SessionClaim::Claimed;
        processClaim() = lockSession(address);
        if (processClaim())
            return SessionClaim::Claimed;
        // The one that holds the lock may not listen yet.
#ifdef Q_OS_WIN
        // Windows lets only the process the user just started bring a
        // window to the front; this one lends that right to the running one.
        AllowSetForegroundWindow(ASFW_ANY);
#endif
        const Delivery delivery = deliverCommandAt(address.name, Command{Command::Action::Raise, 0});
        if (delivery.result == Delivery::Result::Done)
            return SessionClaim::HandedOver;
        if (deadline.hasExpired())
            return SessionClaim::NoAnswer;
        QThread::msleep(kHandOverRetryMs);
    }
}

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
    if (!processClaim() && !lock)
        lock = lockSession(address);
    if (!processClaim() && !lock) {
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
    const Settle settle = [answerTo](const RequestOutcome &outcome) {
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
    if (!handler) {
        settle(RequestOutcome::failure(tr("this Huesnap cannot carry out requests")));
        return;
    }
    handler(*command, settle);
}
