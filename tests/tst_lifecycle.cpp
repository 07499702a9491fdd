// SPDX-License-Identifier: MIT
// The real program through its whole life: started and closed as a user
// would, started while another client holds some of its hotkeys, and losing
// its X server under it.

#include "clipboardwatch.h"
#include "colourpatch.h"
#include "desktopdriver.h"
#include "formpoints.h"
#include "hotkeycombinations.h"
#include "otherxclient.h"
#include "privatexserver.h"

#include "commandserver.h"

#include <QFileInfo>
#include <QTest>

#include <signal.h>

using namespace desktopdriver;

namespace {

// Each cycle starts a new process, so a hotkey or other state that one run failed to give back can
// also show up in the next.
constexpr int kCycles = 30;
#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit takes its time.
constexpr int kExitDeadlineMs = 5000;
constexpr int kDisplayLossDeadlineMs = 5000;
constexpr int kSignalDeadlineMs = 5000;
#else
// Milliseconds handed to waitForFinished, which returns as soon as the process ends, so a longer
// limit costs time only when a test is about to fail.
constexpr int kExitDeadlineMs = 500;
constexpr int kDisplayLossDeadlineMs = 1000;
// A logout waits a few seconds before it kills what is left.
constexpr int kSignalDeadlineMs = 2000;
#endif

// References into the shared table by position: index 0 has to stay Ctrl+1 and index 5
// Ctrl+Shift+3, because the tests below look for those key names in the warnings.
const HotKeyCombination &kCtrl1 = kHotKeyCombinations[0];
const HotKeyCombination &kCtrlShift3 = kHotKeyCombinations[5];

// The patch colour and the text a sample of it must give: 0x3c, 0xb3, 0x71 written in RGB order as
// bare lower-case hex is "3cb371". Change the two together.
const QColor kPatchColour(0x3c, 0xb3, 0x71);
const QString kPatchText = QStringLiteral("3cb371");

// Copies the test's own environment and replaces DISPLAY alone, so the started program differs
// from the test in nothing but the X server it talks to.
QProcessEnvironment environmentOn(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

} // namespace

// Each test starts the program as a separate process and judges it from outside: by its window,
// its error output, its exit status and what other X clients can grab.
class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void startAndCloseRepeatedly();
    void signalEndsItAsClosingDoes_data();
    void signalEndsItAsClosingDoes();
    void startsBesideAnotherClientsGrabs();
    void loggingRulesSilenceTheHotKeyDebugLines();
    void displayLossEndsTheProgram();

private:
    // Closes the window as a window manager would and checks the way out.
    void closeAsAUser(Huesnap &huesnap, const QString &window);
    // Another client can take every combination in every lock variant.
    void hotKeysAreFree(const QString &when);
};

// X refuses a passive grab that another client already holds for the same key and modifiers, so a
// grab that succeeds here shows that the program has let go. A failed check returns from this
// helper only; a caller with more to do has to ask currentTestFailed().
void TestLifecycle::hotKeysAreFree(const QString &when)
{
    OtherXClient other;
    for (const HotKeyCombination &c : kHotKeyCombinations) {
        for (const std::uint16_t locks : kLockVariants) {
            QVERIFY2(other.grab(c.modifiers, c.vk, locks),
                     qPrintable(QStringLiteral("%1 with locks 0x%2 still held %3")
                                    .arg(QLatin1String(c.keys))
                                    .arg(locks, 0, 16)
                                    .arg(when)));
        }
    }
    // The grabs have to go again, or the program started in the next cycle would find its own
    // hotkeys taken.
    other.ungrabAll();
}

