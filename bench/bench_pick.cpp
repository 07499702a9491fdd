// SPDX-License-Identifier: MIT
// Huesnap's own pick on headless sway (run by scripts/bench inside
// tests/wayland/run-in-session.sh): the delay from a sample request to the
// overlay shown on the 1280x800 output, the capture included, beside the
// compositor's own frame time, and resident memory before, during and after
// picks (the captures must be let go). The window runs in this process, so
// the figures include this small driver.
#include "mainwindow.h"
#include "processprobe.h"
#include "resulttable.h"
#include "statistics.h"
#include "swaypointer.h"
#include "twocolourwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>

#include <cstdio>

namespace {

constexpr int kPicks = 20;
constexpr int kStepTimeoutMs = 5000;
constexpr int kSettleMs = 1000;
constexpr double kKiBPerMiB = 1024.0;
constexpr int kFrameClockMs = 2000;

// What the pick's log lines said, and when.
QElapsedTimer sinceRequest;
double overlayShownMs = -1;
bool pickEnded = false;
QtMessageHandler previousHandler = nullptr;

void watchPick(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "huesnap.pick") == 0) {
        if (message.startsWith(QLatin1String("Pick overlay shown")))
            overlayShownMs = double(sinceRequest.nsecsElapsed()) / 1e6;
        else if (message.startsWith(QLatin1String("Pick ended")))
            pickEnded = true;
        return;
    }
    previousHandler(type, context, message);
}

// Serves the event loop until done() holds or timeoutMs has passed.
template <typename Done>
bool serveUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// A window that draws again as soon as the compositor lets it (Qt's update
// requests wait for the compositor's frame callback): the time between two
// of its paints is the compositor's frame time.
class FrameClock : public QRasterWindow
{
public:
    QVector<double> intervals;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (clock.isValid())
            intervals.append(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), (++frames % 2) ? Qt::black : Qt::white);
        requestUpdate();
    }

private:
    QElapsedTimer clock;
    int frames = 0;
};

double residentMiB()
{
    return double(ProcessProbe(QCoreApplication::applicationPid()).residentKiB()) / kKiBPerMiB;
}

// kPicks picks, each cancelled once its overlay is shown.
struct Picks {
    QVector<double> delays;
    double largestMiB = 0;
    int missed = 0;
    bool cancelled = true;
};

Picks measurePicks(MainWindow &window)
{
    Picks picks;
    for (int i = 0; i < kPicks; ++i) {
        overlayShownMs = -1;
        pickEnded = false;
        sinceRequest.start();
        QMetaObject::invokeMethod(&window, "sampleColorToTextEdit", Q_ARG(uint, 1));
        if (serveUntil([] { return overlayShownMs >= 0; }, kStepTimeoutMs)) {
            picks.delays.append(overlayShownMs);
            picks.largestMiB = std::max(picks.largestMiB, residentMiB());
        } else {
            ++picks.missed;
        }
        // Escape, through wtype's keyboard, which is new to the seat each
        // time: it waits a moment before the key, for the overlay's
        // connection (served meanwhile) to take the new keyboard on.
        QDeadlineTimer deadline(kStepTimeoutMs);
        while (!pickEnded && !deadline.hasExpired()) {
            QProcess wtype;
            wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("200"), QStringLiteral("-k"),
                                                  QStringLiteral("Escape")});
            serveUntil([&wtype] { return pickEnded || wtype.state() == QProcess::NotRunning; }, kStepTimeoutMs);
            wtype.waitForFinished();
            serveUntil([] { return pickEnded; }, 300);
        }
        if (!pickEnded) {
            picks.cancelled = false;
            return picks;
        }
    }
    return picks;
}

