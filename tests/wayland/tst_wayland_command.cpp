// SPDX-License-Identifier: MIT
#include "colortext.h"
#include "datacontrolreader.h"
#include "desktopdriver.h"
#include "hotkeycombinations.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "mutterinput.h"
#include "privatexserver.h"
#include "sharedialog.h"
#include "swaypointer.h"
#include "testpaths.h"
#include "twocolourwindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>

#include "swatch.h"

namespace {

using desktopdriver::copyElsewhere;
using desktopdriver::pastedWhenItIs;
using desktopdriver::runServingEvents;
using desktopdriver::wlPaste;
using Run = desktopdriver::ServedRun;

// Tries step() until it holds or the deadline passes. Unlike QTRY_VERIFY,
// the deadline counts the time the steps take, which run other programs.
template <typename Step>
bool retryUntil(Step step, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!step()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

Run huesnap(const QStringList &arguments)
{
    return runServingEvents(testPath(HUESNAP_BINARY), arguments);
}

// Another program's window with the keyboard focus, for as long as it lives.
class FocusHolder
{
public:
    FocusHolder()
    {
        process.start(testPath(HUESNAP_FOCUS_HOLDER), QStringList());
    }
    ~FocusHolder()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    // Whether the window has the focus by what it said last.
    bool isActive()
    {
        output += process.readAllStandardOutput();
        return output.endsWith("\nactive\n") || output == "active\n";
    }

private:
    QProcess process;
    QByteArray output;
};

// Copies and samples in a row, each after another program's copy.
constexpr int kRoundsInARow = 50;

const QString kHotKeyWarning = QStringLiteral("No global hotkeys on this desktop");
const QString kClipboardWarning = QStringLiteral("lets only the program with the keyboard focus set the clipboard");

bool isSway()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "sway";
}

bool isGnome()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "GNOME";
}

bool isKde()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "KDE";
}

// Runs "huesnap --copy n" and waits until Huesnap's log says the compositor
// took the text. On GNOME the text goes to the clipboard from a window that
// has the focus for a moment, too short for the other windows to notice;
// wl-paste started before then would race it for the focus.
bool copyRow(int n, const LogCapture &log)
{
    const QString set = QStringLiteral("^Set from the background: ");
    const int before = log.count(QtDebugMsg, set);
    return huesnap({QStringLiteral("--copy"), QString::number(n)}).exitCode == 0
        && retryUntil([&] { return log.count(QtDebugMsg, set) > before; }, 5000);
}

// Closes a pipe's read end from a thread of its own after a while, unless
// disarmed first. A window that blocks writing to that pipe is then let go,
// and the test fails on what it saw instead of hanging.
class PipeWatchdog
{
public:
    PipeWatchdog(int fd, std::chrono::milliseconds after)
        : thread([this, fd, after] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!woken.wait_for(lock, after, [this] { return disarmed; })) {
                ::close(fd);
                fired = true;
            }
        })
    {
    }
    ~PipeWatchdog() { disarm(); }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    void disarm()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            disarmed = true;
        }
        woken.notify_all();
        if (thread.joinable())
            thread.join();
    }
    // Whether it closed the pipe: the descriptor is no longer the test's.
    bool hasFired() const { return fired; }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool disarmed = false;
    std::atomic<bool> fired{false};
    std::thread thread;
};

#ifdef KWIN_INPUT
// Keys and clicks on KWin's seat, through its fake-input protocol.
bool kwinInput(const QStringList &arguments)
{
    const Run input = runServingEvents(testPath(KWIN_INPUT), arguments);
    if (input.exitCode != 0)
        qWarning("kwin-input: %s", qPrintable(input.err));
    return input.exitCode == 0;
}
#endif

// What the program that asked for the clipboard does with the pipe the text
// comes through.
enum class Reader { NeverReads, ReadsItAll, GoesAway, OutlivesTheWindow };

} // namespace

Q_DECLARE_METATYPE(Reader)

// The command route, the hotkey routes and the clipboard on a real headless
// Wayland desktop (sway, GNOME's mutter or KDE's KWin, with the portals on the
// session's own bus): Huesnap's window runs in this process on Qt's Wayland
// platform, the commands are the real binary, the clipboard is read with
// wl-paste.
class TestWaylandCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void copyReachesTheClipboardFromTheBackground();
    void withoutAShortcutServiceTheCommandIsNamed();
    void kglobalaccelHotKeysOnWayland();
    void kwinShortcutsSampleAndCopy_data();
    void kwinShortcutsSampleAndCopy();
    void kwinPreviewFollowsThePointerAndSamples();
    void slowReaderHoldsNothingUp_data();
    void slowReaderHoldsNothingUp();
    // Last: it leaves the permission to cast the screen behind on GNOME.
    void samplesReachTheClipboardAfterAnotherProgramsCopy();

