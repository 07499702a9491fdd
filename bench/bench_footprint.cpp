// SPDX-License-Identifier: MIT
// Idle cost and memory of Huesnap on an X display of its own:
// CPU time and wake-ups with the pointer still and with the pointer moving,
// resident memory after start and after 1,000 samples.

#include "benchprogram.h"
#include "hotkeypresser.h"
#include "processprobe.h"
#include "resulttable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPoint>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Starts huesnap on an X display, lets it settle, then measures it through two phases of equal
// length, first with the pointer still and then with it moving. Hotkey presses follow, and memory
// is read before the phases and after the presses, so growth covers both. The tables are printed,
// and written as CSV where asked, once the program has been closed.
constexpr int kStartTimeoutMs = 20000;
constexpr int kCloseTimeoutMs = 5000;
constexpr int kSettleMs = 2000;
constexpr int kPhaseMs = 20000;
// A common mouse reports 125 times a second.
constexpr int kMotionIntervalMs = 8;
constexpr int kSamples = 1000;
constexpr int kSampleTimeoutMs = 1000;
constexpr double kMiB = 1024.0;
constexpr double kGoalResidentMiB = 30.0;
constexpr double kPi = 3.14159265358979323846;

// One program under test. The program is only pointed at, so it must outlive this; before is
// overwritten at the start of each phase.
struct Measured {
    BenchProgram *program;
    ProcessProbe probe;
    ProcessProbe::Usage before;
};

// Runs a phase of the given length on every program and adds a row per program.
template <typename During>
void measurePhase(std::vector<Measured> &measured, const QString &pointer, ResultTable &table, During during)
{
    for (Measured &m : measured)
        m.before = m.probe.usage();
    const BenchClock::time_point start = BenchClock::now();
    during(start + std::chrono::milliseconds(kPhaseMs));
    // The rates divide by the time that really passed, so a phase that overruns its end does not
    // inflate them.
    const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    for (Measured &m : measured) {
        const ProcessProbe::Usage after = m.probe.usage();
        // 200 ms of CPU time in a phase of 20 s gives 0.2e9 / 20e9 * 100 = 1 %. Several busy
        // threads together can exceed 100.
        const double cpuPercent = double(after.cpuNs - m.before.cpuNs) / (seconds * 1e9) * 100;
        const double wakeUps = double(after.contextSwitches - m.before.contextSwitches) / seconds;
        table.addRow({m.program->name(), pointer, QString::number(after.threads),
                      QString::number(cpuPercent, 'f', 3), QString::number(wakeUps, 'f', 1)});
    }
}

