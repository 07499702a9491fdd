// SPDX-License-Identifier: MIT
#pragma once

#include "commandline.h"
#include "outcome.h"
#include "warninglimiter.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
class QLocalSocket;

// The display a session shows, as part of a file or pipe name: the Wayland
// display when there is one, otherwise the X display with its screen number
// dropped and a local host spelled one way (":82", ":82.0" and "unix:82" are
// one display).
QString sessionKey(const QByteArray &waylandDisplay, const QByteArray &x11Display);

// Where this session's Huesnap takes its commands: a local socket in a folder
// that only the user can enter, one per display, so that neither another user
// nor another session of the same user can reach the window. When no such
// folder can be had, name is empty and refusal says why.
struct CommandAddress {
    QString name; // the socket's path (a pipe name on Windows)
    QString lockPath; // the file that makes one process the session's Huesnap
    QString refusal;
};
CommandAddress commandAddress();

// The socket name of commandAddress(), empty when commands are refused.
QString commandSocketName();

// One Huesnap per session.
enum class SessionClaim {
    Claimed, // this process is the session's Huesnap from now on
    HandedOver, // another one runs, and it brought its window to the front
    NoAnswer, // another one holds the session but gave no answer in time
    NoCommands, // this session takes no commands, so no claim can be made
};
// Claims the session for this process until it ends. When another Huesnap
// holds it, asks that one to bring its window to the front instead, waiting
// a moment for one that is still starting.
SessionClaim claimSession();

// Takes `huesnap --sample N` and `--copy N` requests from the local socket,
// has the handler carry each one out and answers with its outcome. Anything
// but the known requests, from anyone but this user, is dropped and logged
// (at most a line a second); a few clients at a time, each given a short
// time to say what it wants.
class CommandServer : public QObject
{
    Q_OBJECT

public:
    explicit CommandServer(QObject *parent = nullptr);
    ~CommandServer() override;

    // Carries out one request and settles it.
    using Handler = std::function<void(const Command &command, Settle settle)>;
    void setHandler(Handler handler);

    // Starts taking requests on commandSocketName(), claiming the session
    // when this process has not yet. False, with one warning line, when
    // another Huesnap of this session takes them, the runtime folder is not
    // private or the socket cannot be made; the window works on without
    // commands.
    bool listen();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *client);
    void drop(QLocalSocket *client, const QString &why);
    void keepListening();

    QLocalServer *server = nullptr;
    std::unique_ptr<QLockFile> lock;
    Handler handler;
    QString name;
    int clients = 0;
    // The local server closes itself when accepting fails (no descriptors
    // left); this watch opens it again once it can.
    QTimer listenWatch;
    QString errorWhenListening;
    bool closedWarned = false;
    WarningLimiter dropped;
};