private:
    QLineEdit *row(int n) const { return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(n)); }
    QString swatchToolTip() const { return ::swatchToolTip(window); }
    QColor swatchColour() const { return ::swatchColour(window); }

#ifdef KWIN_INPUT
    // KDE's portal asks which screen to share with a chooser that loads only
    // where Plasma's workspace is installed; without it the request fails.
    // Where it is up, it has the keyboard, and the user refuses it with
    // Escape. True once Huesnap says that it has no live preview.
    bool refuseKdeShareChooser()
    {
        const auto noPreview = [&] { return swatchToolTip().startsWith(QStringLiteral("No live preview")); };
        return retryUntil(
            [&] {
                return noPreview()
                    || (kwinInput({QStringLiteral("key"), QStringLiteral("escape")}) && retryUntil(noPreview, 1000));
            },
            30000);
    }
#endif

    std::unique_ptr<LogCapture> log;
    MainWindow *window = nullptr;
};

void TestWaylandCommand::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty());
}

void TestWaylandCommand::init()
{
    log = std::make_unique<LogCapture>();
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestWaylandCommand::cleanup()
{
    delete window;
    window = nullptr;
    log.reset();
}

void TestWaylandCommand::copyReachesTheClipboardFromTheBackground()
{
    row(2)->setText(QStringLiteral("#1234ab"));
    row(3)->setText(QStringLiteral("0xff8000"));

    // Headless mutter's seat has a keyboard only while a remote desktop
    // session is open, from the session's first key on; without one, no
    // client gets the focus or the clipboard.
    std::unique_ptr<MutterInput> input;
    if (isGnome()) {
        input = std::make_unique<MutterInput>();
        QVERIFY2(input->isOpen(), qPrintable(input->error()));
        // Huesnap's screen asks the portal, whose share dialog comes up over
        // the window and takes the focus. Escape refuses the share (Huesnap
        // then has no live preview), and the focus goes back to its window.
        QVERIFY2(retryUntil(
                     [&] {
                         return input->tapKey(kKeysymEscape)
                             && swatchToolTip().contains(QStringLiteral("No live preview"));
                     },
                     20000),
                 qPrintable(swatchToolTip()));
    }
#ifdef KWIN_INPUT
    // KDE's share chooser, where it is up, would keep the focus.
    if (isKde())
        QVERIFY2(refuseKdeShareChooser(), qPrintable(swatchToolTip()));
#endif

    // With the focus, every desktop takes Huesnap's text, and on GNOME the
    // focus comes back to its window. The remote keyboard may come a moment
    // after the session, and a copy made before it falls back to Qt's
    // clipboard: hence the retries.
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 10000);
    QVERIFY(retryUntil(
        [&] { return copyRow(3, *log) && wlPaste() == QStringLiteral("0xff8000"); },
        20000));
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);

    FocusHolder other;
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 15000);
    QTRY_VERIFY(!window->isActiveWindow());

    // While another program has the focus: on GNOME Huesnap takes it for a
    // moment and gives it back to that program, never to its own window.
    QVERIFY(copyRow(2, *log));
    QCOMPARE(row(2)->palette().color(QPalette::Base), QColor(191, 255, 191));
    QCOMPARE(pastedWhenItIs(QStringLiteral("#1234ab")), QStringLiteral("#1234ab"));
    QVERIFY(!swatchToolTip().contains(QStringLiteral("clipboard")));
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 5000);
    QVERIFY(!window->isActiveWindow());

    // Again, the next row: each command replaces what the last one offered.
    QVERIFY(copyRow(3, *log));
    QCOMPARE(pastedWhenItIs(QStringLiteral("0xff8000")), QStringLiteral("0xff8000"));
    // Another program's copy takes the clipboard over; Huesnap's next one wins it back.
    QCOMPARE(runServingEvents(QStringLiteral("wl-copy"), {QStringLiteral("from elsewhere")}).exitCode, 0);
    QCOMPARE(pastedWhenItIs(QStringLiteral("from elsewhere")), QStringLiteral("from elsewhere"));
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 5000);
    QVERIFY(copyRow(2, *log));
    QCOMPARE(pastedWhenItIs(QStringLiteral("#1234ab")), QStringLiteral("#1234ab"));
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 5000);
    QVERIFY(!window->isActiveWindow());

    // Fifty in a row, each right after another program took the clipboard
    // (its text read back first): the command says 0 only for a copy the
    // compositor took, and every one reaches wl-paste.
    int arrived = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRoundsInARow; ++round) {
        QVERIFY(copyElsewhere(QStringLiteral("elsewhere %1").arg(round)));
        QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 5000);
        const int n = 2 + round % 2;
        const Run copied = huesnap({QStringLiteral("--copy"), QString::number(n)});
        QVERIFY2(copied.exitCode == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(copied.err)));
        if (pastedWhenItIs(row(n)->text()) == row(n)->text())
            ++arrived;
    }
    qInfo("%d of %d copies after another program's reached wl-paste, %lld ms each", arrived, kRoundsInARow,
          timer.elapsed() / kRoundsInARow);
    QCOMPARE(arrived, kRoundsInARow);
}

