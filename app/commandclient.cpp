// SPDX-License-Identifier: MIT
#include "commandclient.h"
#include "gnomeshortcuts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// Carries out the command-line modes that need no window and turns each outcome into the process's
// exit code. The mode picks the path: usage and version text is printed directly, binding and
// unbinding shortcuts yield a report that is printed line by line, and a command is handed to the
// running Huesnap, whose answer decides both message and code. Failure lines go to the error
// output behind the program's name. That name comes from QCoreApplication, so the application
// object must exist before anything is printed.
QString programName()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Only the file name is kept: started as /usr/bin/huesnap, the program calls itself huesnap.
    // The fixed name covers a start with an empty argument list.
    return arguments.isEmpty() ? QStringLiteral("huesnap") : QFileInfo(arguments.first()).fileName();
}

// Prints what binding or unbinding did, one line per outcome, and gives the
// exit code.
int reportShortcuts(const ShortcutBindingReport &report)
{
    for (const QString &line : report.doneLines)
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Problems are printed whatever the status, so a partly done binding shows both its successes
    // on standard output and its failures on the error output.
    for (const QString &line : report.problemLines)
        printCommandLine(line);
    switch (report.status) {
    case ShortcutBindingReport::Status::Done:
        return kExitDone;
    case ShortcutBindingReport::Status::NotPossible:
        return kExitNoInstance;
    case ShortcutBindingReport::Status::Partly:
        return kExitNotDone;
    }
    return kExitNotDone;
}

} // namespace

void printCommandLine(const QString &text)
{
    // Both values go in through one arg() call: with two chained calls, a "%1" or "%2" inside a
    // file name or a reason could be taken for a placeholder.
    std::fputs(qPrintable(QStringLiteral("%1: %2\n").arg(programName(), text)), stderr);
}

int runCommandLine(const CommandLine &commandLine, int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    switch (commandLine.mode) {
    case CommandLine::Mode::RunWindow:
        break;
    case CommandLine::Mode::Help:
        std::fputs(qPrintable(usageText(programName())), stdout);
        return kExitDone;
    case CommandLine::Mode::Version:
        std::fputs(qPrintable(versionText()), stdout);
        return kExitDone;
    case CommandLine::Mode::BadArguments:
        std::fputs(qPrintable(usageText(programName())), stderr);
        return kExitUsage;
    case CommandLine::Mode::BindShortcuts:
        return reportShortcuts(bindGnomeShortcuts(QCoreApplication::applicationFilePath()));
    case CommandLine::Mode::UnbindShortcuts:
        return reportShortcuts(unbindGnomeShortcuts());
    case CommandLine::Mode::SendCommand: {
        const Delivery delivery = deliverCommand(commandLine.command);
        switch (delivery.result) {
        case Delivery::Result::Done:
            return kExitDone;
        case Delivery::Result::NotDone:
            printCommandLine(delivery.reason);
            return kExitNotDone;
        case Delivery::Result::Cancelled:
            printCommandLine(delivery.reason);
            return kExitCancelled;
        case Delivery::Result::NoAnswer:
            // The request may have been carried out all the same, so the code is that of a command
            // not done, not that of a missing instance.
            printCommandLine(QCoreApplication::translate("CommandLine",
                                                         "the running Huesnap took the request but gave no answer "
                                                         "in time; it may or may not have done it"));
            return kExitNotDone;
        case Delivery::Result::Ended:
            printCommandLine(QCoreApplication::translate("CommandLine",
                                                         "the running Huesnap took the request but ended before it "
                                                         "answered; it may or may not have done it"));
            return kExitNotDone;
        case Delivery::Result::NoInstance:
            printCommandLine(
                QCoreApplication::translate("CommandLine", "no Huesnap is running in this session; start Huesnap first"));
            return kExitNoInstance;
        case Delivery::Result::NoCommands:
            printCommandLine(QCoreApplication::translate("CommandLine", "Huesnap takes no commands in this session: %1")
                                 .arg(delivery.reason));
            return kExitNoInstance;
        case Delivery::Result::Unavailable:
            printCommandLine(QCoreApplication::translate("CommandLine",
                                                         "this build of Huesnap takes no commands (it was built "
                                                         "without Qt's network module); use the hotkeys"));
            return kExitNoInstance;
        }
    }
    }
    // Reached by RunWindow, which is not carried out here, and by a value that no case names.
    return kExitUsage;
}
