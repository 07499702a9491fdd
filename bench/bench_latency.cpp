// SPDX-License-Identifier: MIT
// Hotkey to clipboard: the real program on the current X display, each press
// sent through XTEST and timed until the clipboard's owner changes.

#include "benchprogram.h"
#include "hotkeypresser.h"
#include "resulttable.h"
#include "statistics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kPresses = 300;
constexpr int kStartTimeoutMs = 20000;
constexpr int kPressTimeoutMs = 1000;
constexpr int kCloseTimeoutMs = 5000;
// Between presses: lets the program finish repainting the row, as it would
// between a user's presses, so that each press is timed on its own.
constexpr int kPauseMs = 20;
constexpr double kGoalMedianMs = 2.0;
constexpr double kGoalP95Ms = 5.0;

QString ms(double value)
{
    return QString::number(value, 'f', 3);
}

QStringList figures(const QString &name, const QVector<double> &times, int missed)
{
    return {name,
            QString::number(times.size()),
            QString::number(missed),
            ms(statistics::median(times)),
            ms(statistics::percentile(times, 95)),
            ms(statistics::maximum(times))};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.process(application);

    XDesktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "bench_latency: no X display with XTEST and XFixes\n");
        return 1;
    }
    BenchProgram huesnap(QStringLiteral("huesnap"), QStringLiteral(HUESNAP_BINARY));
    if (!huesnap.start(desktop, kStartTimeoutMs)
        || !huesnap.waitForErrorOutput(QStringLiteral(" registered"), kHotKeyCount, kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_latency: huesnap did not start with its six hotkeys\n");
        return 1;
    }
    desktop.input().movePointer(desktop.width() / 2, desktop.height() / 2);
    desktop.input().sync();

    // Ctrl+1 to Ctrl+3 come first in each round, so that the copy hotkeys
    // always find text in their rows.
    HotKeyPresser presser(desktop);
    QVector<double> all;
    QMap<int, QVector<double>> byCombination;
    QMap<int, int> missed;
    for (int i = 0; i < kPresses; ++i) {
        const int which = i % kHotKeyCount;
        const std::optional<double> time = presser.press(kHotKeyCombinations[which], kPressTimeoutMs);
        if (time) {
            all.append(*time);
            byCombination[which].append(*time);
        } else {
            ++missed[which];
        }
        QThread::msleep(kPauseMs);
    }
    const bool closed = huesnap.close(desktop, kCloseTimeoutMs);

    ResultTable table(QStringLiteral("Hotkey to clipboard owner change (ms), %1 presses").arg(kPresses),
                      {QStringLiteral("hotkey"), QStringLiteral("presses"), QStringLiteral("missed"),
                       QStringLiteral("median"), QStringLiteral("p95"), QStringLiteral("max")});
    int missedTotal = 0;
    for (int which = 0; which < kHotKeyCount; ++which) {
        table.addRow(figures(QString::fromLatin1(kHotKeyCombinations[which].name), byCombination.value(which),
                             missed.value(which)));
        missedTotal += missed.value(which);
    }
    table.addRow(figures(QStringLiteral("all"), all, missedTotal));
    const bool goalMet = statistics::median(all) < kGoalMedianMs && statistics::percentile(all, 95) < kGoalP95Ms
        && missedTotal == 0;
    table.addNote(QStringLiteral("Goal: median under %1 ms, 95th percentile under %2 ms: %3.")
                      .arg(kGoalMedianMs)
                      .arg(kGoalP95Ms)
                      .arg(goalMet ? QStringLiteral("met") : QStringLiteral("missed")));
    if (!closed)
        table.addNote(QStringLiteral("huesnap did not close by itself after the close request."));
    table.print();
    if (parser.isSet(QStringLiteral("csv")) && !table.writeCsv(parser.value(QStringLiteral("csv"))))
        std::fprintf(stderr, "bench_latency: cannot write %s\n", qPrintable(parser.value(QStringLiteral("csv"))));
    return missedTotal == 0 && closed ? 0 : 1;
}
