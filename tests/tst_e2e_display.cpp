// SPDX-License-Identifier: MIT
// The program on displays the shared one cannot be: an X server that is not
// there, screens that report no size or an absurd resolution, desktops
// scaled to 125, 150 and 200 % through Xft.dpi. Each case runs on an X
// server of its own, the real binary driven from outside; the form's labels
// are judged by this test binary run again as the program (the same
// preparation before Qt starts, the same window), which reports what it drew.

#include "desktopdriver.h"
#include "desktopservices.h"
#include "displaysetup.h"
#include "formfont.h"
#include "formreport.h"
#include "gonexdisplay.h"
#include "hotkeycombinations.h"
#include "mainwindow.h"
#include "parsedformreport.h"
#include "privatexserver.h"
#include "screendpi.h"
#include "testpaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QtMath>

#include <cstdio>

using namespace desktopdriver;

namespace {

constexpr int kLogicalWidth = 231;
constexpr int kLogicalHeight = 261;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// Generous for a loaded machine: a window that maps at all maps in about a
// second here (the figure is printed); the fault was a minute and more.
constexpr int kWindowTimeoutMs = 30000;

// This binary as the program: the preparation, the window, and one line on
// what the window came out as. kFormReportVariable says how: "prepared" runs
// the program's own preparation first, "bare" leaves Qt as it comes.
int reportForm(int argc, char *argv[])
{
    if (qEnvironmentVariable(kFormReportVariable) == QLatin1String("prepared") && !prepareDisplay(desktop::readSession(), argv[0]))
        return kExitNoDisplay;
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return EXIT_FAILURE;
    std::printf("%s\n", qPrintable(formReport(&window)));
    return EXIT_SUCCESS;
}

// A display of the test's own, set up as a desktop would leave it.
struct Desktop {
    Desktop(const QStringList &serverArguments, const QByteArray &resources)
        : server(24, kScreenWidth, kScreenHeight, serverArguments)
    {
        ready = server.isRunning() && (resources.isEmpty() || server.mergeResources(resources));
    }

    PrivateXServer server;
    bool ready = false;
};

} // namespace

class TestE2eDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deadDisplay_data();
    void deadDisplay();
    void oddResolution_data();
    void oddResolution();
    void formAtAbsurdResolution();
    void everyScale_data();
    void everyScale();
    void sampleAtScale();

private:
    // The program's environment on the display: X11 even in a Wayland
    // session, a private runtime folder, and none of the user's own scale
    // settings, which a full desktop may set.
    QProcessEnvironment programEnvironment(const QString &display) const;
    FormReport formReport(const QProcessEnvironment &environment, const QByteArray &mode) const;
    // Starts the real program, returns how long its window took to map
    // (-1: it did not) and the window's size on the screen; what the program
    // wrote to its error output until then into *errors when given.
    qint64 windowOnScreen(const QProcessEnvironment &environment, QSize *size, QString *errors = nullptr) const;

    QTemporaryDir runtimeDirectory;
    // Kept for the whole run: deadDisplay's rows use it after its data
    // function has returned.
    GoneXDisplay gone;
};

QProcessEnvironment TestE2eDisplay::programEnvironment(const QString &display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory.path());
    for (const char *scaleSetting : {"QT_FONT_DPI", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                     "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                                     "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        environment.remove(QLatin1String(scaleSetting));
    return environment;
}

FormReport TestE2eDisplay::formReport(const QProcessEnvironment &environment, const QByteArray &mode) const
{
    QProcessEnvironment reporting = environment;
    reporting.insert(QLatin1String(kFormReportVariable), QString::fromLatin1(mode));
    const ServedRun run =
        runServingEvents(QCoreApplication::applicationFilePath(), {}, reporting, kWindowTimeoutMs);
    if (run.exitCode != 0)
        qWarning("the form report ended with %d: %s", run.exitCode, qPrintable(run.err));
    return parseFormReport(run.out);
}

qint64 TestE2eDisplay::windowOnScreen(const QProcessEnvironment &environment, QSize *size, QString *errors) const
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    Huesnap huesnap(environment, errors ? Huesnap::ErrorOutput::Captured : Huesnap::ErrorOutput::Forwarded);
    const QString window = findWindow(exactTitlePattern(mainWindowTitle()), kWindowTimeoutMs);
    if (window.isEmpty())
        return -1;
    const qint64 elapsed = sinceStart.elapsed();
    *size = windowGeometry(window).size();
    if (errors)
        *errors = huesnap.errorOutput();
    return elapsed;
}

