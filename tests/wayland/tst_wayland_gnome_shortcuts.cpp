// SPDX-License-Identifier: MIT
// `huesnap --bind-shortcuts` on the real GNOME Shell: the six custom
// shortcuts pressed as keys through mutter's RemoteDesktop keyboard, run by
// gsd-media-keys, reaching Huesnap's window through the command; the
// clipboard read back with wl-paste. Last, with the screen not shared, the
// Shell's own colour pick.
#include "gnomesettings.h"
#include "testpaths.h"

#include "colortext.h"
#include "desktopdriver.h"
#include "hotkeycombinations.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "mutterinput.h"
#include "sharedialog.h"
#include "swatch.h"
#include "twocolourwindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using desktopdriver::runServingEvents;
using desktopdriver::ServedRun;
using desktopdriver::wlPaste;
using namespace gnomesettings;

namespace {

constexpr int kDialogTimeoutMs = 30000;
// From a press to the row and the clipboard: gsd-media-keys starts the
// command, which asks the window; generous for a loaded machine.
constexpr int kActionTimeoutMs = 20000;

bool busHas(const QString &name)
{
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name);
}

} // namespace

class TestWaylandGnomeShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // In this order, on one session: the Shell's start is the costly part.
    void bindGivesLiveShortcutsAndTwiceChangesNothing();
    void eachShortcutDoesItsOneAction_data();
    void eachShortcutDoesItsOneAction();
    void theUsersOwnCtrl2IsLeftAloneAndUnbindRemovesOnlyOurs();
    // It ends the window of this process.
    void aStartWithTheShortcutsBoundGivesNoWarning();
    void withoutTheScreenCtrl1PicksThroughTheShell();

private:
    QLineEdit *row(int n) const { return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(n)); }
    QColor swatchColour() const { return ::swatchColour(window); }
    ServedRun huesnap(const QString &option) const { return runServingEvents(program, {option}); }
    bool press(const HotKeyCombination &combination)
    {
        QList<quint32> keys{kKeysymControl};
        if (combination.shift)
            keys.append(kKeysymShift);
        keys.append(quint32('0' + combination.digit));
        return input->tapKeys(keys);
    }
    // Points at one half of the screen until the preview shows its colour.
    bool pointAt(const QColor &colour);
    // Waits until Huesnap has set the clipboard once more than before. On
    // GNOME it does so from a window that takes the focus for a moment, and
    // a wl-paste started in between would race it for the focus.
    bool clipboardSetAfter(int before, int timeoutMs = kActionTimeoutMs)
    {
        return QTest::qWaitFor([&] { return clipboardSets() > before; }, timeoutMs);
    }
    int clipboardSets() const { return log->count(QtDebugMsg, QStringLiteral("^Set from the background: ")); }

    std::unique_ptr<LogCapture> log;
    MutterInput *input = nullptr;
    TwoColourWindow *colours = nullptr;
    MainWindow *window = nullptr;
    // The program as installed in a folder whose name GNOME must keep whole.
    QString program;
};

