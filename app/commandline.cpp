// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "version.h"

#include <QCoreApplication>

// Turns the program's arguments into a mode and, for the two row options, a command, and supplies
// the usage and version texts. argumentsOf takes the program name off, and parse expects the list
// without it. parse prints and sends nothing; it leaves acting on the mode to its caller. The
// number and order of arguments must match exactly, so --help next to another option counts as bad
// arguments.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    if (arguments.isEmpty())
        return line;
    // From here on failure is the default: a return without a full match reports BadArguments.
    line.mode = Mode::BadArguments;
    if (arguments.size() == 1) {
        if (arguments[0] == QLatin1String("--bind-shortcuts"))
            line.mode = Mode::BindShortcuts;
        else if (arguments[0] == QLatin1String("--unbind-shortcuts"))
            line.mode = Mode::UnbindShortcuts;
        else if (arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h"))
            line.mode = Mode::Help;
        else if (arguments[0] == QLatin1String("--version"))
            line.mode = Mode::Version;
        return line;
    }
    if (arguments.size() != 2)
        return line;
    // The socket's reader uses the same rowNumber, so "--copy 3" gives row 3 while "--copy 03" and
    // "--copy 4" stay bad arguments.
    const std::optional<uint> row = rowNumber(arguments[1].toLatin1());
    if (!row)
        return line;
    if (arguments[0] == QLatin1String("--sample"))
        line.command = Command{Command::Action::Sample, *row};
    else if (arguments[0] == QLatin1String("--copy"))
        line.command = Command{Command::Action::Copy, *row};
    else
        return line;
    // Set last, so that SendCommand always comes with a row from 1 to 3.
    line.mode = Mode::SendCommand;
    return line;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The row range and exit codes are spelled out in the text: a change to rowNumber's bounds or the
// kExit constants must be repeated here.
QString usageText(const QString &programName)
{
    // The descriptions line up in one column, none of the lines is wider
    // than 80 characters.
    return QCoreApplication::translate(
               "CommandLine",
               "Usage: %1 [OPTION]\n"
               "Without an option, start Huesnap (or bring the running one to the front).\n"
               "\n"
               "  --sample N          sample the pixel under the pointer into row N (1 to 3)\n"
               "                      of the running Huesnap and copy it\n"
               "  --copy N            copy row N (1 to 3) of the running Huesnap again\n"
               "  --bind-shortcuts    on GNOME, bind Ctrl+1..3 to --sample N and\n"
               "                      Ctrl+Shift+1..3 to --copy N as custom keyboard shortcuts\n"
               "  --unbind-shortcuts  remove those shortcuts again\n"
               "  -h, --help          print this help and exit\n"
               "  --version           print the name and version and exit\n"
               "\n"
               "Exit status of --sample and --copy:\n"
               "  0  done: the clipboard took the text\n"
               "  1  no Huesnap takes commands in this session\n"
               "  2  bad arguments\n"
               "  3  the running Huesnap could not do it, or gave no answer in time\n"
               "  4  cancelled: a newer sample took over this sample's pick\n"
               "Exit status of --bind-shortcuts and --unbind-shortcuts:\n"
               "  0  done\n"
               "  1  no GNOME keyboard settings here\n"
               "  3  some combinations are taken by other shortcuts and were left alone\n")
        .arg(programName);
}

QString versionText()
{
    // The literals are joined at compile time, so HUESNAP_VERSION has to be a string literal
    // itself.
    return QStringLiteral("Huesnap " HUESNAP_VERSION "\n");
}
