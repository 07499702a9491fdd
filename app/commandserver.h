// SPDX-License-Identifier: MIT
// The server that takes `huesnap --sample N` and `--copy N` requests for the
// running window.
#pragma once

#include "commandaddress.h"
#include "commandline.h"
#include "outcome.h"
#include "warninglimiter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
class QLocalSocket;

// Takes `huesnap --sample N` and `--copy N` requests from the local socket,
// has the handler carry each one out and answers with its outcome, first
// telling a client whose request waits on the user's pick so. Anything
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
