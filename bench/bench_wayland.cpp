// SPDX-License-Identifier: MIT
// The live preview on a headless GNOME session (run by scripts/bench inside
// tests/wayland/run-in-session.sh): the delay from a pointer move to the
// swatch's new colour, CPU while idle with the stream open, and resident
// memory. The window runs in this process, so that the swatch's colour is
// seen the moment it is sent; the memory figure therefore includes this
// small driver.
#include "mainwindow.h"
#include "mutterinput.h"
#include "resulttable.h"
#include "sharedialog.h"
#include "statistics.h"
#include "twocolourwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kMoves = 100;
constexpr int kMoveTimeoutMs = 2000;
constexpr int kIdleMs = 10000;
constexpr double kGoalP95Ms = 150;
constexpr double kGoalIdleCpuPercent = 1;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the event loop, asleep between events, for ms or until stop() is
// called.
class Pump
{
public:
    Pump()
    {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    void runFor(int ms)
    {
        deadline.start(ms);
        loop.exec();
        deadline.stop();
    }
    void stop() { loop.quit(); }

private:
    QEventLoop loop;
    QTimer deadline;
};

void pumpFor(int ms)
{
    Pump().runFor(ms);
}

// Whether a mapped file of this process comes from Mesa, the GL drivers.
int mesaMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    return int(maps.readAll().count("dri"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.process(application);

    MutterInput input;
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !input.isOpen()) {
        std::fprintf(stderr, "bench_wayland: needs a headless GNOME session (%s)\n", qPrintable(input.error()));
        return 1;
    }
    const QString token = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/screencast-restore-token");
    QFile::remove(token);
    MainWindow window;
    QColor lastSent;
    QColor awaited;
    Pump pump;
    QObject::connect(&window, &MainWindow::sampleColor, [&](QColor colour) {
        lastSent = colour;
        if (colour == awaited)
            pump.stop();
    });
    window.show();
    if (!acceptShareDialog(input, [&token] { return QFile::exists(token); }, 30000)) {
        std::fprintf(stderr, "bench_wayland: the share dialog was not accepted\n");
        return 1;
    }
    TwoColourWindow colours;
    colours.showFullScreen();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    // Until the colours are in the cast.
    for (int step = 0; step < 100 && lastSent != kLeftColour; ++step) {
        input.movePointer(monitor.width() / 4 + step % 2, monitor.height() / 2);
        pumpFor(100);
    }

    QVector<double> delays;
    int missed = 0;
    for (int i = 0; i < kMoves; ++i) {
        const bool toRight = i % 2 == 0;
        const QColor expected = toRight ? kRightColour : kLeftColour;
        const int x = toRight ? monitor.width() * 3 / 4 : monitor.width() / 4;
        awaited = expected;
        QElapsedTimer timer;
        timer.start();
        input.movePointer(x + (i / 2) % 20, monitor.height() / 2 + i % 7);
        if (lastSent != expected)
            pump.runFor(kMoveTimeoutMs);
        if (lastSent == expected)
            delays.append(double(timer.nsecsElapsed()) / 1e6);
        else
            ++missed;
        // A user's next move comes a while later; the preview ticks anyway.
        pumpFor(37 + (i * 13) % 61);
    }

    pumpFor(1000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    pumpFor(kIdleMs);
    const double idleCpu = (cpuSeconds() - cpuBefore) / (double(idle.nsecsElapsed()) / 1e9) * 100;
    const double resident = residentMiB();

    ResultTable table(QStringLiteral("Live preview on headless GNOME (mutter), ScreenCast portal with cursor metadata"),
                      {QStringLiteral("measure"), QStringLiteral("value"), QStringLiteral("goal")});
    table.addRow({QStringLiteral("pointer move to swatch colour, median (ms)"),
                  QString::number(statistics::median(delays), 'f', 1), QString()});
    table.addRow({QStringLiteral("pointer move to swatch colour, p95 (ms)"),
                  QString::number(statistics::percentile(delays, 95), 'f', 1),
                  QStringLiteral("under %1").arg(kGoalP95Ms)});
    table.addRow({QStringLiteral("pointer move to swatch colour, max (ms)"),
                  QString::number(statistics::maximum(delays), 'f', 1), QString()});
    table.addRow({QStringLiteral("moves not seen within %1 ms").arg(kMoveTimeoutMs), QString::number(missed),
                  QStringLiteral("0")});
    table.addRow({QStringLiteral("idle CPU, stream open, screen still (% of a core)"),
                  QString::number(idleCpu, 'f', 2), QStringLiteral("under %1").arg(kGoalIdleCpuPercent)});
    table.addRow({QStringLiteral("resident memory, window and driver (MiB)"), QString::number(resident, 'f', 1),
                  QString()});
    table.addNote(QStringLiteral("Mapped files from Mesa's dri drivers: %1.").arg(mesaMappings()));
    table.addNote(QStringLiteral("%1 moves between two colours of a full-screen native window.").arg(kMoves));
    table.print();
    if (parser.isSet(QStringLiteral("csv")))
        table.writeCsv(parser.value(QStringLiteral("csv")));
    return missed == 0 ? 0 : 1;
}
