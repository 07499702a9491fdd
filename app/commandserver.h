// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Where this session's Huesnap takes its commands: a local socket private to
// the user, one per display, so that two sessions of one user (or two users)
// never reach each other's window.
QString commandSocketName();

// Takes `huesnap --sample N` and `--copy N` requests from the local socket and
// reports each one as the hotkey of the same row would. Anything but the six
// known requests is dropped and logged.
class CommandServer : public QObject
{
    Q_OBJECT

public:
    explicit CommandServer(QObject *parent = nullptr);

    // Starts taking requests on commandSocketName(). False, with one warning
    // line, when another Huesnap of this session already takes them or the
    // socket cannot be made; the window works on without commands.
    bool listen();

signals:
    void sampleRequested(uint row);
    void copyRequested(uint row);

private:
    void acceptConnections();
    void readRequest(QLocalSocket *client);

    QLocalServer *server = nullptr;
};
