// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "outcome.h"

#include <optional>

// A request that `huesnap --sample N` or `huesnap --copy N` hands to the
// running Huesnap: what a sampling or a copy hotkey would do for row N. A
// second start of Huesnap asks the running one to raise its window instead.
struct Command {
    enum class Action { Sample, Copy, Raise };
    Action action;
    uint row; // 0 for Raise

    // The one line that carries the request over the local socket.
    QByteArray message() const;
    // The request that message is exactly, nothing for anything else.
    static std::optional<Command> fromMessage(const QByteArray &message);
};

// The one line the running Huesnap answers a request with: "ok", or
// "failed" and the reason.
QByteArray replyMessage(const RequestOutcome &outcome);
// The outcome a reply tells, nothing for a reply that is not one (too long,
// not one line, control characters, not UTF-8).
std::optional<RequestOutcome> outcomeFromReply(const QByteArray &reply);
// The longest reply the command takes.
constexpr int kMaxReplyBytes = 512;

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
// --bind-shortcuts and --unbind-shortcuts end with kExitDone, kExitNoInstance
// when the desktop has no keyboard settings to write them to, and
// kExitNotDone when some combinations were taken by other shortcuts.