void TestWaylandCommand::slowReaderHoldsNothingUp_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("text");
    // A row takes 32767 characters by itself (QLineEdit's maximum); as
    // three-byte characters that is 96 KiB, more than a pipe holds (64 KiB).
    const QString longestRow(32767, QChar(0x20ac));
    // With the row's limit lifted, the 1 MiB of the report.
    const QString mebibyte(1 << 20, QLatin1Char('x'));
    QTest::newRow("never reads, the longest row (96 KiB)") << Reader::NeverReads << longestRow;
    QTest::newRow("never reads, 1 MiB") << Reader::NeverReads << mebibyte;
    QTest::newRow("reads 1 MiB, a pipe's fill at a time") << Reader::ReadsItAll << mebibyte;
    QTest::newRow("goes away halfway, SIGPIPE not ignored") << Reader::GoesAway << mebibyte;
    QTest::newRow("still waiting when Huesnap's window closes") << Reader::OutlivesTheWindow << mebibyte;
}

// A program that asks for the clipboard and then does not read the pipe (or
// reads it slowly, or closes it) holds up neither the preview nor the end of
// the program: the text goes out as far as the pipe takes it, and the
// request is given up after a while.
void TestWaylandCommand::slowReaderHoldsNothingUp()
{
    QFETCH(Reader, reader);
    QFETCH(QString, text);
    DataControlReader asker;
    if (!asker.isOpen())
        QSKIP("the compositor offers no data-control protocol, through which this test's reader asks");

    QLineEdit *longRow = row(1);
    longRow->setMaxLength(std::max(longRow->maxLength(), int(text.size())));
    longRow->setText(text);
    QCOMPARE(longRow->text().size(), text.size());
    std::optional<RequestOutcome> copied;
    window->copy(1, [&copied](const RequestOutcome &outcome) { copied = outcome; });
    QTRY_VERIFY_WITH_TIMEOUT(copied.has_value(), 5000);
    QVERIFY2(copied->done, qPrintable(copied->reason));

    QElapsedTimer clock;
    clock.start();
    QVector<qint64> ticks;
    QTimer *preview = nullptr;
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == desktop::kPreviewIntervalMs)
            preview = timer;
    }
    QVERIFY(preview && preview->isActive());
    const QMetaObject::Connection counting =
        connect(preview, &QTimer::timeout, this, [&ticks, &clock] { ticks.append(clock.elapsed()); });
    const auto stopCounting = qScopeGuard([&] { disconnect(counting); });
    // The longest the preview stood still, from the request to now.
    const auto longestStill = [&] {
        qint64 longest = 0;
        qint64 last = 0;
        for (const qint64 tick : ticks) {
            longest = std::max(longest, tick - last);
            last = tick;
        }
        return std::max(longest, clock.elapsed() - last);
    };

    struct sigaction previousSigpipe = {};
    if (reader == Reader::GoesAway) {
        // A reader that went away must not end the program by SIGPIPE even
        // where nobody ignores it (in this test program Qt may ignore it for
        // the whole process once it has started another program).
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        QCOMPARE(sigaction(SIGPIPE, &byDefault, &previousSigpipe), 0);
    }
    const auto restoreSigpipe = qScopeGuard([&] {
        if (reader == Reader::GoesAway)
            sigaction(SIGPIPE, &previousSigpipe, nullptr);
    });

    const int fd = asker.request();
    QVERIFY(fd >= 0);
    QVERIFY(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
    // Longer than the stalled reader's wait, and time to see it given up.
    PipeWatchdog watchdog(fd, std::chrono::milliseconds(desktop::kClipboardReaderStallMs + 10000));
    bool ownEndOpen = true;
    const auto closeOwnEnd = qScopeGuard([&] {
        watchdog.disarm();
        if (ownEndOpen && !watchdog.hasFired())
            ::close(fd);
    });
    const QByteArray utf8 = text.toUtf8();
    const QString stalled = QStringLiteral("took \\d+ of %1 bytes and then nothing").arg(utf8.size());
    QByteArray received;
    bool ended = false;
    switch (reader) {
    case Reader::NeverReads:
        ended = QTest::qWaitFor([&] { return log->count(QtDebugMsg, stalled) == 1; },
                                desktop::kClipboardReaderStallMs + 5000);
        break;
    case Reader::ReadsItAll:
        ended = QTest::qWaitFor([&] { return !watchdog.hasFired() && readToNow(fd, received); }, 10000);
        break;
    case Reader::GoesAway:
        // Huesnap has filled the pipe and waits for room.
        ended = QTest::qWaitFor([&] { return hasData(fd); }, 5000) && !watchdog.hasFired();
        watchdog.disarm();
        if (!watchdog.hasFired()) {
            ::close(fd);
            ownEndOpen = false;
        }
        ended = ended
            && QTest::qWaitFor(
                   [&] {
                       return log->count(QtDebugMsg, QStringLiteral("went away after \\d+ of %1 bytes").arg(utf8.size()))
                           == 1;
                   },
                   5000);
        break;
    case Reader::OutlivesTheWindow:
        ended = QTest::qWaitFor([&] { return hasData(fd); }, 5000);
        disconnect(counting);
        delete window;
        window = nullptr;
        ended = ended && QTest::qWaitFor([&] { return !watchdog.hasFired() && readToNow(fd, received); }, 5000);
        break;
    }
    const qint64 longest = longestStill();
    qInfo("%lld preview ticks in %lld ms, the longest still time %lld ms", qint64(ticks.size()), clock.elapsed(),
          longest);
    // Ten ticks a second; two seconds are room for a busy machine, not for a
    // window held still until the reader went.
    QVERIFY2(!watchdog.hasFired() && longest < 20 * desktop::kPreviewIntervalMs,
             qPrintable(QStringLiteral("the preview stood still for %1 ms while a program did not read the "
                                       "clipboard")
                            .arg(longest)));
    QVERIFY(ended);
    switch (reader) {
    case Reader::NeverReads:
        // What the pipe took, then the end: Huesnap closed its end.
        QTRY_VERIFY(readToNow(fd, received));
        QVERIFY(received.size() < utf8.size());
        QCOMPARE(received, utf8.left(received.size()));
        break;
    case Reader::ReadsItAll:
        QCOMPARE(received.size(), utf8.size());
        QCOMPARE(received, utf8);
        QCOMPARE(log->count(QtDebugMsg, QStringLiteral("asked for the clipboard")), 0);
        break;
    case Reader::GoesAway:
        break;
    case Reader::OutlivesTheWindow:
        // Closed with the window, not given up after the wait.
        QVERIFY(received.size() < utf8.size());
        QCOMPARE(log->count(QtDebugMsg, QStringLiteral("asked for the clipboard")), 0);
        break;
    }
}

