// SPDX-License-Identifier: MIT
// The live preview on a headless GNOME session (run by scripts/bench inside
// tests/wayland/run-in-session.sh): the delay from a pointer move to the
// swatch's new colour, CPU while idle with the stream open, and resident
// memory. The window runs in this process, so that the swatch's colour is
// seen the moment it is sent; the memory figure therefore includes this
// small driver.
// Then the real program, started with the permission the share dialog left,
// measured from outside: its memory with the cast open and after samples and
// a minute of animation, and in four scenes (a still screen with Huesnap
// focused, a small and a full-screen animation, a row of Huesnap's focused
// for editing) the compositor's CPU, its own and the frames its cast
// receives, each scene also without Huesnap.
#include "mainwindow.h"
#include "mutterinput.h"
#include "processprobe.h"
#include "procfs.h"
#include "resulttable.h"
#include "sharedialog.h"
#include "statistics.h"
#include "twocolourwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kMoves = 100;
constexpr int kMoveTimeoutMs = 2000;
constexpr int kIdleMs = 10000;
constexpr double kGoalP95Ms = 150;
constexpr double kGoalIdleCpuPercent = 1;
constexpr int kSceneMs = 10000;
constexpr int kQuietTimeoutMs = 60000;
constexpr double kQuietPercent = 2;
constexpr int kSettleMs = 2000;
constexpr int kSamples = 100;
constexpr int kWarmUpSamples = 10;
constexpr int kAnimatedMs = 60000;
constexpr int kStartTimeoutMs = 20000;
constexpr double kGoalResidentMiB = 60;
// PipeWire names the cast's thread after its loop, and the thread that
// takes each buffer is named when it takes the first (pipewireframes.cpp).
const QByteArray kCastThread = QByteArrayLiteral("huesnap-cast");
const QByteArray kFramesThread = QByteArrayLiteral("huesnap-frames");

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    return double(procfs::residentKiB(QCoreApplication::applicationPid())) / 1024.0;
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

// The compositor of this session: the mutter, or the GNOME Shell built on it,
// that shares our runtime folder (other sessions of the same user may run
// beside it).
qint64 compositorPid()
{
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!isPid || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "mutter" && name != "gnome-shell")
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(runtime))
            return pid;
    }
    return 0;
}

struct SceneCost {
    double compositorCpu = 0;
    double huesnapCpu = 0;
    double castFramesPerSecond = 0;
};

// CPU in percent of a core over ms, for the compositor and, when it runs,
// Huesnap; the cast's wake-ups: PipeWire wakes the thread that takes the
// frames once for each buffer it hands over.
SceneCost measureScene(const ProcessProbe &compositor, const ProcessProbe *huesnap, int ms)
{
    const ProcessProbe::Usage compositorBefore = compositor.usage();
    const ProcessProbe::Usage huesnapBefore = huesnap ? huesnap->usage() : ProcessProbe::Usage();
    const quint64 castBefore = huesnap ? huesnap->threadWakeUps(kFramesThread) : 0;
    QElapsedTimer clock;
    clock.start();
    pumpFor(ms);
    const double elapsedNs = double(clock.nsecsElapsed());
    SceneCost cost;
    cost.compositorCpu = double(compositor.usage().cpuNs - compositorBefore.cpuNs) / elapsedNs * 100;
    if (huesnap) {
        cost.huesnapCpu = double(huesnap->usage().cpuNs - huesnapBefore.cpuNs) / elapsedNs * 100;
        cost.castFramesPerSecond = double(huesnap->threadWakeUps(kFramesThread) - castBefore) / (elapsedNs / 1e9);
    }
    return cost;
}

struct Scene {
    QString name;
    // The animation's arguments; empty for a still screen.
    QStringList animation;
    // Tab into Huesnap's first row, whose text cursor then shows, before
    // measuring: last, as the row keeps the focus.
    bool focusRow = false;
};

const QVector<Scene> kScenes{
    {QStringLiteral("still screen, Huesnap focused"), {}},
    {QStringLiteral("small animation (160 x 160, 60 Hz)"), {QStringLiteral("--small")}},
    {QStringLiteral("full-screen animation (60 Hz)"), {QStringLiteral("--full")}},
    {QStringLiteral("a row focused for editing, pointer still"), {}, true},
};

