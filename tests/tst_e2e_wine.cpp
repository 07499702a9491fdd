// SPDX-License-Identifier: MIT
// The Windows program as a Windows user gets it, run under Wine on the test's
// X server: the portable zip unpacked into a folder whose name has spaces, and
// the installer. Driven from outside with XTEST (xdotool), the clipboard read
// by another X client (xclip): Wine hands the Windows clipboard to X.
//
// What Wine cannot carry, as seen with Wine 8.0:
// - Wine grabs no keys on X: a hotkey reaches the program only while a Wine
//   window has the focus, so "another program focused" is Wine's notepad here.
// - Wine ignores MOD_NOREPEAT: a held combination repeats there, so holding
//   a key is not tested here (the X11 suite tests it).
// - Wine drops QT_* variables from the environment; the program's log lines
//   are switched on through the prefix's HKCU\Environment instead. Started
//   as a user starts it, without that, the program writes them to
//   OutputDebugString, which Wine reports on a debug channel of its own.

#include "colourpatch.h"
#include "cpuload.h"
#include "desktopdriver.h"
#include "desktopservices.h"
#include "formpoints.h"
#include "formreport.h"
#include "hotkeycombinations.h"
#include "otherxclient.h"
#include "parsedformreport.h"
#include "testpaths.h"
#include "version.h"
#include "windowtitles.h"
#include "wineprogram.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cmath>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace desktopdriver;

namespace {

const QString kWindowTitle = exactTitlePattern(mainWindowTitle());
const QString kAboutTitle = exactTitlePattern(aboutBoxTitle());
// The window's width and its two heights, as the tests of the Linux build
// know them.
constexpr int kWidth = 231;
constexpr int kTallHeight = 261;
constexpr int kCompactHeight = 102;

std::optional<QColor> screenColourAt(QPoint at)
{
    const auto pixel = desktop::Screen().pixelAt(at.x(), at.y());
    if (!pixel)
        return std::nullopt;
    return QColor(pixel->red, pixel->green, pixel->blue);
}

// Paints the X root window in one colour, and waits until it shows there.
bool paintRoot(const QColor &colour, QPoint probe)
{
    return run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), colour.name()}).exitCode == 0
           && waitFor([&] { return screenColourAt(probe) == colour; });
}

// The line a second start ends with, after the program's name.
const QString kHandedOver =
    QStringLiteral("Huesnap.exe: Huesnap already runs in this session; its window was brought to the front\n");

// What a start wrote, without Qt's own log lines: the prefix forces them onto
// the error output, and under Wine Qt has one to say at every start (Wine 8
// lacks the per-monitor v2 DPI awareness, and Qt takes per-monitor v1).
QString ownLines(const QString &output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) { return line.startsWith(QLatin1String("qt.")); }),
                lines.end());
    return lines.join(QLatin1Char('\n'));
}

