// SPDX-License-Identifier: MIT
#pragma once

#include "commandline.h"

// How a request fared with the running Huesnap.
enum class Delivery {
    Delivered, // taken and done
    NoInstance, // nothing of this session listens
    NotConfirmed, // a listener was there but did not confirm the request
    Unavailable, // this build has no local sockets to carry commands
};

// Hands command to the Huesnap of this session and waits for its answer.
Delivery deliverCommand(const Command &command);

// Carries out a command line that does not start the window: prints the usage
// or hands the command over, writes one line for a failure, and gives the
// process's exit code.
int runCommandLine(const CommandLine &commandLine, int argc, char *argv[]);