void addPickRows(ResultTable &table, const QString &scene, const Picks &picks, double frameMs)
{
    const double medianMs = statistics::median(picks.delays);
    table.addRow({QStringLiteral("%1: sample request to overlay shown, median (ms)").arg(scene),
                  QString::number(medianMs, 'f', 1)});
    table.addRow({QStringLiteral("%1: median to overlay shown, in frame times").arg(scene),
                  QString::number(frameMs > 0 ? medianMs / frameMs : 0, 'f', 1)});
    table.addRow({QStringLiteral("%1: sample request to overlay shown, p95 (ms)").arg(scene),
                  QString::number(statistics::percentile(picks.delays, 95), 'f', 1)});
    table.addRow({QStringLiteral("%1: sample request to overlay shown, max (ms)").arg(scene),
                  QString::number(statistics::maximum(picks.delays), 'f', 1)});
    table.addRow({QStringLiteral("%1: overlays not shown within %2 ms").arg(scene).arg(kStepTimeoutMs),
                  QString::number(picks.missed)});
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.process(application);
    if (QGuiApplication::platformName() != QLatin1String("wayland") || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        std::fprintf(stderr, "bench_pick: needs a headless sway session\n");
        return 1;
    }
    previousHandler = qInstallMessageHandler(watchPick);

    double frameMs = 0;
    {
        FrameClock frameClock;
        frameClock.resize(160, 160);
        frameClock.show();
        serveUntil([] { return false; }, kFrameClockMs);
        frameMs = statistics::median(frameClock.intervals);
    }

    // Something to capture: a full-screen window of two colours.
    TwoColourWindow colours;
    colours.show();
    MainWindow window;
    serveUntil([] { return false; }, kSettleMs);
    const double idleMiB = residentMiB();

    const Picks bare = measurePicks(window);
    if (!bare.cancelled) {
        std::fprintf(stderr, "bench_pick: a pick could not be cancelled\n");
        return 1;
    }
    serveUntil([] { return false; }, kSettleMs);
    const double afterMiB = residentMiB();

    // Then as a user picks: a pointer on the seat, over the window, which
    // the pick hides before its capture.
    Picks pointed;
    SwayPointer pointer;
    const bool withPointer = SwayPointer::isBuilt() && pointer.start(colours.size())
        && pointer.step(QStringLiteral("move %1 %2").arg(colours.width() / 4).arg(colours.height() / 2));
    if (withPointer) {
        pointed = measurePicks(window);
        if (!pointed.cancelled) {
            std::fprintf(stderr, "bench_pick: a pick with a pointer could not be cancelled\n");
            return 1;
        }
    }

    ResultTable table(QStringLiteral("Huesnap's own pick on headless sway (screencopy, layer-shell), 1280x800 output"),
                      {QStringLiteral("measure"), QStringLiteral("value")});
    table.addRow({QStringLiteral("the compositor's frame time, median (ms)"), QString::number(frameMs, 'f', 1)});
    addPickRows(table, QStringLiteral("no pointer"), bare, frameMs);
    if (withPointer)
        addPickRows(table, QStringLiteral("a pointer"), pointed, frameMs);
    table.addRow({QStringLiteral("resident memory before any pick (MiB)"), QString::number(idleMiB, 'f', 1)});
    table.addRow({QStringLiteral("resident memory with the overlay up, largest (MiB)"),
                  QString::number(bare.largestMiB, 'f', 1)});
    table.addRow({QStringLiteral("resident memory after %1 picks (MiB)").arg(kPicks), QString::number(afterMiB, 'f', 1)});
    table.addNote(QStringLiteral("Each pick is cancelled with Escape (wtype); sway's headless backend with the pixman "
                                 "renderer. \"no pointer\": the seat has none (the headless backend's own), so the "
                                 "capture starts at once; \"a pointer\": the tests' virtual pointer over the window, "
                                 "which the pick hides before its capture. The frame time is that of a small window "
                                 "drawn again on every frame callback, before the picks; memory is from the picks "
                                 "without a pointer."));
    if (!withPointer)
        table.addNote(QStringLiteral("No picks with a pointer: the virtual pointer was not built or did not start."));
    table.print();
    if (parser.isSet(QStringLiteral("csv")))
        table.writeCsv(parser.value(QStringLiteral("csv")));
    return bare.missed == 0 && pointed.missed == 0 ? 0 : 1;
}