// Takes KiB, as the probe reports memory, and divides by the 1024 KiB of a MiB: 30720 becomes
// "30.0".
QString mib(quint64 kib)
{
    return QString::number(kib / kMiB, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("csv-idle"), QStringLiteral("Write the idle table to <file>."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("csv-memory"), QStringLiteral("Write the memory table to <file>."),
                      QStringLiteral("file")});
    parser.process(application);

    XDesktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "bench_footprint: no X display with XTEST and XFixes\n");
        return 1;
    }
    // 40 pixels in from the last column and row: (1879, 1039) on a 1920 x 1080 screen. The
    // sampling loop below counts leftwards from here.
    const QPoint still(desktop.width() - 1 - 40, desktop.height() - 1 - 40);
    desktop.input().movePointer(still.x(), still.y());
    desktop.input().sync();

    BenchProgram huesnap(QStringLiteral("huesnap"), QStringLiteral(HUESNAP_BINARY));
    // The hotkeys must be registered before the samples below are asked for by key press, so a
    // running process alone is not enough.
    if (!huesnap.start(desktop, kStartTimeoutMs)
        || !huesnap.waitForErrorOutput(QStringLiteral(" registered"), kHotKeyCount, kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_footprint: huesnap did not start with its six hotkeys\n");
        return 1;
    }
    std::vector<Measured> measured{{&huesnap, ProcessProbe(huesnap.pid()), {}}};

    // Whatever the programs do once at start is over before anything is measured.
    QThread::msleep(kSettleMs);
    // Read before the first phase, in the order of measured: the memory table pairs the two by
    // index.
    std::vector<quint64> residentAtStart;
    for (const Measured &m : measured)
        residentAtStart.push_back(m.probe.residentKiB());

    ResultTable idle(QStringLiteral("Idle cost over %1 s (CPU % of one core; wake-ups = context switches of all threads)")
                         .arg(kPhaseMs / 1000),
                     {QStringLiteral("program"), QStringLiteral("pointer"), QStringLiteral("threads"),
                      QStringLiteral("CPU %"), QStringLiteral("wake-ups/s")});
    measurePhase(measured, QStringLiteral("still"), idle, [](BenchClock::time_point end) {
        std::this_thread::sleep_until(end);
    });
    measurePhase(measured, QStringLiteral("moving"), idle, [&](BenchClock::time_point end) {
        // An ellipse over most of the screen, one motion event per interval.
        const double cx = desktop.width() / 2.0;
        const double cy = desktop.height() / 2.0;
        BenchClock::time_point next = BenchClock::now();
        for (int step = 0; next < end; ++step) {
            // 500 steps make a full turn, 4 s at 8 ms a step, so a phase of 20 s goes round about
            // five times. The factor 0.4 keeps the path within 10 % to 90 % of each side, x from
            // 192 to 1728 on a screen 1920 wide.
            const double angle = step * 2 * kPi / 500;
            desktop.input().movePointer(int(cx + 0.4 * desktop.width() * std::cos(angle)),
                                        int(cy + 0.4 * desktop.height() * std::sin(angle)));
            desktop.input().flush();
            // Counts on from the planned time, not from now, so that small delays do not add up;
            // after a late wake-up the next sleep returns at once until the pace is caught up.
            next += std::chrono::milliseconds(kMotionIntervalMs);
            std::this_thread::sleep_until(next);
        }
    });
    desktop.input().movePointer(still.x(), still.y());
    desktop.input().sync();

    // Samples into the three rows, the pointer a pixel further each time.
    HotKeyPresser presser(desktop);
    int sampled = 0;
    for (int i = 0; i < kSamples; ++i) {
        // Offsets run from 0 to 39 and start over, so neighbouring samples never share a pixel.
        // The key changes with i % 3: sample 40 is back at offset 0 but uses the second
        // combination.
        desktop.input().movePointer(still.x() - i % 40, still.y());
        if (presser.press(kHotKeyCombinations[i % 3], kSampleTimeoutMs))
            ++sampled;
    }
    QThread::msleep(kSettleMs);

    ResultTable memory(QStringLiteral("Resident memory (MiB)"),
                       {QStringLiteral("program"), QStringLiteral("after start"),
                        QStringLiteral("at the end"), QStringLiteral("growth"),
                        QStringLiteral("proportional (Pss) at the end")});
    for (size_t i = 0; i < measured.size(); ++i) {
        const quint64 end = measured[i].probe.residentKiB();
        memory.addRow({measured[i].program->name(), mib(residentAtStart[i]), mib(end),
                       mib(end - std::min(end, residentAtStart[i])),
                       mib(measured[i].probe.proportionalKiB())});
    }
    memory.addNote(QStringLiteral("The end: after the idle phases and, for huesnap, %1 of %2 samples taken "
                                  "through Ctrl+1 to Ctrl+3.")
                       .arg(sampled)
                       .arg(kSamples));
    memory.addNote(QStringLiteral("Goal: huesnap under %1 MiB resident, not growing: %2.")
                       .arg(kGoalResidentMiB)
                       .arg(measured[0].probe.residentKiB() < kGoalResidentMiB * kMiB ? QStringLiteral("met")
                                                                                        : QStringLiteral("missed")));
    // Closed only after the last probe reading, since the memory figures come from the live
    // process.
    huesnap.close(desktop, kCloseTimeoutMs);

    idle.print();
    memory.print();
    if (parser.isSet(QStringLiteral("csv-idle")))
        idle.writeCsv(parser.value(QStringLiteral("csv-idle")));
    if (parser.isSet(QStringLiteral("csv-memory")))
        memory.writeCsv(parser.value(QStringLiteral("csv-memory")));
    // Only the samples decide the exit code: one that failed gives 1, while a missed memory goal
    // shows in the note alone.
    return sampled == kSamples ? 0 : 1;
}
