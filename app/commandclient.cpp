// SPDX-License-Identifier: MIT
#include "commandclient.h"

#include "commandserver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>

#include <cstdio>

namespace {

constexpr int kConnectTimeoutMs = 2000;
// Sampling reads one pixel; even a busy window answers well within this.
constexpr int kReplyTimeoutMs = 5000;

void printLine(const QString &text)
{
    std::fputs(qPrintable(text), stderr);
    std::fputc('\n', stderr);
}

} // namespace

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

int runCommandLine(const CommandLine &commandLine, int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("huesnap");
    switch (commandLine.mode) {
    case CommandLine::Mode::RunWindow:
        break;
    case CommandLine::Mode::BadArguments:
        std::fputs(qPrintable(usageText(program)), stderr);
        return kExitUsage;
    case CommandLine::Mode::SendCommand:
        switch (deliverCommand(commandLine.command)) {
        case Delivery::Delivered:
            return kExitDelivered;
        case Delivery::NoInstance:
            printLine(QCoreApplication::translate("CommandLine", "%1: no Huesnap is running in this session; start Huesnap first")
                          .arg(program));
            return kExitNoInstance;
        case Delivery::NotConfirmed:
            printLine(QCoreApplication::translate("CommandLine", "%1: the running Huesnap did not confirm the request")
                          .arg(program));
            return kExitNoInstance;
        }
    }
    return kExitUsage;
}
