// SPDX-License-Identifier: MIT
// Hotkey to clipboard: the real program on the current X display, each press
// sent through XTEST and timed until the clipboard's owner changes, side by
// side with a bare Xlib program that makes the same requests for a press of
// its own keys (bench/xlibsampler.cpp): the presses alternate between the
// two, so that both meet the same machine and each finds the clipboard owned
// by the other, as a sample taken after a copy in another program does.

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
// Huesnap's median against the bare program's.
constexpr double kGoalRatio = 1.25;

// The bare program's keys: its sampling and copying combinations, with the
// digits 7 to 9 in place of Huesnap's 1 to 3.
constexpr int kBareDigitOffset = 6;

HotKeyCombination bareCombination(const HotKeyCombination &huesnapCombination)
{
    HotKeyCombination combination = huesnapCombination;
    combination.digit += kBareDigitOffset;
    return combination;
}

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
    BenchProgram bare(QStringLiteral("xlibsampler"), QStringLiteral(HUESNAP_BARE_SAMPLER));
    if (!bare.start(desktop, kStartTimeoutMs) || !bare.waitForErrorOutput(QStringLiteral("grabbed"), 1, kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_latency: the bare Xlib program did not start with its hotkeys\n");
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
    QVector<double> bareAll;
    int bareMissed = 0;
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
        const std::optional<double> bareTime = presser.press(bareCombination(kHotKeyCombinations[which]), kPressTimeoutMs);
        if (bareTime)
            bareAll.append(*bareTime);
        else
            ++bareMissed;
        QThread::msleep(kPauseMs);
    }
    const bool closed = huesnap.close(desktop, kCloseTimeoutMs);
    const bool bareClosed = bare.close(desktop, kCloseTimeoutMs);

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
    table.addRow(figures(QStringLiteral("bare Xlib, all"), bareAll, bareMissed));
    const bool goalMet = statistics::median(all) < kGoalMedianMs && statistics::percentile(all, 95) < kGoalP95Ms
        && missedTotal == 0;
    table.addNote(QStringLiteral("Goal: median under %1 ms, 95th percentile under %2 ms: %3.")
                      .arg(kGoalMedianMs)
                      .arg(kGoalP95Ms)
                      .arg(goalMet ? QStringLiteral("met") : QStringLiteral("missed")));
    const double bareMedian = statistics::median(bareAll);
    const double ratio = bareMedian > 0 ? statistics::median(all) / bareMedian : 0;
    table.addNote(QStringLiteral("Median against the bare Xlib program's (the same requests for Ctrl+7 to Ctrl+9 "
                                 "and Ctrl+Shift+7 to Ctrl+Shift+9, pressed in turn with Huesnap's): %1x; goal "
                                 "within %2x: %3.")
                      .arg(ratio, 0, 'f', 2)
                      .arg(kGoalRatio)
                      .arg(ratio > 0 && ratio <= kGoalRatio && bareMissed == 0 ? QStringLiteral("met")
                                                                               : QStringLiteral("missed")));
    if (!closed)
        table.addNote(QStringLiteral("huesnap did not close by itself after the close request."));
    if (!bareClosed)
        table.addNote(QStringLiteral("The bare Xlib program did not close by itself after the close request."));
    table.print();
    if (parser.isSet(QStringLiteral("csv")) && !table.writeCsv(parser.value(QStringLiteral("csv"))))
        std::fprintf(stderr, "bench_latency: cannot write %s\n", qPrintable(parser.value(QStringLiteral("csv"))));
    return missedTotal == 0 && bareMissed == 0 && closed && bareClosed ? 0 : 1;
}