// After a full-screen window goes, mutter stays busy for a while (about a
// quarter of a core here, for some seconds): the next scene starts once a
// second of it passes below kQuietPercent, or after kQuietTimeoutMs.
bool waitForQuietCompositor(const ProcessProbe &compositor)
{
    QDeadlineTimer deadline(kQuietTimeoutMs);
    while (!deadline.hasExpired()) {
        const quint64 before = compositor.usage().cpuNs;
        QElapsedTimer clock;
        clock.start();
        pumpFor(1000);
        if (double(compositor.usage().cpuNs - before) / double(clock.nsecsElapsed()) * 100 < kQuietPercent)
            return true;
    }
    return false;
}

// Runs an animation, if the scene has one, while measuring.
SceneCost runScene(const Scene &scene, MutterInput &input, const ProcessProbe &compositor,
                   const ProcessProbe *huesnap)
{
    if (!waitForQuietCompositor(compositor))
        std::fprintf(stderr, "bench_wayland: mutter did not become quiet before \"%s\"\n", qPrintable(scene.name));
    QProcess animation;
    if (!scene.animation.isEmpty()) {
        animation.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        animation.start(QStringLiteral(HUESNAP_ANIMATION), scene.animation);
        animation.waitForStarted();
    }
    if (scene.focusRow && huesnap) {
        // Headless mutter's seat has a keyboard from the first key on; the
        // window has the focus, and Tab leads from it to row 1.
        input.tapKey(kKeysymShift);
        pumpFor(100);
        input.tapKey(kKeysymTab);
    }
    pumpFor(kSettleMs);
    const SceneCost cost = measureScene(compositor, huesnap, kSceneMs);
    if (!scene.animation.isEmpty()) {
        animation.terminate();
        if (!animation.waitForFinished(5000))
            animation.kill();
    }
    pumpFor(kSettleMs);
    return cost;
}

// Until the program runs its cast's PipeWire thread.
bool waitForCast(const QProcess &program, const ProcessProbe &probe)
{
    QDeadlineTimer started(kStartTimeoutMs);
    while (program.state() == QProcess::Running && !probe.hasThread(kCastThread) && !started.hasExpired())
        pumpFor(100);
    return probe.hasThread(kCastThread);
}

double mib(quint64 kib)
{
    return double(kib) / 1024.0;
}

// Where the resident memory grew between two snapshots of the program's
// mappings: the largest changes first, each beside the size mapped, which
// bounds it, and the split by kind of page.
void printResidentGrowth(const QMap<QString, ProcessProbe::Mapped> &before,
                         const QMap<QString, ProcessProbe::Mapped> &after)
{
    QVector<QPair<qint64, QString>> changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 change = qint64(it.value().residentKiB) - qint64(before.value(it.key()).residentKiB);
        if (change != 0 && !it.key().startsWith(QLatin1Char('(')))
            changes.append({change, it.key()});
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()) && it.value().residentKiB != 0)
            changes.append({-qint64(it.value().residentKiB), it.key()});
    }
    std::sort(changes.begin(), changes.end(),
              [](const auto &a, const auto &b) { return std::abs(a.first) > std::abs(b.first); });
    ResultTable table(QStringLiteral("Where Huesnap's resident memory changed from \"cast open\" to the end"),
                      {QStringLiteral("mapping"), QStringLiteral("cast open (KiB)"), QStringLiteral("end (KiB)"),
                       QStringLiteral("change (KiB)"), QStringLiteral("mapped at the end (KiB)")});
    const auto addRow = [&](const QString &name) {
        const ProcessProbe::Mapped was = before.value(name);
        const ProcessProbe::Mapped is = after.value(name);
        table.addRow({name, QString::number(was.residentKiB), QString::number(is.residentKiB),
                      QString::number(qint64(is.residentKiB) - qint64(was.residentKiB)),
                      is.sizeKiB ? QString::number(is.sizeKiB) : QString()});
    };
    for (const QString &kind : {QStringLiteral("(all anonymous)"), QStringLiteral("(all file)"),
                                QStringLiteral("(all shared memory)")})
        addRow(kind);
    constexpr int kLargestChanges = 12;
    for (int i = 0; i < changes.size() && i < kLargestChanges; ++i)
        addRow(changes[i].second);
    table.addNote(QStringLiteral("From /proc/PID/smaps (per mapping: Rss and Size) and /proc/PID/status "
                                 "(RssAnon, RssFile, RssShmem)."));
    table.print();
}

