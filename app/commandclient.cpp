// SPDX-License-Identifier: MIT
#include "commandclient.h"

#include "commandserver.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {


void printLine(const QString &text)
{
    std::fputs(qPrintable(text), stderr);
    std::fputc('\n', stderr);
}

} // namespace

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
        case Delivery::Unavailable:
            printLine(QCoreApplication::translate("CommandLine",
                                                  "%1: this build of Huesnap takes no commands (it was built without "
                                                  "Qt's network module); use the hotkeys")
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