void TestWaylandCommand::withoutAShortcutServiceTheCommandIsNamed()
{
    if (isKde())
        QSKIP("KWin hosts KDE's shortcut service: kwinShortcutsSampleAndCopy covers its hotkeys");
    // This session's bus has neither KDE's shortcut service nor a portal back
    // end that grants GlobalShortcuts: Debian 12 has none for GNOME or
    // wlroots, and where xdg-desktop-portal-kde is installed the portal falls
    // back to it, which answers 2 (failed) here.
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY(bus && !bus->isServiceRegistered(QStringLiteral("org.kde.kglobalaccel")));

    QTRY_VERIFY_WITH_TIMEOUT(swatchToolTip().contains(kHotKeyWarning), 15000);
    // The X key grabs would reach only X programs' keys here: the detectors
    // stand aside instead of warning that a hotkey could not be registered.
    QTRY_COMPARE(log->count(QtDebugMsg, QStringLiteral("is not grabbed")), kHotKeyCount);
    QCOMPARE(log->count(QtWarningMsg, QStringLiteral("could not be registered")), 0);
    QVERIFY(swatchToolTip().contains(QStringLiteral("huesnap --sample N")));
    QVERIFY(swatchToolTip().contains(QStringLiteral("huesnap --copy N")));
    // On GNOME one command binds all six.
    QCOMPARE(swatchToolTip().contains(QStringLiteral("huesnap --bind-shortcuts")), isGnome());
    QCOMPARE(log->count(QtWarningMsg, QStringLiteral("huesnap --bind-shortcuts")), isGnome() ? 1 : 0);
    // The tool tip keeps every notice: on sway the screen's one comes first,
    // once the portal has said what it offers.
    if (isSway())
        QTRY_VERIFY2_WITH_TIMEOUT(swatchToolTip().startsWith(QStringLiteral("No live preview")),
                                  qPrintable(swatchToolTip()), 15000);
    // The form keeps its size with the tool tip.
    QCOMPARE(window->height(), 261);

    // And the command it names works, and tells the truth: headless mutter's
    // seat may have no keyboard here (none without a remote desktop session),
    // and then no program can set the clipboard.
    row(1)->setText(QStringLiteral("abcdef"));
    const Run copied = huesnap({"--copy", "1"});
    QCOMPARE(row(1)->palette().color(QPalette::Base), QColor(191, 255, 191));
    if (copied.exitCode == 0) {
        QCOMPARE(pastedWhenItIs(QStringLiteral("abcdef")), QStringLiteral("abcdef"));
    } else {
        QVERIFY2(isGnome(), qPrintable(copied.err));
        QCOMPARE(copied.exitCode, 3);
        QCOMPARE(copied.err, QStringLiteral("huesnap: the clipboard did not take the text\n"));
    }
}