void TestE2eDisplay::initTestCase()
{
    QVERIFY(runtimeDirectory.isValid());
    QVERIFY(QFile::setPermissions(runtimeDirectory.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestE2eDisplay::deadDisplay_data()
{
    QTest::addColumn<bool>("displaySet");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("qtDefaultPlatform");

    // A display that was there a moment ago: its server has ended.
    QVERIFY(gone.isValid());
    QTest::newRow("server gone, xcb chosen") << true << gone.display() << false;
    QTest::newRow("server gone, Qt's default platform") << true << gone.display() << true;
    QTest::newRow("DISPLAY unset") << false << QString() << false;
    QTest::newRow("DISPLAY not a display name") << true << QStringLiteral("no-such-display") << false;
}

// One line, status 1, and no abort (a signal would leave a core file).
void TestE2eDisplay::deadDisplay()
{
    QFETCH(bool, displaySet);
    QFETCH(QString, display);
    QFETCH(bool, qtDefaultPlatform);

    QProcessEnvironment environment = programEnvironment(display);
    if (!displaySet)
        environment.remove(QStringLiteral("DISPLAY"));
    if (qtDefaultPlatform) {
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(QLatin1String(name));
    }
    const ServedRun run = runServingEvents(testPath(HUESNAP_BINARY), {}, environment, kWindowTimeoutMs);

    QCOMPARE(run.exitCode, kExitNoDisplay);
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("huesnap: cannot open the X display")), qPrintable(lines[0]));
    if (displaySet)
        QVERIFY2(lines[0].contains(QLatin1Char('"') + display + QLatin1Char('"')), qPrintable(lines[0]));
    QCOMPARE(run.out, QString());
}

void TestE2eDisplay::oddResolution_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<QByteArray>("fontDpi");
    // What the one warning line names; empty: no warning, since the screen's
    // size is no setting of the user's.
    QTest::addColumn<QString>("warningNames");

    // Xvfb works out the size in millimetres from -dpi: 1280 pixels at
    // 100000 dpi are 0 mm.
    QTest::newRow("0 x 0 mm screen") << QStringList{"-dpi", "100000"} << QByteArray() << QByteArray() << QString();
    QTest::newRow("11 x 9 mm screen (3000 dpi)")
        << QStringList{"-dpi", "3000"} << QByteArray() << QByteArray() << QString();
    QTest::newRow("Xft.dpi 100000") << QStringList() << QByteArrayLiteral("Xft.dpi: 100000\n") << QByteArray()
                                    << QStringLiteral("Xft.dpi 100000");
    QTest::newRow("Xft.dpi 4") << QStringList() << QByteArrayLiteral("Xft.dpi: 4\n") << QByteArray()
                               << QStringLiteral("Xft.dpi 4");
    QTest::newRow("0 x 0 mm screen, QT_FONT_DPI 5000")
        << QStringList{"-dpi", "100000"} << QByteArray() << QByteArrayLiteral("5000")
        << QStringLiteral("QT_FONT_DPI=5000");
}

// The window maps at once at its unscaled size, every label whole.
void TestE2eDisplay::oddResolution()
{
    QFETCH(QStringList, serverArguments);
    QFETCH(QByteArray, resources);
    QFETCH(QByteArray, fontDpi);
    QFETCH(QString, warningNames);

    Desktop desktop(serverArguments, resources);
    QVERIFY(desktop.ready);
    desktop.server.makeCurrent();
    QProcessEnvironment environment = programEnvironment(desktop.server.display());
    if (!fontDpi.isEmpty())
        environment.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(fontDpi));

    QSize onScreen;
    QString errors;
    const qint64 mappedAfter = windowOnScreen(environment, &onScreen, &errors);
    QVERIFY2(mappedAfter >= 0, "the window did not map");
    qInfo("window mapped %lld ms after the start", mappedAfter);
    QCOMPARE(onScreen, QSize(kLogicalWidth, kLogicalHeight));
    const QString warning = QStringLiteral("drawing at %1 dpi").arg(kStandardDpi);
    QCOMPARE(errors.count(warning), warningNames.isEmpty() ? 0 : 1);
    if (!warningNames.isEmpty())
        QVERIFY2(errors.contains(warningNames + QLatin1Char(' ')), qPrintable(errors));

    const FormReport report = formReport(environment, "prepared");
    QVERIFY(report.valid);
    QCOMPARE(report.scale, 1.0);
    QCOMPARE(report.clipped, QStringList());
}

