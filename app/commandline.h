// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A request that `huesnap --sample N` or `huesnap --copy N` hands to the
// running Huesnap: what a sampling or a copy hotkey would do for row N.
struct Command {
    enum class Action { Sample, Copy };
    Action action;
    uint row;

    // The one line that carries the request over the local socket.
    QByteArray message() const;
    // The request that message is exactly, nothing for anything else.
    static std::optional<Command> fromMessage(const QByteArray &message);
};

// What the command line asks for.
struct CommandLine {
    enum class Mode {
        RunWindow, // no arguments: the window, as always
        SendCommand, // hand command to the running Huesnap
        BadArguments, // anything else: print the usage
    };
    Mode mode = Mode::RunWindow;
    Command command{Command::Action::Sample, 0};

    // arguments without the program name.
    static CommandLine parse(const QStringList &arguments);
};

// The program's arguments, without its name.
QStringList argumentsOf(int argc, char *argv[]);

// The short usage text printed for bad arguments.
QString usageText(const QString &programName);

// The exit codes of the command route.
constexpr int kExitDelivered = 0;
constexpr int kExitNoInstance = 1;
constexpr int kExitUsage = 2;