void TestWaylandCommand::kglobalaccelHotKeysOnWayland()
{
    if (!isSway())
        QSKIP("run on sway only: one session shows the route");
    const QString service = QStandardPaths::findExecutable(QStringLiteral("kglobalaccel5"));
    if (service.isEmpty())
        QSKIP("kglobalaccel5 is not installed (Debian package libkf5globalaccel-bin)");
    delete window;
    window = nullptr;

    // KDE's shortcut service grabs keys through X here (on Plasma KWin serves
    // them itself): an X server of its own, on this session's bus.
    PrivateXServer keys(24);
    QVERIFY(keys.isRunning());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), keys.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess kglobalaccel;
    kglobalaccel.setProcessEnvironment(environment);
    kglobalaccel.start(service, QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("org.kde.kglobalaccel")),
                             15000);

    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    row(2)->setText(QStringLiteral("255, 128, 000"));
    FocusHolder other;
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 15000);

    // Ctrl+Shift+2 pressed on the keyboard that the service watches.
    QVERIFY(retryUntil(
        [&] {
            return runServingEvents(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+2")},
                            environment)
                           .exitCode
                       == 0
                && wlPaste() == QStringLiteral("255, 128, 000");
        },
        20000));
    QVERIFY(!swatchToolTip().contains(kHotKeyWarning));

    delete window;
    window = nullptr;
    kglobalaccel.terminate();
    kglobalaccel.waitForFinished(5000);
}

void TestWaylandCommand::kwinShortcutsSampleAndCopy_data()
{
    if (!isKde())
        QSKIP("run on KWin only, which hosts KDE's shortcut service itself");
#ifndef KWIN_INPUT
    QSKIP("kwin-input was not built (plasma-wayland-protocols or wayland-scanner missing)");
#endif
    QTest::addColumn<int>("index");
    for (int index = 0; index < kHotKeyCount; ++index)
        QTest::newRow(kHotKeyCombinations[index].name) << index;
}

