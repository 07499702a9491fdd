// SPDX-License-Identifier: MIT
#pragma once

#include "commandline.h"

// How a request fared with the running Huesnap.
struct Delivery {
    enum class Result {
        Done, // taken and done
        NotDone, // taken, and the running Huesnap said why it could not do it (reason)
        Cancelled, // taken, and a newer request took its place (reason)
        NoAnswer, // a listener took it but gave no answer, or none that is one, in time
        Ended, // the listener closed the connection before it answered
        NoInstance, // nothing of this session listens
        NoCommands, // this session takes no commands (reason says why)
        Unavailable, // this build has no local sockets to carry commands
    };
    Result result;
    QString reason;
};

// How long a command waits for the running window's answer: a sample may
// wait for the screen. A sample or a copy that waits on the user's pick
// (the running window says so) waits as long as the user takes, until the
// answer comes or the connection closes.
constexpr int kReplyTimeoutMs = 60000;

// Hands command to the Huesnap of this session and waits for its outcome.
Delivery deliverCommand(const Command &command);
// Hands command to whatever listens at the address name (a socket path or a
// pipe name) and waits for its outcome, all of it within timeoutMs but for
// the wait on a pick.
Delivery deliverCommandAt(const QString &name, const Command &command, int timeoutMs = kReplyTimeoutMs);

// Carries out a command line that does not start the window: prints the usage
// or the version, or hands the command over, writes one line for a failure,
// and gives the process's exit code.
int runCommandLine(const CommandLine &commandLine, int argc, char *argv[]);

// Writes one line to the error output, in front of it the program's name.
void printCommandLine(const QString &text);
