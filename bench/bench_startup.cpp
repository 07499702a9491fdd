// SPDX-License-Identifier: MIT
// Start-up: from exec to the main window being mapped, Huesnap started and
// closed again a number of times; with the resident memory once it has
// settled after each start and the shared objects it maps.

#include "benchprogram.h"
#include "hotkeycombinations.h"
#include "procfs.h"
#include "resulttable.h"
#include "statistics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 10;
constexpr int kStartTimeoutMs = 20000;
constexpr int kCloseTimeoutMs = 5000;
// As long as bench_footprint waits before its "after start".
constexpr int kSettleMs = 2000;
constexpr double kMiB = 1024.0;

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

QString mib(double kib)
{
    return QString::number(kib / kMiB, 'f', 1);
}

// The shared objects among a process's mapped files, sorted.
QStringList sharedObjects(qint64 pid)
{
    QStringList objects;
    for (const QString &file : procfs::mappedFiles(pid)) {
        if (file.contains(QLatin1String(".so")))
            objects.append(file);
    }
    objects.sort();
    return objects;
}

// One start not counted first: it fills the page cache that later starts,
// like a user's, find warm.
bool measure(const QString &name, const QString &path, XDesktop &desktop, ResultTable &table,
             QStringList *mapped)
{
    QVector<double> times;
    QVector<double> residents;
    for (int run = 0; run <= kRuns; ++run) {
        BenchProgram program(name, path);
        if (!program.start(desktop, kStartTimeoutMs)
            || !program.waitForErrorOutput(QStringLiteral(" registered"), kHotKeyCount, kStartTimeoutMs)) {
            std::fprintf(stderr, "bench_startup: %s did not show its window with its six hotkeys\n",
                         qPrintable(name));
            return false;
        }
        if (run > 0) {
            times.append(program.startUpMs());
            // Whatever the program does once at start is over.
            QThread::msleep(kSettleMs);
            residents.append(double(procfs::residentKiB(program.pid())));
            if (mapped->isEmpty())
                *mapped = sharedObjects(program.pid());
        }
        program.close(desktop, kCloseTimeoutMs);
    }
    table.addRow({name, QString::number(times.size()), ms(statistics::median(times)),
                  ms(statistics::minimum(times)), ms(statistics::maximum(times)),
                  mib(statistics::median(residents)), mib(statistics::minimum(residents)),
                  mib(statistics::maximum(residents)), QString::number(mapped->size())});
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("name"), QStringLiteral("Name the row <name> (the screen it ran on, say)."),
                      QStringLiteral("name"), QStringLiteral("huesnap")});
    parser.addOption({QStringLiteral("maps"), QStringLiteral("Print the shared objects that a start maps.")});
    parser.process(application);

    XDesktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "bench_startup: no X display with XTEST and XFixes\n");
        return 1;
    }
    ResultTable table(QStringLiteral("Start-up: exec to window mapped (ms); resident memory %1 s later (MiB)")
                          .arg(kSettleMs / 1000),
                      {QStringLiteral("program"), QStringLiteral("runs"), QStringLiteral("median"),
                       QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("resident median"),
                       QStringLiteral("resident min"), QStringLiteral("resident max"),
                       QStringLiteral("shared objects mapped")});
    QStringList mapped;
    const bool ours =
        measure(parser.value(QStringLiteral("name")), QStringLiteral(HUESNAP_BINARY), desktop, table, &mapped);
    table.print();
    if (parser.isSet(QStringLiteral("maps"))) {
        for (const QString &object : std::as_const(mapped))
            std::printf("%s\n", qPrintable(object));
    }
    if (parser.isSet(QStringLiteral("csv")))
        table.writeCsv(parser.value(QStringLiteral("csv")));
    return ours ? 0 : 1;
}