void TestWaylandCommand::kwinShortcutsSampleAndCopy()
{
#ifdef KWIN_INPUT
    QFETCH(int, index);
    const HotKeyCombination &combination = kHotKeyCombinations[index];
    // The service is KWin's own: no program of the test starts it. KDE's
    // portal back end offers GlobalShortcuts, yet binds none of the six here.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.kglobalaccel")));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(QtDebugMsg, QStringLiteral("registered with KDE's global shortcut service")),
                              kHotKeyCount, 15000);
    QCOMPARE(log->count(QtWarningMsg, QStringLiteral("could not be registered")), 0);
    QVERIFY2(!swatchToolTip().contains(kHotKeyWarning), qPrintable(swatchToolTip()));
    // No live preview: a sample asks for a pick.
    QVERIFY2(refuseKdeShareChooser(), qPrintable(swatchToolTip()));
    QCOMPARE(log->count(QtInfoMsg, QStringLiteral("Screen cast started")), 0);

    for (int n = 1; n <= 3; ++n)
        row(n)->setText(QStringLiteral("%1, 128, 000").arg(n));
    // The picture a sample picks from, under the other program's window.
    TwoColourWindow colours;
    colours.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&colours));
    FocusHolder other;
    QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), 15000);
    QTRY_VERIFY(!window->isActiveWindow());

    // One press on the seat's keyboard while the other window has the focus.
    QVERIFY(kwinInput({QStringLiteral("key"), QString::fromLatin1(combination.keys)}));
    const QString pressed = QRegularExpression::escape(QStringLiteral("Hotkey %1 pressed").arg(combination.name));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(QtDebugMsg, pressed), 1, 10000);
    QString expected = row(combination.digit)->text();
    if (!combination.shift) {
        // KWin's colour picker takes a click on the right half. It starts a
        // moment after the press, unseen from here: a click before it lands
        // on the window below, so the click comes again until the row shows
        // the colour.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QStringList click{QStringLiteral("click"), QString::number(screen.width() * 3 / 4), QString::number(20)};
        expected = colorText(kRightColour, ColorFormat::RGB, ColorRepresentation::Hex);
        QVERIFY2(retryUntil([&] { return kwinInput(click) && row(combination.digit)->text() == expected; }, 15000),
                 qPrintable(row(combination.digit)->text()));
        QCOMPARE(log->count(QtWarningMsg, QStringLiteral("nothing was sampled")), 0);
    }
    QCOMPARE(pastedWhenItIs(expected), expected);
    QCOMPARE(row(combination.digit)->palette().color(QPalette::Base), QColor(191, 255, 191));
    // Ctrl+Shift+2 and its alternate Ctrl+@ are one key press: one action.
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral("Hotkey .* pressed")), 1);
#endif
}

// Where Plasma's workspace is installed, KDE's share chooser comes up for
// the screen cast, and the user shares the monitor: the swatch follows the
// pointer over known colours, and a hotkey samples the colour under it with
// no pick, into the row and onto the clipboard.
void TestWaylandCommand::kwinPreviewFollowsThePointerAndSamples()
{
    if (!isKde())
        QSKIP("run on KWin only");
#ifndef KWIN_INPUT
    QSKIP("kwin-input was not built (plasma-wayland-protocols or wayland-scanner missing)");
#else
    const QString started = QStringLiteral("Screen cast started");
    const auto live = [&] { return log->count(QtInfoMsg, started) > 0; };
    const auto noPreview = [&] { return swatchToolTip().startsWith(QStringLiteral("No live preview")); };
    // The chooser, 512 by 544 pixels, centred on the monitor: the monitor's
    // card on the right (the left one makes a new virtual output), "Share"
    // at the bottom, enabled once a card is chosen. A click on a chosen card
    // takes it out again, so the card is clicked only while "Share" did not
    // start the cast, and clicks that come before the chooser fall on the
    // desktop.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QPoint centre(screen.width() / 2, screen.height() / 2);
    const QPoint card = centre + QPoint(180, 60);
    const QPoint share = centre + QPoint(117, 247);
    const auto click = [](const QPoint &point) {
        return kwinInput({QStringLiteral("click"), QString::number(point.x()), QString::number(point.y())});
    };
    QDeadlineTimer deadline(60000);
    while (!live() && !noPreview() && !deadline.hasExpired()) {
        click(card);
        if (retryUntil([&] { return live() || noPreview(); }, 1000))
            break;
        click(share);
        retryUntil([&] { return live() || noPreview(); }, 4000);
    }
    if (noPreview() && !live())
        QSKIP("KDE's share chooser does not load here (Plasma's QML modules, plasma-workspace, are missing)");
    QVERIFY2(live(), qPrintable(swatchToolTip()));
    // The kept permission would spare the next window of this process the
    // chooser.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/screencast-restore-token"));

    TwoColourWindow colours;
    colours.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&colours));
    // Each click moves the pointer there; the preview reads when it moved.
    const QPoint left(screen.width() / 4, screen.height() - 40);
    const QPoint right(screen.width() * 3 / 4, screen.height() - 40);
    const auto swatchFollows = [&](const QPoint &point, const QColor &colour) {
        int step = 0;
        return retryUntil([&] { return click(point + QPoint(step++ % 2, 0)) && swatchColour() == colour; }, 15000);
    };
    if (!swatchFollows(right, kRightColour)) {
        // KWin's virtual backend (with llvmpipe, as here) sends the cast's
        // buffers with the pointer's position only, every picture empty.
        // Huesnap then has no colour to give, and says so.
        row(2)->setText(QStringLiteral("untouched"));
        const Run sampled = huesnap({QStringLiteral("--sample"), QStringLiteral("2")});
        QCOMPARE(sampled.exitCode, 3);
        QCOMPARE(sampled.err,
                 QStringLiteral("huesnap: nothing was sampled into row 2: no colour can be read under the pointer\n"));
        QCOMPARE(row(2)->text(), QStringLiteral("untouched"));
        QSKIP("KWin's cast carries no picture here (its virtual backend): the preview's colours cannot be checked");
    }
    QVERIFY2(swatchFollows(left, kLeftColour), qPrintable(swatchColour().name()));

    // The pointer stays on the left half; Ctrl+2 samples it with no pick.
    QVERIFY(kwinInput({QStringLiteral("key"), QStringLiteral("ctrl+2")}));
    const QString expected = colorText(kLeftColour, ColorFormat::RGB, ColorRepresentation::Hex);
    QTRY_COMPARE_WITH_TIMEOUT(row(2)->text(), expected, 10000);
    QCOMPARE(pastedWhenItIs(expected), expected);
    QCOMPARE(log->count(QtWarningMsg, QStringLiteral("nothing was sampled")), 0);
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral("Hotkey .* pressed")), 1);
#endif
}