void TestLifecycle::closeAsAUser(Huesnap &huesnap, const QString &window)
{
    OtherXClient windowManager;
    // The window id travels as decimal text. toUInt() gives 0 for text that is no number, which is
    // why callers check for an empty id first.
    QVERIFY(windowManager.requestClose(window.toUInt()));
    QVERIFY2(huesnap.process.waitForFinished(kExitDeadlineMs), "still running after the close request");
    // The exit code means something only after a normal exit, so the status is compared first.
    QCOMPARE(huesnap.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(huesnap.process.exitCode(), 0);
}

void TestLifecycle::startAndCloseRepeatedly()
{
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        {
            // The inner block ends the life of this object before hotKeysAreFree() runs, so the
            // grabs are tried with nothing left of this cycle's program.
            Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
            const QString window = huesnap.window();
            QVERIFY2(!window.isEmpty(), qPrintable(QStringLiteral("no window in cycle %1").arg(cycle)));
            // The window can be there before the registrations have been reported, hence the
            // polling. Closing earlier could leave fewer keys to unregister than the count below
            // expects.
            QTRY_COMPARE(huesnap.registeredHotKeys(), kHotKeyCount);
            closeAsAUser(huesnap, window);
            if (QTest::currentTestFailed())
                return;
            // The process has ended by now, so its count is final and needs no polling.
            QCOMPARE(huesnap.unregisteredHotKeys(), kHotKeyCount);
        }

        // Nothing is left behind: another client can take every combination.
        hotKeysAreFree(QStringLiteral("in cycle %1").arg(cycle));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestLifecycle::signalEndsItAsClosingDoes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C in its terminal)") << int(SIGINT);
    QTest::newRow("SIGHUP (its terminal closed)") << int(SIGHUP);
}

void TestLifecycle::signalEndsItAsClosingDoes()
{
    QFETCH(int, signalNumber);
    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    QVERIFY(!huesnap.window().isEmpty());
    QTRY_COMPARE(huesnap.registeredHotKeys(), kHotKeyCount);
    // The socket name is worked out in the test process, not asked of the program, so both must
    // arrive at the same path.
    const QString socket = commandSocketName();
    // Seeing the socket first gives the later check its meaning: a socket that never existed would
    // also be "removed".
    QTRY_VERIFY2(QFileInfo::exists(socket), qPrintable(socket));

    QCOMPARE(::kill(pid_t(huesnap.process.processId()), signalNumber), 0);
    QVERIFY2(huesnap.process.waitForFinished(kSignalDeadlineMs), "still running after the signal");
    // A process killed by the default action of a signal is reported as CrashExit. NormalExit with
    // code 0 therefore shows that the program caught the signal and left by itself.
    QCOMPARE(huesnap.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(huesnap.process.exitCode(), 0);
    // The way out of a closed window: the socket removed, the keys given back.
    QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
    QCOMPARE(huesnap.unregisteredHotKeys(), kHotKeyCount);
    hotKeysAreFree(QStringLiteral("after the signal"));
}

void TestLifecycle::startsBesideAnotherClientsGrabs()
{
    ColourPatch patch(kPatchColour, QRect(700, 500, 80, 80));
    QVERIFY(QTest::qWaitForWindowExposed(&patch));
    // An exposed window may not have its pixels on the screen yet, and the hotkeys sample the
    // screen, so wait for the colour itself.
    QTRY_VERIFY(patch.shows(kPatchColour));

    // Declared before huesnap and so destroyed after it: the two combinations stay taken for the
    // program's whole life, in every lock variant.
    OtherXClient holder;
    for (const std::uint16_t locks : kLockVariants) {
        QVERIFY(holder.grab(kCtrl1.modifiers, kCtrl1.vk, locks));
        QVERIFY(holder.grab(kCtrlShift3.modifiers, kCtrlShift3.vk, locks));
    }

    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    const QString window = huesnap.window();
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE(huesnap.registeredHotKeys(), kHotKeyCount - 2);
    // Once the total has reached two, one warning for each named key leaves no room for a third,
    // so the next two lines need no waiting.
    QTRY_COMPARE(huesnap.countInErrorOutput(QStringLiteral("could not be registered")), 2);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("Hotkey Ctrl+1 could not be registered")), 1);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("Hotkey Ctrl+Shift+3 could not be registered")), 1);

    // The four others work. Row 1 gets its text by hand, Ctrl+1 being lost.
    const QPoint row1 = FormPoints().centreOf("lineEdit1");
    // The click puts the focus in row 1, which does not have it at start, and only then does the
    // typed text land there. The coordinates are relative to the window because of --window.
    QVERIFY(xdotool({"windowfocus", "--sync", window, "mousemove", "--sync", "--window", window,
                     QString::number(row1.x()), QString::number(row1.y()), "click", "1", "type", "row one"}));
    // Taken from the window's real geometry, not the requested one. At the requested place the
    // centre is (739, 539), as QRect's right edge is 700 + 80 - 1 = 779.
    const QPoint centre = patch.geometry().center();
    QVERIFY(pointAt(centre, Motion::Seen));
    // The order matters: Ctrl+2 fills row 2 from the patch, and Ctrl+Shift+2 later copies that
    // row. Ctrl+Shift+1 copies the text typed by hand.
    const struct {
        const char *keys;
        QString text;
    } presses[] = {
        {"ctrl+2", kPatchText},
        {"ctrl+3", kPatchText},
        {"ctrl+shift+1", QStringLiteral("row one")},
        {"ctrl+shift+2", kPatchText},
    };
    ClipboardWatch watch;
    QVERIFY(watch.isWatching());
    for (const auto &p : presses) {
        // Several presses give the same text, so the text alone could be left over from the press
        // before. A higher change count proves that this press copied.
        const int changes = watch.changes();
        QVERIFY(pressKeys(p.keys));
        QTRY_VERIFY2(watch.changes() > changes, p.keys);
        QCOMPARE(clipboardText(), p.text);
    }

    closeAsAUser(huesnap, window);
    // Still two after the exit: neither the presses nor the way out added a warning.
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("could not be registered")), 2);
}