// The visible windows with the program's title.
QStringList huesnapWindows()
{
    return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", kWindowTitle})
        .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether window `upper` is stacked above window `lower` (xwininfo lists the
// root's children from the top down).
bool stackedAbove(const QString &upper, const QString &lower)
{
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).out;
    auto place = [&](const QString &window) {
        return tree.indexOf(QStringLiteral("0x%1 ").arg(window.toULongLong(), 0, 16));
    };
    return place(upper) >= 0 && place(upper) < place(lower);
}

// A window whose every pixel has a colour of its own: red and green are the
// pixel's screen coordinates (modulo 256), so that a sample names the very
// pixel it read. The test's own display runs unscaled: its pixels are the
// screen's.
class CoordinatePatch : public QWidget
{
public:
    explicit CoordinatePatch(const QRect &geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(geometry);
        show();
    }

    static QColor colourAt(QPoint at) { return QColor(at.x() & 0xff, at.y() & 0xff, 0x5a); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x)
                image.setPixel(x, y, colourAt(mapToGlobal(QPoint(x, y))).rgb());
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

} // namespace

class TestE2eWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void resourcesOfTheRealProgram();
    void windowAppearsAndToggles();
    void swatchFollowsThePointer();
    void hotkeysSampleIntoRows_data();
    void hotkeysSampleIntoRows();
    void rowsAreCopiedAgain();
    void commandsReachTheRunningProgram();
    void everyCommandIsAnswered();
    void aboutBox();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void closeEndsTheProgramAndGivesTheHotKeysBack();
    void installerInstallsStartsAndUninstalls();
    void simultaneousStartsLeaveOne_data();
    void simultaneousStartsLeaveOne();
    void startsAfterAKilledHuesnap();
    void firstPressAfterAStart_data();
    void firstPressAfterAStart();
    void windowAtScale_data();
    void windowAtScale();

private:
    QString artefact(const QString &name) const { return QDir(testPath(HUESNAP_WINDOWS_DIR)).filePath(name); }
    QString portableProgram() const
    {
        return portable + QStringLiteral("/") + packageName + QStringLiteral("/Huesnap.exe");
    }
    // Huesnap.exe started again with arguments, as a script or a desktop
    // shortcut starts it; its exit status, and what it wrote into *output.
    int command(const QStringList &arguments, QString *output = nullptr);
    bool focus(const QString &window);
    // Paints the root, points at it and waits until the swatch shows the
    // colour.
    bool pointAtRootShowing(const QColor &colour);
    // The program's window and its hotkeys: true once a started copy shows
    // its window and has registered all six.
    bool comesUp(const wine::Program &program, QString *shownWindow);
    // Switches the program's log lines onto its error output (Qt's
    // QT_FORCE_STDERR_LOGGING, in the prefix's HKCU\Environment), or back to
    // OutputDebugString, as a user's Windows has it.
    bool setLogsToErrorOutput(bool on);

    const QString work = QDir::current().filePath(QStringLiteral("e2e_wine"));
    const QString prefix = work + QStringLiteral("/prefix");
    // Spaces in the folder's name: the program must start from any folder.
    const QString portable = work + QStringLiteral("/Portable copy of Huesnap");
    const QString packageName = QStringLiteral("Huesnap-%1-windows-x64").arg(QStringLiteral(HUESNAP_PACKAGE_VERSION));
    FormPoints form;
    std::unique_ptr<wine::Program> huesnap;
    std::unique_ptr<wine::Program> notepad;
    QString window;
    QString notepadWindow;
    QPoint rootProbe;
    int probes = 0;
};

void TestE2eWine::initTestCase()
{
    const QString zip = artefact(packageName + QStringLiteral(".zip"));
    QVERIFY2(QFileInfo::exists(zip), qPrintable(zip + QStringLiteral(" is missing: run scripts/build-windows")));

    QDir(work).removeRecursively();
    QVERIFY(QDir().mkpath(portable));
    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), portable}).exitCode, 0);

    // A fresh prefix, with the program's log lines on its error output.
    QCOMPARE(wine::run(prefix, QStringLiteral("wineboot"), {QStringLiteral("--init")}, work + QStringLiteral("/wineboot.log")), 0);
    QVERIFY(setLogsToErrorOutput(true));

    // Far from where Wine puts its windows: the root window shows there.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    rootProbe = screen.bottomRight() - QPoint(40, 40);

    // The portable copy, in a locale whose decimal separator is a comma: Wine
    // makes it the Windows user locale, which the colour texts must not follow.
    QProcessEnvironment locale;
    locale.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    huesnap = std::make_unique<wine::Program>(prefix, portableProgram(), QStringList(), work + QStringLiteral("/huesnap.log"),
                                              locale);
    window = findWindow(kWindowTitle, 60000);
    QVERIFY2(!window.isEmpty(), qPrintable(QStringLiteral("no Huesnap window; its output:\n") + huesnap->output()));
    QVERIFY2(waitFor([&] { return huesnap->countInOutput(QStringLiteral(" registered\n")) == kHotKeyCount; }),
             qPrintable(huesnap->output()));
}

void TestE2eWine::cleanupTestCase()
{
    huesnap.reset();
    notepad.reset();
    wine::stopPrefix(prefix);
}

// The icon group and the version record, checked in the executable that ships.
void TestE2eWine::resourcesOfTheRealProgram()
{
    const Result result = run(QStringLiteral("/usr/bin/python3"),
                              {testPath(HUESNAP_WINRES_CHECK), QStringLiteral("--exe"),
                               portableProgram(), QStringLiteral("--picker"), testPath(HUESNAP_PICKER_PNG), QStringLiteral("--version"),
                               QStringLiteral(HUESNAP_PACKAGE_VERSION)},
                              60000);
    QVERIFY2(result.exitCode == 0, qPrintable(result.out));
}

void TestE2eWine::windowAppearsAndToggles()
{
    QCOMPARE(windowGeometry(window).size(), QSize(kWidth, kTallHeight));
    QVERIFY(clickInWindow(window, form.centreOf("widget")));
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(window).height(), kCompactHeight, 10000);
    QVERIFY(clickInWindow(window, form.centreOf("widget")));
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(window).height(), kTallHeight, 10000);
}