// Fifty samples through the command in a row, each right after another
// program took the clipboard (its text read back first): the command says 0
// only for a colour that the compositor took, and every one reaches wl-paste.
// Each session takes its own route: on GNOME the screen cast reads the
// screen under the pointer and the clipboard goes through the focus window;
// on sway (Huesnap's own pick) and KDE (KWin's pick) the user shows the pixel
// with a click and the clipboard goes through data-control. One function,
// not a row per desktop: a row skipped after the GNOME one would still open
// a window of its own.
void TestWaylandCommand::samplesReachTheClipboardAfterAnotherProgramsCopy()
{
    if (!isGnome() && !isSway() && !isKde())
        QSKIP("run in the suite's GNOME, sway or KDE session");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The desktop's pointer: move puts it on a point, click also clicks there.
    std::function<bool(const QPoint &)> move;
    std::function<bool(const QPoint &)> click;
    std::unique_ptr<MutterInput> input;
    SwayPointer pointer;
    if (isGnome()) {
        // Its remote keyboard also gives the focus window a focus to take.
        input = std::make_unique<MutterInput>();
        QVERIFY2(input->isOpen(), qPrintable(input->error()));
        move = [&input](const QPoint &point) { return input->movePointer(point.x(), point.y()); };
        // The cast starts once the share dialog was accepted.
        const auto castStarted = [this] { return log->count(QtInfoMsg, QStringLiteral("^Screen cast started")) > 0; };
        bool accepted = acceptShareDialog(*input, castStarted, 30000);
        // xdg-desktop-portal-gnome 43 may end when the window of the function
        // before closed its request while the dialog was up; D-Bus starts it
        // again, and a window that asked in between got no cast. A new
        // window asks again.
        if (!accepted && log->count(QtInfoMsg, QStringLiteral("CreateSession failed")) > 0) {
            qInfo("The portal's back end was starting again: a new window asks once more");
            cleanup();
            init();
            accepted = acceptShareDialog(*input, castStarted, 30000);
        }
        QVERIFY2(accepted, "the share dialog was not accepted");
        // Headless mutter's seat has a keyboard, without which no program
        // takes the clipboard, only from the remote session's first key on.
        QVERIFY(retryUntil(
            [&] {
                return input->tapKey(kKeysymShift) && copyElsewhere(QStringLiteral("keyboard"));
            },
            20000));
    } else if (isSway()) {
        if (!SwayPointer::isBuilt())
            QSKIP("no virtual pointer (sway-pointer was not built: libwayland-dev is missing)");
        QVERIFY(pointer.start(screen));
        // Once the portal has said what it offers.
        QTRY_VERIFY_WITH_TIMEOUT(swatchToolTip().startsWith(QStringLiteral("No live preview")), 15000);
        move = [&pointer](const QPoint &point) {
            return pointer.step(QStringLiteral("move %1 %2").arg(point.x()).arg(point.y()));
        };
        click = [&pointer, move](const QPoint &point) { return move(point) && pointer.step(QStringLiteral("click left")); };
    } else {
#ifndef KWIN_INPUT
        QSKIP("kwin-input was not built (plasma-wayland-protocols or wayland-scanner missing)");
#else
        // KDE's share chooser, where it is up, would keep the focus; refused,
        // a sample asks for KWin's pick.
        QVERIFY2(refuseKdeShareChooser(), qPrintable(swatchToolTip()));
        click = [](const QPoint &point) {
            return kwinInput({QStringLiteral("click"), QString::number(point.x()), QString::number(point.y())});
        };
        // KWin's pointer moves only with a click.
        move = click;
#endif
    }
    // Where the desktop does not tell where the pointer is, the sample waits
    // for a click; otherwise it reads the cast.
    const bool picks = swatchToolTip().startsWith(QStringLiteral("No live preview"));
    if (!picks)
        click = nullptr;
    else
        QVERIFY(click);

    TwoColourWindow colours;
    colours.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&colours));
    // The program the user works in, where no click takes the focus from
    // it: Huesnap sets the clipboard from the background.
    std::unique_ptr<FocusHolder> other;
    if (!picks) {
        other = std::make_unique<FocusHolder>();
        QTRY_VERIFY_WITH_TIMEOUT(other->isActive(), 15000);
    }

    int arrived = 0;
    // On each half a point low down, away from the windows that new ones
    // cover. Where the swatch follows the pointer, the first of a few where it
    // shows that half's colour: another program's window may be in the way.
    const auto pointAt = [&](const QPoint &point, const QColor &colour, int timeoutMs) {
        // The sample reads where the cast last saw the pointer: once the
        // swatch shows the colour, the cast has seen it there.
        int step = 0;
        return retryUntil(
            [&] {
                return move(point + QPoint(step++ % 2, 0)) && retryUntil([&] { return swatchColour() == colour; }, 300);
            },
            timeoutMs);
    };
    std::array<QPoint, 2> points;
    for (const bool right : {false, true}) {
        const QColor colour = right ? kRightColour : kLeftColour;
        const std::array<int, 3> eighths = right ? std::array{6, 7, 5} : std::array{2, 1, 3};
        const std::array<int, 2> heights{screen.height() - 40, screen.height() - 200};
        bool found = picks;
        points[right] = QPoint(screen.width() * eighths[0] / 8, heights[0]);
        for (int i = 0; !found && i < int(eighths.size() * heights.size()); ++i) {
            points[right] = QPoint(screen.width() * eighths[i % 3] / 8, heights[i / 3]);
            found = pointAt(points[right], colour, 1500);
        }
        QVERIFY2(found, qPrintable(QStringLiteral("no point shows %1").arg(colour.name())));
    }
    // Where a click shows the pixel, the colours must be on the screen
    // before the first one: a full-screen window may be drawn late.
    if (isSway()) {
        QTRY_VERIFY_WITH_TIMEOUT(desktopdriver::shownByGrim(points[false]) == kLeftColour
                                     && desktopdriver::shownByGrim(points[true]) == kRightColour,
                                 15000);
    }

    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRoundsInARow; ++round) {
        QVERIFY(copyElsewhere(QStringLiteral("elsewhere %1").arg(round)));
        if (other)
            QTRY_VERIFY_WITH_TIMEOUT(other->isActive(), 5000);
        // Each round the other half.
        const bool right = round % 2 == 0;
        const QPoint point = points[right];
        const QColor colour = right ? kRightColour : kLeftColour;
        if (!picks)
            QVERIFY2(pointAt(point, colour, 10000), qPrintable(swatchColour().name()));
        const int n = 1 + round % 3;
        QProcess command;
        command.start(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"), QString::number(n)});
        QVERIFY(command.waitForStarted());
        // A click before the pick has started lands on the window below: it
        // comes again until the command ends.
        QDeadlineTimer deadline(30000);
        while (command.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            if (click)
                click(point);
            QTest::qWait(click ? 300 : 20);
        }
        QVERIFY2(command.state() == QProcess::NotRunning, qPrintable(QStringLiteral("round %1 did not end").arg(round)));
        QVERIFY2(command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0,
                 qPrintable(QStringLiteral("round %1: %2")
                                .arg(round)
                                .arg(QString::fromLocal8Bit(command.readAllStandardError()))));
        const QString expected = colorText(colour, ColorFormat::RGB, ColorRepresentation::Hex);
        QCOMPARE(row(n)->text(), expected);
        if (pastedWhenItIs(expected) == expected)
            ++arrived;
    }
    qInfo("%d of %d samples after another program's copy reached wl-paste, %lld ms each (%s)", arrived, kRoundsInARow,
          timer.elapsed() / kRoundsInARow, picks ? "picked with a click" : "read from the screen cast");
    QCOMPARE(arrived, kRoundsInARow);
}

QTEST_MAIN(TestWaylandCommand)
#include "tst_wayland_command.moc"