void TestLifecycle::loggingRulesSilenceTheHotKeyDebugLines()
{
    // Ctrl+Shift+3 held elsewhere, so that there is a warning to keep.
    OtherXClient holder;
    for (const std::uint16_t locks : kLockVariants)
        QVERIFY(holder.grab(kCtrlShift3.modifiers, kCtrlShift3.vk, locks));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rule turns off the debug level alone, so warnings in the same categories must still come
    // through.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("huesnap.*.debug=false"));
    Huesnap huesnap(environment, Huesnap::ErrorOutput::Captured);
    const QString window = huesnap.window();
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE(huesnap.countInErrorOutput(QStringLiteral("Hotkey Ctrl+Shift+3 could not be registered")), 1);

    // With no "registered" line to wait for, Ctrl+1 is pressed until its
    // copy shows that it was registered and a press was received.
    ClipboardWatch watch;
    QVERIFY(watch.isWatching());
    // Every poll presses the key again, so there may be more than one copy; the test relies only
    // on there being at least one.
    QVERIFY(waitFor([&] { return pressKeys(kCtrl1.keys) && watch.changes() > 0; }));

    closeAsAUser(huesnap, window);
    // Counted after the exit, so that lines written on the way out, such as those for
    // unregistering, would be caught too.
    QCOMPARE(huesnap.registeredHotKeys(), 0);
    QCOMPARE(huesnap.unregisteredHotKeys(), 0);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("WM_HOTKEY")), 0);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("could not be registered")), 1);
}

void TestLifecycle::displayLossEndsTheProgram()
{
    PrivateXServer server(24);
    QVERIFY(server.isRunning());
    Huesnap huesnap(environmentOn(server.display()), Huesnap::ErrorOutput::Captured);
    // The window has to be looked up on the private server, so the test's own display is switched
    // for that one call. It is restored before the next check, since a failing check returns at
    // once and would leave the later tests on the wrong server.
    server.makeCurrent();
    const QString window = huesnap.window();
    server.restoreDisplay();
    QVERIFY(!window.isEmpty());
    // The loss should hit a program that is fully started, with its hotkeys in place.
    QTRY_COMPARE(huesnap.registeredHotKeys(), kHotKeyCount);

    server.stop();

    // Gone, not hanging: no thread of it is left to spin.
    QVERIFY2(huesnap.process.waitForFinished(kDisplayLossDeadlineMs), "still running after its X server died");
    // Losing the display must end in an orderly exit that still reports failure: no crash, but a
    // code other than 0.
    QCOMPARE(huesnap.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(huesnap.process.exitCode() != 0);
    QVERIFY2(huesnap.errorOutput().contains(QStringLiteral("The X11 connection broke")),
             qPrintable(huesnap.errorOutput()));
}

// QTEST_MAIN builds the application object and runs the private slots. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
