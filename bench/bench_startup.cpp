// SPDX-License-Identifier: MIT
// Start-up: from exec to the main window being mapped, Huesnap started and
// closed again a number of times.

#include "benchprogram.h"
#include "resulttable.h"
#include "statistics.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kRuns = 10;
constexpr int kStartTimeoutMs = 20000;
constexpr int kCloseTimeoutMs = 5000;

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

// One start not counted first: it fills the page cache that later starts,
// like a user's, find warm.
bool measure(const QString &name, const QString &path, XDesktop &desktop, ResultTable &table)
{
    QVector<double> times;
    for (int run = 0; run <= kRuns; ++run) {
        BenchProgram program(name, path);
        if (!program.start(desktop, kStartTimeoutMs)) {
            std::fprintf(stderr, "bench_startup: %s did not show its window\n", qPrintable(name));
            return false;
        }
        if (run > 0)
            times.append(program.startUpMs());
        program.close(desktop, kCloseTimeoutMs);
    }
    table.addRow({name, QString::number(times.size()), ms(statistics::median(times)),
                  ms(statistics::minimum(times)), ms(statistics::maximum(times))});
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
    parser.process(application);

    XDesktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "bench_startup: no X display with XTEST and XFixes\n");
        return 1;
    }
    ResultTable table(QStringLiteral("Start-up: exec to window mapped (ms)"),
                      {QStringLiteral("program"), QStringLiteral("runs"), QStringLiteral("median"),
                       QStringLiteral("min"), QStringLiteral("max")});
    const bool ours = measure(parser.value(QStringLiteral("name")), QStringLiteral(HUESNAP_BINARY), desktop, table);
    table.print();
    if (parser.isSet(QStringLiteral("csv")))
        table.writeCsv(parser.value(QStringLiteral("csv")));
    return ours ? 0 : 1;
}
