// SPDX-License-Identifier: MIT
#pragma once

#include "commandprotocol.h"

#include <QString>
#include <QStringList>

// What the command line asks for.
struct CommandLine {
    enum class Mode {
        RunWindow, // no arguments: the window, as always
        SendCommand, // hand command to the running Huesnap
        BindShortcuts, // --bind-shortcuts: the six as GNOME custom shortcuts
        UnbindShortcuts, // --unbind-shortcuts: those shortcuts removed again
        Help, // --help or -h: the usage on the standard output
        Version, // --version: the name and version on the standard output
        BadArguments, // anything else: the usage on the error output
    };
    Mode mode = Mode::RunWindow;
    Command command{Command::Action::Sample, 0};

    // arguments without the program name.
    static CommandLine parse(const QStringList &arguments);
};

// The program's arguments, without its name.
QStringList argumentsOf(int argc, char *argv[]);

// The usage text, for --help and for bad arguments.
QString usageText(const QString &programName);

// The one line that --version prints: the name and the version from project().
QString versionText();

// The exit codes of the command route.
constexpr int kExitDone = 0; // done, and the clipboard took the text; also --help and --version
constexpr int kExitNoInstance = 1; // no Huesnap takes commands in this session
constexpr int kExitUsage = 2; // bad arguments
constexpr int kExitNotDone = 3; // the running Huesnap could not do it, or did not answer in time
constexpr int kExitCancelled = 4; // a newer sample took over this sample's pick
// --bind-shortcuts and --unbind-shortcuts end with kExitDone, kExitNoInstance
// when the desktop has no keyboard settings to write them to, and
// kExitNotDone when some combinations were taken by other shortcuts.