void TestWaylandGnomeShortcuts::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    // Only the Shell grabs keys for gsd-media-keys; the session falls back to
    // bare mutter where the Shell is not installed or did not start.
    if (!busHas(QStringLiteral("org.gnome.Shell")) || !busHas(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys")))
        QSKIP("this GNOME session runs bare mutter without gsd-media-keys (GNOME Shell not installed, or it did "
              "not start): no custom shortcuts can be pressed here");
    input = new MutterInput;
    if (!input->isOpen())
        QSKIP(qPrintable(QStringLiteral("mutter's RemoteDesktop is not available: ") + input->error()));

    const QDir folder(QDir::temp().filePath(QStringLiteral("Huesnap 'build'")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    program = folder.filePath(QStringLiteral("huesnap"));
    QFile::remove(program);
    QVERIFY(QFile::copy(testPath(HUESNAP_BINARY), program));

    log = std::make_unique<LogCapture>();
    colours = new TwoColourWindow;
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Started, not merely not yet marked as without colour: a new window's
    // swatch is plain until the preview's first tick.
    const auto previewRuns = [this] {
        return log->count(QtInfoMsg, QStringLiteral("^Screen cast started")) > 0 && !swatchShowsNoColour(window);
    };
    QVERIFY2(acceptShareDialog(*input, previewRuns, kDialogTimeoutMs), "the share dialog was not accepted");
    colours->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(colours));
    // Headless mutter's seat has a keyboard from the remote desktop
    // session's first key on, and without one no client sets the clipboard.
    QVERIFY(QTest::qWaitFor(
        [this] {
            return input->tapKey(kKeysymShift)
                && runServingEvents(QStringLiteral("wl-copy"), {QStringLiteral("keyboard")}).exitCode == 0;
        },
        20000));
}

void TestWaylandGnomeShortcuts::cleanupTestCase()
{
    // The session ends with the test; its settings go with it.
    delete window;
    delete colours;
    delete input;
    log.reset();
}

bool TestWaylandGnomeShortcuts::pointAt(const QColor &colour)
{
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const auto move = [this](int x, int y) { input->movePointer(x, y); };
    const int x = colour == kLeftColour ? monitor.width() / 4 : monitor.width() * 3 / 4;
    return pointUntilSwatchShows(window, move, QPoint(x, monitor.height() - 40), colour, 10000);
}

void TestWaylandGnomeShortcuts::bindGivesLiveShortcutsAndTwiceChangesNothing()
{
    const ServedRun bound = huesnap(QStringLiteral("--bind-shortcuts"));
    QVERIFY2(bound.exitCode == 0, qPrintable(bound.err));
    QCOMPARE(reportLines(bound.out).size(), kHotKeyCount);
    QElapsedTimer sinceBound;
    sinceBound.start();
    const QString once = customShortcutsText();
    QCOMPARE(customPaths().size(), kHotKeyCount);

    const ServedRun again = huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(customShortcutsText(), once);

    // gsd-media-keys takes the new shortcuts from dconf and has the Shell
    // grab their keys, which takes a moment: Ctrl+Shift+1 again until the
    // clipboard shows that it copied.
    row(1)->setText(QStringLiteral("bound"));
    const ServedRun copied = runServingEvents(QStringLiteral("wl-copy"), {QStringLiteral("before")});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
    QDeadlineTimer deadline(60000);
    bool live = false;
    while (!live && !deadline.hasExpired()) {
        const int before = clipboardSets();
        QVERIFY(press(kHotKeyCombinations[3]));
        live = clipboardSetAfter(before, 3000);
    }
    QVERIFY2(live, "Ctrl+Shift+1 never copied row 1");
    qInfo("The shortcuts worked %lld ms after binding", sinceBound.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(wlPaste(), QStringLiteral("bound"), 10000);
}

void TestWaylandGnomeShortcuts::eachShortcutDoesItsOneAction_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < kHotKeyCount; ++index)
        QTest::newRow(kHotKeyCombinations[index].name) << index;
}

void TestWaylandGnomeShortcuts::eachShortcutDoesItsOneAction()
{
    QFETCH(int, index);
    const HotKeyCombination &combination = kHotKeyCombinations[index];
    for (int n = 1; n <= 3; ++n)
        row(n)->setText(QStringLiteral("row %1 before %2").arg(n).arg(combination.name));
    // The clipboard holds another program's text, and the colour under the
    // pointer differs from every row.
    const ServedRun copied = runServingEvents(QStringLiteral("wl-copy"), {QStringLiteral("elsewhere")});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
    QTRY_COMPARE_WITH_TIMEOUT(wlPaste(), QStringLiteral("elsewhere"), 10000);
    const QColor colour = index % 2 ? kLeftColour : kRightColour;
    QVERIFY2(pointAt(colour), qPrintable(QStringLiteral("the swatch shows ") + swatchColour().name()));

    QElapsedTimer pressed;
    pressed.start();
    const int before = clipboardSets();
    QVERIFY(press(combination));
    QVERIFY(clipboardSetAfter(before));
    qInfo("%s: clipboard set %lld ms after the press", combination.name, pressed.elapsed());
    const QString expected = combination.shift ? row(combination.digit)->text()
                                               : colorText(colour, ColorFormat::RGB, ColorRepresentation::Hex);
    QTRY_COMPARE_WITH_TIMEOUT(wlPaste(), expected, 10000);
    QCOMPARE(clipboardSets(), before + 1);
    QCOMPARE(row(combination.digit)->text(), expected);
    QCOMPARE(row(combination.digit)->palette().color(QPalette::Base), QColor(191, 255, 191));
    // Only its own row.
    for (int n = 1; n <= 3; ++n) {
        if (n != combination.digit)
            QCOMPARE(row(n)->text(), QStringLiteral("row %1 before %2").arg(n).arg(combination.name));
    }
}

void TestWaylandGnomeShortcuts::theUsersOwnCtrl2IsLeftAloneAndUnbindRemovesOnlyOurs()
{
    const ServedRun unbound = huesnap(QStringLiteral("--unbind-shortcuts"));
    QCOMPARE(unbound.exitCode, 0);
    QCOMPARE(customPaths(), QStringList());

    // The user's own Ctrl+2, which leaves a mark when pressed.
    const QString mark = QDir::temp().filePath(QStringLiteral("ctrl-2-pressed"));
    QFile::remove(mark);
    const CustomShortcut own{kCustomFolder + QStringLiteral("custom0/"), QStringLiteral("Mark"),
                             QStringLiteral("touch %1").arg(mark), QStringLiteral("<Control>2")};
    QVERIFY(addCustomShortcut(own));

    const ServedRun bound = huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(bound.exitCode, 3);
    const QStringList problems = reportLines(bound.err);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].contains(QStringLiteral("Ctrl+2 is taken by the custom shortcut \"Mark\"")),
             qPrintable(problems[0]));
    QCOMPARE(reportLines(bound.out).size(), kHotKeyCount - 1);
    QCOMPARE(customPaths().first(), own.path);
    QCOMPARE(customPaths().size(), kHotKeyCount);
    const QString once = customShortcutsText();
    const ServedRun again = huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(again.exitCode, 3);
    QCOMPARE(again.err, bound.err);
    QCOMPARE(customShortcutsText(), once);

    // Ctrl+2 runs the user's command and leaves row 2 alone; Ctrl+1 is
    // Huesnap's again.
    row(2)->setText(QStringLiteral("row 2 stays"));
    QVERIFY(press(kHotKeyCombinations[1]));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), kActionTimeoutMs);
    QCOMPARE(row(2)->text(), QStringLiteral("row 2 stays"));
    QVERIFY2(pointAt(kLeftColour), qPrintable(QStringLiteral("the swatch shows ") + swatchColour().name()));
    row(1)->setText(QString());
    const QString left = colorText(kLeftColour, ColorFormat::RGB, ColorRepresentation::Hex);
    QDeadlineTimer deadline(60000);
    while (row(1)->text() != left && !deadline.hasExpired()) {
        QVERIFY(press(kHotKeyCombinations[0]));
        if (QTest::qWaitFor([&] { return row(1)->text() == left; }, 3000))
            break;
    }
    QCOMPARE(row(1)->text(), left);

    const ServedRun removed = huesnap(QStringLiteral("--unbind-shortcuts"));
    QCOMPARE(removed.exitCode, 0);
    QCOMPARE(reportLines(removed.out).size(), kHotKeyCount - 1);
    QCOMPARE(customPaths(), QStringList{own.path});
    const CustomShortcut kept = customShortcut(own.path);
    QCOMPARE(kept.command, own.command);
    QCOMPARE(kept.binding, own.binding);
    QCOMPARE(kept.name, own.name);
}