// The real program's cost, beside the same scenes without it. False when
// the program did not start its cast.
bool measureProgram(MutterInput &input, const QString &token, const QString &csv)
{
    // The program keeps the desktop's permission under its own name.
    const QString programData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/huesnap");
    QDir().mkpath(programData);
    const QString programToken = programData + QStringLiteral("/screencast-restore-token");
    QFile::remove(programToken);
    if (!QFile::copy(token, programToken)) {
        std::fprintf(stderr, "bench_wayland: no restore token to start Huesnap without the share dialog\n");
        return false;
    }
    const qint64 mutter = compositorPid();
    if (!mutter) {
        std::fprintf(stderr, "bench_wayland: the session's compositor (mutter or gnome-shell) was not found\n");
        return false;
    }
    const ProcessProbe compositor(mutter);
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    // The pointer rests in a corner, away from every window.
    input.movePointer(monitor.width() - 5, monitor.height() - 5);

    // First without Huesnap, so that nothing it leaves behind counts there.
    QVector<SceneCost> without;
    for (const Scene &scene : kScenes)
        without.append(runScene(scene, input, compositor, nullptr));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(HUESNAP_BINARY), QStringList());
    const ProcessProbe huesnap(program.waitForStarted() ? program.processId() : 0);
    if (!waitForCast(program, huesnap)) {
        std::fprintf(stderr, "bench_wayland: Huesnap did not start its screen cast\n");
        return false;
    }
    pumpFor(kSettleMs);

    QVector<SceneCost> with;
    for (const Scene &scene : kScenes)
        with.append(runScene(scene, input, compositor, &huesnap));
    const double residentStart = mib(huesnap.residentKiB());
    const double privateStart = mib(huesnap.privateKiB());
    const QMap<QString, ProcessProbe::Mapped> mappingsStart = huesnap.residentByMapping();

    // The first samples open what sampling needs once (on GNOME the window
    // that sets the clipboard); growth is counted from there.
    double residentWarm = 0;
    double privateWarm = 0;
    int failedSamples = 0;
    // Headless mutter's seat has a keyboard only from the remote session's
    // first key on; without one no program gets the focus or the clipboard,
    // and every sample would honestly fail to copy.
    input.tapKey(kKeysymShift);
    for (int i = 0; i < kSamples; ++i) {
        if (i == kWarmUpSamples) {
            residentWarm = mib(huesnap.residentKiB());
            privateWarm = mib(huesnap.privateKiB());
        }
        input.movePointer(20 + i * 7 % (monitor.width() - 40), 20 + i * 13 % (monitor.height() - 40));
        QProcess sample;
        sample.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sample.start(QStringLiteral(HUESNAP_BINARY), {QStringLiteral("--sample"), QString::number(i % 3 + 1)});
        if (!sample.waitForFinished(5000) || sample.exitCode() != 0)
            ++failedSamples;
        pumpFor(50);
    }
    {
        QProcess animation;
        animation.start(QStringLiteral(HUESNAP_ANIMATION), {QStringLiteral("--full")});
        animation.waitForStarted();
        pumpFor(kAnimatedMs);
        animation.terminate();
        if (!animation.waitForFinished(5000))
            animation.kill();
    }
    pumpFor(kSettleMs);
    const double residentEnd = mib(huesnap.residentKiB());
    const double privateEnd = mib(huesnap.privateKiB());
    const QMap<QString, ProcessProbe::Mapped> mappingsEnd = huesnap.residentByMapping();
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    pumpFor(kSettleMs);

    // Qt starts its OpenGL integration before it draws GNOME's window frames:
    // the same program without them, for what they cost.
    double residentFrameless = 0;
    double privateFrameless = 0;
    {
        QProcess frameless;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
        frameless.setProcessEnvironment(environment);
        frameless.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        frameless.start(QStringLiteral(HUESNAP_BINARY), QStringList());
        const ProcessProbe probe(frameless.waitForStarted() ? frameless.processId() : 0);
        if (waitForCast(frameless, probe)) {
            pumpFor(kSettleMs);
            residentFrameless = mib(probe.residentKiB());
            privateFrameless = mib(probe.privateKiB());
        }
        frameless.terminate();
        if (!frameless.waitForFinished(5000))
            frameless.kill();
    }

    ResultTable table(QStringLiteral("Huesnap on headless GNOME, measured from outside: the compositor's cost, "
                                     "Huesnap's own and the frames its cast receives"),
                      {QStringLiteral("scene"), QStringLiteral("mutter CPU without Huesnap (%)"),
                       QStringLiteral("mutter CPU with Huesnap (%)"), QStringLiteral("mutter extra (%)"),
                       QStringLiteral("Huesnap CPU (%)"), QStringLiteral("frames received /s")});
    for (int i = 0; i < kScenes.size(); ++i) {
        table.addRow({kScenes[i].name, QString::number(without[i].compositorCpu, 'f', 2),
                      QString::number(with[i].compositorCpu, 'f', 2),
                      QString::number(with[i].compositorCpu - without[i].compositorCpu, 'f', 2),
                      QString::number(with[i].huesnapCpu, 'f', 2),
                      QString::number(with[i].castFramesPerSecond, 'f', 1)});
    }
    table.addRow({QStringLiteral("resident / private memory, cast open (MiB)"),
                  QString::number(residentStart, 'f', 1), QString::number(privateStart, 'f', 1), QString(),
                  QString(), QString()});
    table.addRow({QStringLiteral("the same after %1 samples (MiB)").arg(kWarmUpSamples),
                  QString::number(residentWarm, 'f', 1), QString::number(privateWarm, 'f', 1), QString(), QString(),
                  QString()});
    table.addRow({QStringLiteral("the same after %1 samples and %2 s of full-screen animation (MiB)")
                      .arg(kSamples)
                      .arg(kAnimatedMs / 1000),
                  QString::number(residentEnd, 'f', 1), QString::number(privateEnd, 'f', 1), QString(), QString(),
                  QString()});
    table.addRow({QStringLiteral("the same without Qt's window frame, cast open (MiB)"),
                  QString::number(residentFrameless, 'f', 1), QString::number(privateFrameless, 'f', 1), QString(),
                  QString(), QString()});
    table.addNote(QStringLiteral("Each scene %1 s after %2 s to settle; CPU in percent of one core, from "
                                 "/proc/PID/task/*/schedstat. Frames: wake-ups of the thread that takes the "
                                 "cast's buffers, one for each buffer handed over.")
                      .arg(kSceneMs / 1000)
                      .arg(kSettleMs / 1000));
    table.addNote(QStringLiteral("Every scene starts once mutter spent under %1 % of a core for a second (it "
                                 "stays busy for a while after a full-screen window closed).")
                      .arg(kQuietPercent));
    table.addNote(QStringLiteral("Memory rows: resident in the first figure column, private in the second."));
    table.addNote(QStringLiteral("Goals: resident under %1 MiB, memory flat; still and focused, a row focused "
                                 "too: mutter's extra under 1 %, 0 frames/s; animated: at most %2 frames/s; Huesnap under 1 % still, "
                                 "under 5 % with the full-screen animation.")
                      .arg(kGoalResidentMiB)
                      .arg(desktop::kPreviewFramesPerSecond));
    table.addNote(QStringLiteral("Samples through `huesnap --sample N` not confirmed: %1.").arg(failedSamples));
    table.print();
    if (!csv.isEmpty())
        table.writeCsv(csv);
    printResidentGrowth(mappingsStart, mappingsEnd);
    return failedSamples == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("csv-cost"), QStringLiteral("Write the table of the compositor's cost to <file>."),
                      QStringLiteral("file")});
    parser.process(application);

    MutterInput input;
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !input.isOpen()) {
        std::fprintf(stderr, "bench_wayland: needs a headless GNOME session (%s)\n", qPrintable(input.error()));
        return 1;
    }
    const QString token = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/screencast-restore-token");
    QFile::remove(token);
    auto window = std::make_unique<MainWindow>();
    QColor lastSent;
    QColor awaited;
    Pump pump;
    QObject::connect(window.get(), &MainWindow::sampleColor, [&](QColor colour) {
        lastSent = colour;
        if (colour == awaited)
            pump.stop();
    });
    window->show();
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

    // The window above would count twice; the program runs on its own.
    colours.hide();
    window.reset();
    const bool measured = measureProgram(input, token, parser.value(QStringLiteral("csv-cost")));
    return missed == 0 && measured ? 0 : 1;
}