// The label fitting on its own, at a resolution that nothing corrected
// before Qt started: it takes the sizes the standard resolution gives, in a
// handful of measurements. (The style's own radio indicators outgrow their
// buttons at such a resolution whatever the font, so only the preparation,
// above, gives whole labels there.)
void TestE2eDisplay::formAtAbsurdResolution()
{
    Desktop desktop({}, {});
    QVERIFY(desktop.ready);
    QProcessEnvironment environment = programEnvironment(desktop.server.display());
    environment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    environment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("100000"));

    QElapsedTimer sinceStart;
    sinceStart.start();
    const FormReport report = formReport(environment, "bare");
    qInfo("form shown %lld ms after the start", sinceStart.elapsed());
    QVERIFY(report.valid);
    // Text as tall as on a screen of the standard resolution: not above the
    // radio buttons' height, not below the smallest legible size.
    QVERIFY2(report.fontPixels >= qFloor(kMinimumFormPointSize * kStandardDpi / 72)
                 && report.fontPixels <= report.radioHeight,
             qPrintable(QStringLiteral("%1 pixels").arg(report.fontPixels)));
}

void TestE2eDisplay::everyScale_data()
{
    QTest::addColumn<QByteArray>("xftDpi");
    QTest::addColumn<qreal>("scale");

    QTest::newRow("100 %, Xft.dpi 96") << QByteArrayLiteral("96") << 1.0;
    QTest::newRow("125 %, Xft.dpi 120") << QByteArrayLiteral("120") << 1.25;
    QTest::newRow("150 %, Xft.dpi 144") << QByteArrayLiteral("144") << 1.5;
    QTest::newRow("200 %, Xft.dpi 192") << QByteArrayLiteral("192") << 2.0;
}

// The whole window grows with the desktop's scale, fractions kept, and the
// labels grow with it, whole.
void TestE2eDisplay::everyScale()
{
    QFETCH(QByteArray, xftDpi);
    QFETCH(qreal, scale);

    Desktop desktop({}, "Xft.dpi: " + xftDpi + '\n');
    QVERIFY(desktop.ready);
    desktop.server.makeCurrent();
    const QProcessEnvironment environment = programEnvironment(desktop.server.display());

    QSize onScreen;
    QVERIFY2(windowOnScreen(environment, &onScreen) >= 0, "the window did not map");
    // Qt rounds the scaled size to whole pixels.
    QVERIFY2(qAbs(onScreen.width() - kLogicalWidth * scale) < 1 && qAbs(onScreen.height() - kLogicalHeight * scale) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(onScreen.width()).arg(onScreen.height())));

    const FormReport report = formReport(environment, "prepared");
    QVERIFY(report.valid);
    QCOMPARE(report.scale, scale);
    QCOMPARE(report.size, QSize(kLogicalWidth, kLogicalHeight));
    QCOMPARE(report.clipped, QStringList());
}

// At 150 % a logical position falls between physical pixels; the sample is
// still exactly the pixel under the pointer. The root window is tiled with a
// checkerboard of single pixels, so that a neighbour would give the other colour.
void TestE2eDisplay::sampleAtScale()
{
    Desktop desktop({}, "Xft.dpi: 144\n");
    QVERIFY(desktop.ready);
    desktop.server.makeCurrent();

    QTemporaryFile checker;
    QVERIFY(checker.open());
    checker.write("#define checker_width 2\n#define checker_height 2\n"
                  "static char checker_bits[] = {\n   0x01, 0x02};\n");
    checker.close();
    // Set bits (x + y even) take the foreground.
    QCOMPARE(run(QStringLiteral("xsetroot"), {QStringLiteral("-bitmap"), checker.fileName(), QStringLiteral("-fg"),
                                              QStringLiteral("#112233"), QStringLiteral("-bg"), QStringLiteral("#aabbcc")})
                 .exitCode,
             0);
    const desktop::Screen screen;
    auto redAt = [&](int x, int y) {
        const auto pixel = screen.pixelAt(x, y);
        return pixel ? int(pixel->red) : -1;
    };
    QTRY_VERIFY(redAt(600, 400) == 0x11 && redAt(601, 400) == 0xaa);

    Huesnap huesnap(programEnvironment(desktop.server.display()), Huesnap::ErrorOutput::Captured);
    QVERIFY2(!huesnap.window(kWindowTimeoutMs).isEmpty(), "the window did not map");
    QTRY_COMPARE_WITH_TIMEOUT(huesnap.registeredHotKeys(), kHotKeyCount, kWindowTimeoutMs);

    for (const QPoint at : {QPoint(601, 400), QPoint(602, 400), QPoint(603, 401), QPoint(603, 402)}) {
        const QString expected = (at.x() + at.y()) % 2 ? QStringLiteral("aabbcc") : QStringLiteral("112233");
        QVERIFY(pointAt(at, Motion::Seen));
        QVERIFY(pressKeys(QStringLiteral("ctrl+1")));
        QTRY_COMPARE(clipboardText(), expected);
        QVERIFY(putOnClipboard(QStringLiteral("between samples")));
    }
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kFormReportVariable))
        return reportForm(argc, argv);
    QCoreApplication application(argc, argv);
    TestE2eDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_display.moc"