void TestE2eWine::swatchFollowsThePointer()
{
    for (const QColor &colour : {QColor(0x20, 0x90, 0xd0), QColor(0xf0, 0x40, 0x10)})
        QVERIFY(pointAtRootShowing(colour));
}

bool TestE2eWine::pointAtRootShowing(const QColor &colour)
{
    // The preview reads a pixel only once the pointer has moved: each colour
    // gets the other of two places.
    const QPoint probe = rootProbe - QPoint(20 * (probes++ % 2), 0);
    if (!paintRoot(colour, probe) || !pointAt(probe))
        return false;
    const QPoint swatch = windowGeometry(window).topLeft() + form.centreOf("widget");
    const bool shown = waitFor([&] { return screenColourAt(swatch) == colour; });
    if (!shown)
        qWarning("the swatch shows %s, not %s", qPrintable(screenColourAt(swatch).value_or(QColor()).name()),
                 qPrintable(colour.name()));
    return shown;
}

bool TestE2eWine::focus(const QString &target)
{
    // There is no window manager to give the focus on a click, and the X
    // server's default focus follows the pointer, which rests on the root
    // window while sampling: the keyboard focus goes to the window outright.
    return xdotool({"windowfocus", target});
}

void TestE2eWine::hotkeysSampleIntoRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("representation");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("fromNotepad");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Huesnap focused, row 1, RGB hex")
        << 1 << "radioButtonRGB" << "radioButtonHex" << QColor(255, 128, 0) << false << "ff8000";
    QTest::newRow("notepad focused, row 2, BGRA 0x list")
        << 2 << "radioButtonBGRA" << "radioButtonComma0xHex" << QColor(0x12, 0x34, 0xab) << true
        << "0xab, 0x34, 0x12, 0xff";
    QTest::newRow("notepad focused, row 3, ARGB fractions")
        << 3 << "radioButtonARGB" << "radioButtonCommaFloat" << QColor(0, 200, 100) << true
        << "1.000000, 0.000000, 0.784314, 0.392157";
    QTest::newRow("Huesnap focused, row 2, ABGR decimal")
        << 2 << "radioButtonABGR" << "radioButtonCommaDec" << QColor(255, 128, 0) << false << "255, 000, 128, 255";
}

void TestE2eWine::hotkeysSampleIntoRows()
{
    QFETCH(int, row);
    QFETCH(QString, format);
    QFETCH(QString, representation);
    QFETCH(QColor, colour);
    QFETCH(bool, fromNotepad);
    QFETCH(QString, expected);

    // A click on a window that is not the active one only activates it.
    QVERIFY(focus(window));
    QVERIFY(clickInWindow(window, form.indicatorOf(qPrintable(format))));
    QVERIFY(clickInWindow(window, form.indicatorOf(qPrintable(representation))));
    if (fromNotepad) {
        if (!notepad) {
            notepad = std::make_unique<wine::Program>(prefix, QStringLiteral("notepad"), QStringList(),
                                                      work + QStringLiteral("/notepad.log"));
            notepadWindow = findWindow(QStringLiteral("Notepad$"), 60000);
            QVERIFY(!notepadWindow.isEmpty());
            // Smaller, in the top left corner: away from Huesnap's window,
            // which Wine centres, and from the root probe.
            QVERIFY(xdotool({"windowsize", "--sync", notepadWindow, "300", "200"}));
            QVERIFY(xdotool({"windowmove", "--sync", notepadWindow, "0", "0"}));
            QVERIFY(!windowGeometry(notepadWindow).intersects(windowGeometry(window)));
        }
        QVERIFY(focus(notepadWindow));
    }
    QVERIFY(pointAtRootShowing(colour));
    QVERIFY(putOnClipboard(QStringLiteral("before the sample")));
    QVERIFY(xdotool({"key", QStringLiteral("ctrl+%1").arg(row)}));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), expected, 10000);
}

void TestE2eWine::rowsAreCopiedAgain()
{
    // The rows as the sampling left them.
    const QString rows[] = {QString(), QStringLiteral("ff8000"), QStringLiteral("255, 000, 128, 255"),
                            QStringLiteral("1.000000, 0.000000, 0.784314, 0.392157")};
    QVERIFY(focus(window));
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
        QVERIFY(xdotool({"key", QStringLiteral("ctrl+shift+%1").arg(row)}));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), rows[row], 10000);
    }
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
        QVERIFY(clickInWindow(window, form.centreOf(qPrintable(QStringLiteral("pushButton%1").arg(row)))));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), rows[row], 10000);
    }
}