// With all six bound, the real program says at its start where its hotkeys
// are instead of warning that GNOME has none.
void TestWaylandGnomeShortcuts::aStartWithTheShortcutsBoundGivesNoWarning()
{
    // All six bound: the user's own Ctrl+2 goes first.
    bool cleared = false;
    gsettingsRun({QStringLiteral("set"), kMediaKeysSchema, QStringLiteral("custom-keybindings"), QStringLiteral("@as []")},
                 QProcessEnvironment::systemEnvironment(), &cleared);
    QVERIFY(cleared);
    QCOMPARE(huesnap(QStringLiteral("--bind-shortcuts")).exitCode, 0);

    // The window of this process holds the session's command socket.
    delete window;
    window = nullptr;
    QProcess started;
    started.start(testPath(HUESNAP_BINARY), QStringList());
    QByteArray output;
    const QByteArray bound = "The hotkeys are GNOME's custom shortcuts";
    const bool said = QTest::qWaitFor(
        [&] {
            output += started.readAllStandardError();
            return output.contains(bound) || started.state() == QProcess::NotRunning;
        },
        kDialogTimeoutMs);
    started.terminate();
    QVERIFY(started.waitForFinished(10000));
    QVERIFY2(said && output.contains(bound), output.constData());
    QVERIFY2(!output.contains("No global hotkeys"), output.constData());
}

// Screen sharing refused: Ctrl+1 asks the desktop's pick (the Screenshot
// portal's PickColor, which the Shell serves) and the clicked colour arrives.
void TestWaylandGnomeShortcuts::withoutTheScreenCtrl1PicksThroughTheShell()
{
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/screencast-restore-token"));
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto toolTip = [this] { return swatchToolTip(window); };
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return input->tapKey(kKeysymEscape) && toolTip().contains(QStringLiteral("No live preview"));
                 },
                 kDialogTimeoutMs),
             qPrintable(toolTip()));
    QVERIFY(toolTip().contains(QStringLiteral("desktop's own colour pick")));

    row(1)->setText(QString());
    const int before = clipboardSets();
    QVERIFY(press(kHotKeyCombinations[0]));
    // The pick starts a moment after the press, unseen from here: a click
    // before it lands on the window below, so it comes again until the row
    // shows the colour.
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const QPoint right(monitor.width() * 3 / 4, monitor.height() - 40);
    const QString expected = colorText(kRightColour, ColorFormat::RGB, ColorRepresentation::Hex);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     input->movePointer(right.x() - 1, right.y());
                     input->movePointer(right.x(), right.y());
                     input->click();
                     return QTest::qWaitFor([&] { return !row(1)->text().isEmpty(); }, 1500);
                 },
                 kActionTimeoutMs),
             "no colour came from the pick");
    QCOMPARE(row(1)->text(), expected);
    QVERIFY(clipboardSetAfter(before));
    QTRY_COMPARE_WITH_TIMEOUT(wlPaste(), expected, 10000);
}

QTEST_MAIN(TestWaylandGnomeShortcuts)
#include "tst_wayland_gnome_shortcuts.moc"
