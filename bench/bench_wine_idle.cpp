// SPDX-License-Identifier: MIT
// Idle cost of the Windows program under Wine next to the Linux build, both
// on one X display with the pointer still. Under Wine each hotkey worker's
// sleeps and queue peeks go through wineserver, so its CPU time is counted
// beside the program's own.

#include "benchprogram.h"
#include "processprobe.h"
#include "resulttable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Number of " registered" messages that the Linux build must have written to its error output
// before the measurement goes on.
constexpr int kHotKeyCount = 6;
constexpr int kStartTimeoutMs = 60000;
constexpr int kCloseTimeoutMs = 10000;
// Keeps the programs' start-up work out of the measured phase.
constexpr int kSettleMs = 3000;
// Keep this a whole number of seconds: the table title divides it by 1000 as an integer, so 20000
// reads as 20 s but 2500 would read as 2 s.
constexpr int kPhaseMs = 20000;

// The process whose name (its comm) starts with the given one and that runs
// in the prefix: the one whose environment names it. Wine starts programs
// through helpers of its own, so the pid of `wine` is not the program's; its
// server is wineserver64 on a 64-bit system.
std::optional<qint64> processInPrefix(const QByteArray &name, const QString &prefix)
{
    // Compared below with whole environment entries, so the prefix must be spelled exactly as the
    // process received it. main() passes one absolute path both here and into Wine's environment.
    const QByteArray wanted = "WINEPREFIX=" + prefix.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Only numeric entries are processes; names such as "self" fail the conversion and are
        // skipped.
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // The kernel cuts comm to 15 characters and ends it with a newline. Testing only the start
        // lets "wineserver" find "wineserver64" too. A process that ended since the listing fails
        // to open and is passed over.
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().trimmed().startsWith(name))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // The environment is a run of NUL-separated entries. One that may not be read, such as
        // another user's, counts as no match.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            return pid;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The Windows program, Huesnap.exe."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("prefix"), QStringLiteral("The Wine prefix to run it in."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("csv"), QStringLiteral("Write the table to <file>."), QStringLiteral("file")});
    parser.process(application);
    if (!parser.isSet(QStringLiteral("exe")) || !parser.isSet(QStringLiteral("prefix"))) {
        std::fprintf(stderr, "bench_wine_idle: --exe and --prefix are needed\n");
        return 2;
    }
    const QString prefix = QDir(parser.value(QStringLiteral("prefix"))).absolutePath();

    XDesktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "bench_wine_idle: no X display with XTEST and XFixes\n");
        return 1;
    }
    // Done before either program starts, so that no pointer motion falls into the measured phase.
    // On a 1920 by 1080 screen the pointer rests at 1879, 1039.
    desktop.input().movePointer(desktop.width() - 41, desktop.height() - 41);
    desktop.input().sync();

    BenchProgram linux(QStringLiteral("huesnap (Linux)"), QStringLiteral(HUESNAP_BINARY));
    if (!linux.start(desktop, kStartTimeoutMs)
        || !linux.waitForErrorOutput(QStringLiteral(" registered"), kHotKeyCount, kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_wine_idle: the Linux build did not start with its six hotkeys\n");
        return 1;
    }
    // Wine keeps its hotkeys to itself and grabs no keys on X, so both
    // programs hold all six at once.
    QProcess wine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    wine.setProcessEnvironment(environment);
    wine.setStandardOutputFile(QProcess::nullDevice());
    wine.setStandardErrorFile(QProcess::nullDevice());
    // Has to come before Wine is started, so that a window mapped early is not missed.
    desktop.watchMaps();
    wine.start(QStringLiteral("wine"), {parser.value(QStringLiteral("exe"))});
    std::optional<qint64> program;
    // One deadline covers both the search for the process and the wait for its window: if the
    // search takes 20 s, 40 s are left for the window.
    const BenchClock::time_point deadline = BenchClock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // The loop ends when wine could not be launched, when the process is found or when time is up.
    // Only the second leaves program set.
    while (wine.waitForStarted() && !(program = processInPrefix("Huesnap.exe", prefix)) && BenchClock::now() < deadline)
        QThread::msleep(50);
    // The order matters: program is dereferenced only once it is known to hold a pid.
    if (!program || !desktop.waitForMap(*program, deadline)) {
        std::fprintf(stderr, "bench_wine_idle: Huesnap.exe showed no window under Wine\n");
        return 1;
    }
    QThread::msleep(kSettleMs);
    // May be empty without stopping the run; the table then has no wineserver row and carries a
    // note instead.
    const std::optional<qint64> server = processInPrefix("wineserver", prefix);

    struct Measured {
        QString name;
        ProcessProbe probe;
        ProcessProbe::Usage before;
    };
    std::vector<Measured> measured{{linux.name(), ProcessProbe(linux.pid()), {}},
                                   {QStringLiteral("Huesnap.exe (Wine)"), ProcessProbe(*program), {}}};
    if (server)
        measured.push_back({QStringLiteral("wineserver"), ProcessProbe(*server), {}});

    // The counters are running totals, so each process needs a first reading to subtract from the
    // one taken after the phase.
    for (Measured &m : measured)
        m.before = m.probe.usage();
    const BenchClock::time_point start = BenchClock::now();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kPhaseMs));
    // The sleep can overrun, so the rates are divided by the time that really passed and not by
    // kPhaseMs.
    const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();

    ResultTable table(QStringLiteral("Idle cost over %1 s, pointer still (CPU % of one core; wake-ups = context "
                                     "switches of all threads)")
                          .arg(kPhaseMs / 1000),
                      {QStringLiteral("process"), QStringLiteral("threads"), QStringLiteral("CPU %"),
                       QStringLiteral("wake-ups/s")});
    for (Measured &m : measured) {
        const ProcessProbe::Usage after = m.probe.usage();
        table.addRow({m.name, QString::number(after.threads),
                      QString::number(double(after.cpuNs - m.before.cpuNs) / (seconds * 1e9) * 100, 'f', 3),
                      QString::number(double(after.contextSwitches - m.before.contextSwitches) / seconds, 'f', 1)});
    }
    table.addNote(QStringLiteral("Under Wine each of the six hotkey workers peeks at its queue and sleeps 10 ms; "
                                 "the Linux build's workers sleep until woken."));
    if (!server)
        table.addNote(QStringLiteral("wineserver of the prefix not found: its share is missing."));
    table.print();
    if (parser.isSet(QStringLiteral("csv")))
        table.writeCsv(parser.value(QStringLiteral("csv")));

    wine.kill();
    wine.waitForFinished();
    // The result is ignored because the table is already out by now.
    linux.close(desktop, kCloseTimeoutMs);
    return 0;
}