int TestE2eWine::command(const QStringList &arguments, QString *output)
{
    return wine::run(prefix, portableProgram(), arguments, work + QStringLiteral("/command.log"), output);
}

// Huesnap.exe --sample N and --copy N reach the running window through its
// named pipe while another program has the focus, as the hotkeys do.
void TestE2eWine::commandsReachTheRunningProgram()
{
    QVERIFY(!notepadWindow.isEmpty());
    QVERIFY(focus(notepadWindow));
    // The format and representation that the last sample chose: ABGR, decimal.
    QVERIFY(pointAtRootShowing(QColor(0x40, 0x80, 0xc0)));
    QVERIFY(putOnClipboard(QStringLiteral("before the command")));
    QString output;
    QCOMPARE(command({QStringLiteral("--sample"), QStringLiteral("1")}, &output), 0);
    QVERIFY2(output.isEmpty(), qPrintable(output));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("255, 192, 128, 064"), 10000);

    QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
    QCOMPARE(command({QStringLiteral("--copy"), QStringLiteral("2")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("255, 000, 128, 255"), 10000);

    // A wrong row is refused before anything reaches the window.
    QCOMPARE(command({QStringLiteral("--sample"), QStringLiteral("4")}, &output), 2);
    QVERIFY2(output.startsWith(QStringLiteral("Usage: Huesnap.exe")), qPrintable(output));
    QCOMPARE(clipboardText(), QStringLiteral("255, 000, 128, 255"));

    // The help and the version end at once and well, as on Linux (Wine puts
    // both streams into one log here).
    QCOMPARE(command({QStringLiteral("--help")}, &output), 0);
    QVERIFY2(output.startsWith(QStringLiteral("Usage: Huesnap.exe [OPTION]\n")), qPrintable(output));
    QCOMPARE(command({QStringLiteral("-h")}, &output), 0);
    QVERIFY2(output.startsWith(QStringLiteral("Usage: Huesnap.exe [OPTION]\n")), qPrintable(output));
    QCOMPARE(command({QStringLiteral("--version")}, &output), 0);
    QCOMPARE(output, QStringLiteral("Huesnap " HUESNAP_PACKAGE_VERSION "\n"));
    QCOMPARE(clipboardText(), QStringLiteral("255, 000, 128, 255"));
}

// The answer comes back every time. Qt's pipes on Windows may take it in
// while the request is still being written, and a client that then only
// waited for more lost it (about one command in eight here).
void TestE2eWine::everyCommandIsAnswered()
{
    for (int attempt = 1; attempt <= 20; ++attempt) {
        QString output;
        const int status = command({QStringLiteral("--copy"), QStringLiteral("2")}, &output);
        QVERIFY2(status == 0, qPrintable(QStringLiteral("attempt %1, status %2: %3").arg(attempt).arg(status).arg(output)));
    }
    QCOMPARE(clipboardText(), QStringLiteral("255, 000, 128, 255"));
}

void TestE2eWine::aboutBox()
{
    QVERIFY(focus(window));
    QVERIFY(clickInWindow(window, form.centreOf("widget"), 3));
    const QString about = findWindow(kAboutTitle, 30000);
    QVERIFY2(!about.isEmpty(), "no About box");
    QVERIFY(focus(about));
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY(waitFor([&] { return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", kAboutTitle}).out.isEmpty(); }));
}

void TestE2eWine::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("anotherCopy");

    QTest::newRow("the same copy again") << false;
    // The installed program and a portable copy are one Huesnap to the user.
    QTest::newRow("another copy of the program") << true;
}

// Started again while it runs, Huesnap brings the running window to the
// front, above the notepad that covers it, and ends with one line.
//
// Wine cannot carry the rest: with no window manager its windows never take
// the X focus by themselves, so that the activation is not seen from
// outside, and Wine lets any process take the foreground, so that the loan of
// that right which Windows needs (AllowSetForegroundWindow) is not tested.
void TestE2eWine::secondStartHandsOver()
{
    QFETCH(bool, anotherCopy);

    QString program = portableProgram();
    if (anotherCopy) {
        const QString copy = work + QStringLiteral("/Another copy");
        program = copy + QStringLiteral("/") + packageName + QStringLiteral("/Huesnap.exe");
        if (!QFileInfo::exists(program)) {
            QVERIFY(QDir().mkpath(copy));
            QCOMPARE(run(QStringLiteral("cp"), {QStringLiteral("-r"), portable + QStringLiteral("/") + packageName, copy})
                         .exitCode,
                     0);
        }
    }

    QVERIFY(!notepadWindow.isEmpty());
    const QRect place = windowGeometry(window);
    QVERIFY(xdotool({"windowmove", "--sync", notepadWindow, QString::number(place.x() + 20),
                     QString::number(place.y() + 20)}));
    QVERIFY(xdotool({"windowraise", notepadWindow}));
    QVERIFY(focus(notepadWindow));
    QVERIFY(waitFor([&] { return stackedAbove(notepadWindow, window); }));

    QString output;
    QCOMPARE(wine::run(prefix, program, {}, work + QStringLiteral("/second-start.log"), &output), 0);
    QCOMPARE(ownLines(output), kHandedOver);
    QVERIFY(waitFor([&] { return stackedAbove(window, notepadWindow); }, 30000));
    QCOMPARE(huesnapWindows(), QStringList{window});
    QCOMPARE(huesnap->process.state(), QProcess::Running);
    // Still the session's Huesnap: the command reaches it.
    QCOMPARE(command({QStringLiteral("--copy"), QStringLiteral("2")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("255, 000, 128, 255"), 10000);

    // Notepad back into its corner, away from the window.
    QVERIFY(xdotool({"windowmove", "--sync", notepadWindow, "0", "0"}));
}

void TestE2eWine::closeEndsTheProgramAndGivesTheHotKeysBack()
{
    OtherXClient windowManager;
    QVERIFY(windowManager.requestClose(window.toUInt()));
    QCOMPARE(huesnap->finish(), 0);
    QCOMPARE(huesnap->countInOutput(QStringLiteral(" unregistered\n")), kHotKeyCount);

    // With no Huesnap running, the command says so and fails.
    QString output;
    QCOMPARE(command({QStringLiteral("--copy"), QStringLiteral("1")}, &output), 1);
    QVERIFY2(output.contains(QStringLiteral("no Huesnap is running in this session")), qPrintable(output));
}

// Installs silently under Program Files, starts the installed program (which
// gets every hotkey back from the portable copy closed before), and removes
// everything again with the silent uninstaller.
void TestE2eWine::installerInstallsStartsAndUninstalls()
{
    const QString installer = artefact(QStringLiteral("Huesnap-%1-setup.exe").arg(QStringLiteral(HUESNAP_PACKAGE_VERSION)));
    QVERIFY2(QFileInfo::exists(installer), qPrintable(installer + QStringLiteral(" is missing")));
    QCOMPARE(wine::run(prefix, installer, {QStringLiteral("/S")}, work + QStringLiteral("/setup.log")), 0);

    const QString installed = prefix + QStringLiteral("/drive_c/Program Files/Huesnap");
    const QString shortcut = prefix + QStringLiteral("/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Huesnap.lnk");
    QVERIFY(QFileInfo::exists(installed + QStringLiteral("/Huesnap.exe")));
    QVERIFY(QFileInfo::exists(installed + QStringLiteral("/platforms/qwindows.dll")));
    QVERIFY(QFileInfo::exists(shortcut));

    const QString key = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Huesnap");
    const QString registryLog = work + QStringLiteral("/registry.log");
    QCOMPARE(wine::run(prefix, QStringLiteral("reg"), {QStringLiteral("query"), key}, registryLog), 0);
    {
        QFile log(registryLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString entry = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(entry.contains(QStringLiteral("DisplayVersion    REG_SZ    " HUESNAP_PACKAGE_VERSION)), qPrintable(entry));
        QVERIFY2(entry.contains(QStringLiteral("Publisher    REG_SZ    The Huesnap developers")), qPrintable(entry));
    }

    {
        wine::Program program(prefix, installed + QStringLiteral("/Huesnap.exe"), QStringList(),
                              work + QStringLiteral("/installed.log"));
        const QString installedWindow = findWindow(kWindowTitle, 60000);
        QVERIFY2(!installedWindow.isEmpty(), qPrintable(program.output()));
        QVERIFY2(waitFor([&] { return program.countInOutput(QStringLiteral(" registered\n")) == kHotKeyCount; }),
                 qPrintable(program.output()));
        QCOMPARE(program.countInOutput(QStringLiteral("could not be registered")), 0);
        OtherXClient windowManager;
        QVERIFY(windowManager.requestClose(installedWindow.toUInt()));
        QCOMPARE(program.finish(), 0);
    }

    // The uninstaller copies itself away and returns at once; the copy then
    // removes the folder.
    QCOMPARE(wine::run(prefix, installed + QStringLiteral("/Uninstall.exe"), {QStringLiteral("/S")},
                       work + QStringLiteral("/uninstall.log")),
             0);
    QVERIFY(waitFor([&] { return !QFileInfo::exists(installed); }, 60000));
    QVERIFY(!QFileInfo::exists(shortcut));
    QVERIFY(wine::run(prefix, QStringLiteral("reg"), {QStringLiteral("query"), key}, registryLog) != 0);
}

bool TestE2eWine::comesUp(const wine::Program &program, QString *shownWindow)
{
    *shownWindow = findWindow(kWindowTitle, 60000);
    return !shownWindow->isEmpty()
           && waitFor([&] { return program.countInOutput(QStringLiteral(" registered\n")) == kHotKeyCount; }, 30000);
}

void TestE2eWine::simultaneousStartsLeaveOne_data()
{
    QTest::addColumn<int>("starts");

    // Which one wins is up to the moment: the same case, again.
    QTest::newRow("two at once") << 2;
    QTest::newRow("two at once, again") << 2;
    QTest::newRow("three at once") << 3;
}

// Started at the same moment, one Huesnap stays with the window, the six
// hotkeys and the named pipe; the others hand over to it and end.
void TestE2eWine::simultaneousStartsLeaveOne()
{
    QFETCH(int, starts);
    QVERIFY(huesnapWindows().isEmpty());

    std::vector<std::unique_ptr<wine::Program>> programs;
    for (int i = 0; i < starts; ++i)
        programs.push_back(std::make_unique<wine::Program>(prefix, portableProgram(), QStringList(),
                                                           work + QStringLiteral("/at-once-%1.log").arg(i)));
    auto ended = [&] {
        return std::count_if(programs.begin(), programs.end(),
                             [](const auto &program) { return program->process.state() == QProcess::NotRunning; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended() == starts - 1, 120000);

    wine::Program *left = nullptr;
    for (const auto &program : programs) {
        if (program->process.state() != QProcess::NotRunning) {
            left = program.get();
            continue;
        }
        QCOMPARE(program->finish(), 0);
        QCOMPARE(ownLines(program->output()), kHandedOver);
    }
    QVERIFY(left);
    QString shown;
    QVERIFY2(comesUp(*left, &shown), qPrintable(left->output()));
    QCOMPARE(left->countInOutput(QStringLiteral("could not be registered")), 0);
    QCOMPARE(huesnapWindows(), QStringList{shown});
    // The pipe is the one left's: it answers for its empty row.
    QString output;
    QCOMPARE(command({QStringLiteral("--copy"), QStringLiteral("1")}, &output), 3);
    QVERIFY2(output.contains(QStringLiteral("row 1 is empty")), qPrintable(output));

    OtherXClient windowManager;
    QVERIFY(windowManager.requestClose(shown.toUInt()));
    QCOMPARE(left->finish(), 0);
}

// A Huesnap that was killed leaves its lock behind. Wine, started afresh,
// hands out the same process ids in the same order (Windows reuses them
// too), so the lock names a live process, the new Huesnap itself: the lock
// must still count as left behind.
void TestE2eWine::startsAfterAKilledHuesnap()
{
    wine::stopPrefix(prefix);
    {
        wine::Program killed(prefix, portableProgram(), QStringList(), work + QStringLiteral("/killed.log"));
        QString shown;
        QVERIFY2(comesUp(killed, &shown), qPrintable(killed.output()));
        wine::stopPrefix(prefix);
        killed.finish();
    }
    // In the Windows user's temporary folder, whatever Wine named the user.
    QStringList locks;
    const QDir users(prefix + QStringLiteral("/drive_c/users"));
    for (const QString &user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        locks += QDir(users.filePath(user + QStringLiteral("/Temp"))).entryList({QStringLiteral("huesnap-*.lock")});
    QVERIFY2(!locks.isEmpty(), "the killed Huesnap left no lock behind: nothing to start past");

    wine::Program again(prefix, portableProgram(), QStringList(), work + QStringLiteral("/again.log"));
    QString shown;
    QVERIFY2(comesUp(again, &shown), qPrintable(again.output()));
    QString output;
    QCOMPARE(command({QStringLiteral("--copy"), QStringLiteral("1")}, &output), 3);
    QVERIFY2(output.contains(QStringLiteral("row 1 is empty")), qPrintable(output));
    OtherXClient windowManager;
    QVERIFY(windowManager.requestClose(shown.toUInt()));
    QCOMPARE(again.finish(), 0);
}

bool TestE2eWine::setLogsToErrorOutput(bool on)
{
    // Wine takes the variable from the registry, not from its own environment.
    const QString key = QStringLiteral("HKCU\\Environment");
    const QString name = QStringLiteral("QT_FORCE_STDERR_LOGGING");
    const QStringList arguments = on ? QStringList{QStringLiteral("add"), key, QStringLiteral("/v"), name,
                                                   QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")}
                                     : QStringList{QStringLiteral("delete"), key, QStringLiteral("/v"), name,
                                                   QStringLiteral("/f")};
    const int status = wine::run(prefix, QStringLiteral("reg"), arguments, work + QStringLiteral("/reg.log"));
    // Deleting a value that is not there fails, and leaves what was wanted.
    return status == 0 || !on;
}

void TestE2eWine::firstPressAfterAStart_data()
{
    QTest::addColumn<int>("combination");
    QTest::addColumn<bool>("logsToErrorOutput");

    // A copy hotkey has nothing to copy in a fresh start: it is pressed
    // first, on the empty row, then the pointer moves and the sample into
    // that row follows, and the copy hotkey then puts it back on the clipboard.
    for (int i = 0; i < kHotKeyCount; ++i)
        QTest::newRow(kHotKeyCombinations[i].name) << i << false;
    QTest::newRow("Ctrl+1, log lines on the error output") << 0 << true;
}

// Started as a user starts it, the window comes up under the pointer; the
// pointer then goes out of it onto a patch, as a hand moves a mouse, and the
// first press follows at once, while the machine is busy. The sample is the
// patch's colour, never the window's, which the pointer has just left.
void TestE2eWine::firstPressAfterAStart()
{
    QFETCH(int, combination);
    QFETCH(bool, logsToErrorOutput);
    const HotKeyCombination &pressed = kHotKeyCombinations[combination];
    // Run alone, the program that the first test started is still up.
    if (huesnap && huesnap->process.state() != QProcess::NotRunning) {
        OtherXClient windowManager;
        QVERIFY(windowManager.requestClose(window.toUInt()));
        QCOMPARE(huesnap->finish(), 0);
    }
    QVERIFY(huesnapWindows().isEmpty());

    const QColor colour(0x12, 0x34, 0x56);
    const QString expected = QStringLiteral("123456");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Off the middle of the screen, where Wine puts the window.
    const ColourPatch patch(colour, QRect(screen.center() + QPoint(200, 150), QSize(100, 100)));
    QTRY_VERIFY(patch.shows(colour));
    QVERIFY(pointAt(screen.center()));
    QVERIFY(putOnClipboard(QStringLiteral("before the first press")));

    QVERIFY(setLogsToErrorOutput(logsToErrorOutput));
    // The later tests read the log lines on the error output.
    const auto restoreLogs = qScopeGuard([this] { setLogsToErrorOutput(true); });
    const CpuLoad load(QThread::idealThreadCount(), 60000);
    wine::Program program(prefix, portableProgram(), QStringList(), work + QStringLiteral("/first-press.log"),
                          logsToErrorOutput ? QProcessEnvironment() : wine::showingDebugOutput());
    QString shown;
    QVERIFY2(comesUp(program, &shown), qPrintable(program.output()));
    const QRect place = windowGeometry(shown);
    QVERIFY2(place.contains(screen.center()), "the window did not come up under the pointer");
    QVERIFY(!place.intersects(patch.geometry()));
    QVERIFY(focus(shown));

    if (pressed.shift) {
        // Each hotkey has a thread of its own, so two pressed back to back
        // may arrive either way round: the sample waits for the answer.
        QVERIFY(xdotool({"key", QString::fromLatin1(pressed.keys)}));
        QVERIFY2(waitFor([&] { return program.countInOutput(QStringLiteral("row %1 is empty").arg(pressed.id)) == 1; }),
                 qPrintable(program.output()));
    }
    // Out of the window onto the patch, then the sample with no pause.
    QVERIFY(xdotool(pointerPath(screen.center(), patch.geometry().center())
                    + QStringList{QStringLiteral("key"), pressed.sampleKeys()}));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), expected, 10000);

    if (pressed.shift) {
        QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
        QVERIFY(xdotool({"key", QString::fromLatin1(pressed.keys)}));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), expected, 10000);
    }

    OtherXClient windowManager;
    QVERIFY(windowManager.requestClose(shown.toUInt()));
    QCOMPARE(program.finish(), 0);
}

// Not checked here: that presses which come while a sample waits for the
// pointer's position run after it, in order (Ctrl+1 then Ctrl+Shift+2 at
// once leave row 2's text on the clipboard). Counting the clipboard's new
// owners through XFixes showed it alone, but after another case in the same
// Wine prefix the count no longer marked the end of both presses.

void TestE2eWine::windowAtScale_data()
{
    QTest::addColumn<int>("logPixels");
    QTest::addColumn<qreal>("scale");

    QTest::newRow("125 %, LogPixels 120") << 120 << 1.25;
    QTest::newRow("150 %, LogPixels 144") << 144 << 1.5;
}

// Windows' scale as Wine takes it from the user's LogPixels: the window grows
// with it, every label stays whole (the program's own report, as only it can
// tell what it drew), and a sample is the physical pixel under the pointer.
void TestE2eWine::windowAtScale()
{
    QFETCH(int, logPixels);
    QFETCH(qreal, scale);

    // Wine reads the resolution when a process starts.
    wine::stopPrefix(prefix);
    QCOMPARE(wine::run(prefix, QStringLiteral("reg"),
                       {QStringLiteral("add"), QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("/v"),
                        QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                        QStringLiteral("/d"), QString::number(logPixels), QStringLiteral("/f")},
                       work + QStringLiteral("/reg.log")),
             0);
    QProcessEnvironment reporting;
    reporting.insert(QLatin1String(kFormReportVariable), QStringLiteral("1"));
    wine::Program program(prefix, portableProgram(), QStringList(), work + QStringLiteral("/scaled.log"), reporting);
    QString shown;
    QVERIFY2(comesUp(program, &shown), qPrintable(program.output()));

    // In the screen's pixels, within the rounding of the frame and the form.
    const QRect place = windowGeometry(shown);
    QVERIFY2(std::abs(place.width() - kWidth * scale) <= 2 && std::abs(place.height() - kTallHeight * scale) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(place.width()).arg(place.height())));
    QVERIFY(waitFor([&] { return parseFormReport(program.output()).valid; }));
    const FormReport report = parseFormReport(program.output());
    QCOMPARE(report.scale, scale);
    QCOMPARE(report.size, QSize(kWidth, kTallHeight));
    QVERIFY2(report.clipped.isEmpty(), qPrintable(QStringLiteral("clipped: ") + report.clipped.join(QStringLiteral(", "))));

    // The format the program starts with: RGB, hex. Every point has a colour
    // of its own, so that the clipboard shows each sample's text afresh; no
    // other client's text is put between them, as Wine copies what an X
    // client puts on the clipboard into Windows' a moment later, at times
    // over the sample's text.
    const CoordinatePatch patch(QRect(rootProbe - QPoint(160, 160), QSize(120, 120)));
    QVERIFY(!patch.geometry().intersects(place));
    const QPoint inside = patch.geometry().center();
    QTRY_COMPARE_WITH_TIMEOUT(screenColourAt(inside), std::optional<QColor>(CoordinatePatch::colourAt(inside)), 10000);
    const QPoint swatch = place.topLeft() + form.centreOf("widget") * scale;
    for (const QPoint &at : {inside, inside + QPoint(1, 0), inside + QPoint(1, 1), inside + QPoint(3, 2)}) {
        const QColor expected = CoordinatePatch::colourAt(at);
        QVERIFY(pointAt(at));
        QVERIFY2(waitFor([&] { return screenColourAt(swatch) == expected; }),
                 qPrintable(QStringLiteral("the swatch shows %1, not %2")
                                .arg(screenColourAt(swatch).value_or(QColor()).name(), expected.name())));
        QString output;
        const int status = command({QStringLiteral("--sample"), QStringLiteral("1")}, &output);
        QVERIFY2(status == 0, qPrintable(QStringLiteral("status %1: %2\nthe running program's output:\n%3")
                                             .arg(status)
                                             .arg(output, program.output())));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), expected.name().mid(1), 10000);
    }

    OtherXClient windowManager;
    QVERIFY(windowManager.requestClose(shown.toUInt()));
    QCOMPARE(program.finish(), 0);
}

QTEST_MAIN(TestE2eWine)
#include "tst_e2e_wine.moc"
