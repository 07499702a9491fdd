// SPDX-License-Identifier: MIT
// The command route where Qt has no network module, and so no local sockets:
// the window runs without taking commands, and a command says so plainly.
#include "commandclient.h"
#include "commandlog.h"
#include "commandserver.h"
#include "sessionclaim.h"

#include <QLockFile>

Q_LOGGING_CATEGORY(logCommand, "huesnap.command")

CommandAddress commandAddress()
{
    return CommandAddress{QString(), QString(), QStringLiteral("this build has no local sockets")};
}

QString commandSocketName()
{
    return QString();
}

SessionClaim claimSession()
{
    return SessionClaim::NoCommands;
}

CommandServer::CommandServer(QObject *parent)
    : QObject(parent)
    , dropped(this)
{
}

CommandServer::~CommandServer() = default;

void CommandServer::setHandler(Handler newHandler)
{
    handler = std::move(newHandler);
}

bool CommandServer::listen()
{
    qCWarning(logCommand, "This build of Huesnap takes no commands (it was built without Qt's network "
                          "module): huesnap --sample and --copy do nothing; the hotkeys work as usual");
    return false;
}

Delivery deliverCommand(const Command &)
{
    return Delivery{Delivery::Result::Unavailable, QString()};
}
