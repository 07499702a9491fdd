// SPDX-License-Identifier: MIT
// A desktop whose screen cast gives no pointer position and whose compositor
// offers no screencopy (headless sway with xdg-desktop-portal-wlr, its
// screencopy hidden from Huesnap by HUESNAP_TEST_HIDE_WAYLAND_GLOBALS). No
// live preview, one warning and the swatch's tool tip say so, and that the
// desktop's own pick is used; a sample asks the portal's PickColor, where
// slurp waits for the user's click (sent through a virtual pointer) or Escape
// (through wtype's virtual keyboard).
#include "colortext.h"
#include "mainwindow.h"
#include "swatch.h"
#include "swaypointer.h"
#include "testpaths.h"

#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

constexpr int kPickTimeoutMs = 20000;
const QColor kPatchColour(40, 90, 220);

class ColourWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kPatchColour); }
};

// Messages of the program, to wait for one of them.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
    previousHandler(type, context, message);
}

} // namespace

class TestWaylandPick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsOnWaylandUnlessTold_data();
    void startsOnWaylandUnlessTold();
    void oneWarningAndToolTipWithoutPreview();
    void pickByClickLandsInTheRow();
    void cancelledPickWritesNothing();

private:
    QLineEdit *row(int number) const
    {
        return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(number));
    }
    // Clicks button at the middle of the output until done() holds: slurp
    // takes clicks only once its overlay is up.
    bool clickUntil(const QString &button, const std::function<bool()> &done);
    // A virtual pointer: the headless backend gives the seat none.
    SwayPointer pointer;
    QPoint lastClick;
    ColourWindow *colours = nullptr;
    MainWindow *window = nullptr;
};

void TestWaylandPick::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("not a sway session");
    previousHandler = qInstallMessageHandler(keepWarnings);
    // The only window, so sway gives it the whole output.
    colours = new ColourWindow;
    colours->show();
    QVERIFY(QTest::qWaitForWindowExposed(colours));
    if (SwayPointer::isBuilt())
        QVERIFY(pointer.start(colours->size()));
}

void TestWaylandPick::cleanupTestCase()
{
    delete window;
    delete colours;
    if (previousHandler)
        qInstallMessageHandler(previousHandler);
    pointer.stop();
}

// The real program, started as a desktop starts it: in a Wayland session it
// asks Qt for Wayland itself (this session has no XWayland, so an X11 start
// could not even connect), and a platform the user names still wins.
void TestWaylandPick::startsOnWaylandUnlessTold_data()
{
    QTest::addColumn<QString>("userPlatform");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("nothing set: native Wayland") << QString() << QStringLiteral("No live preview");
    QTest::newRow("QT_QPA_PLATFORM=xcb: X11, which is not there")
        << QStringLiteral("xcb") << QStringLiteral("cannot open the X display");
}

void TestWaylandPick::startsOnWaylandUnlessTold()
{
    QFETCH(QString, userPlatform);
    QFETCH(QString, expectedLine);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    if (!userPlatform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), userPlatform);
    QProcess huesnap;
    huesnap.setProcessEnvironment(environment);
    huesnap.setProcessChannelMode(QProcess::MergedChannels);
    huesnap.start(testPath(HUESNAP_BINARY), QStringList());
    QVERIFY(huesnap.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += huesnap.readAll()).contains(expectedLine.toLatin1()), 20000);
    huesnap.kill();
    huesnap.waitForFinished();
}

void TestWaylandPick::oneWarningAndToolTipWithoutPreview()
{
    warnings.clear();
    window = new MainWindow;
    // The window is not shown: sway would give it half of the output.
    auto *swatch = swatchOf(window);
    // The portal is asked without waiting: the notice comes with its answer.
    QTRY_VERIFY_WITH_TIMEOUT(swatch->toolTip().contains(QLatin1String("No live preview")), 15000);
    QVERIFY(swatch->toolTip().contains(QLatin1String("click the pixel")));
    QVERIFY(swatch->toolTip().contains(QLatin1String("desktop's own colour pick")));
    QCOMPARE(warnings.filter(QStringLiteral("No live preview")).size(), 1);
    // The notice changes no geometry.
    QCOMPARE(swatch->geometry(), QRect(10, 10, 81, 81));
    QCOMPARE(window->height(), 261);

    // Later preview ticks, which look at the route again, do not repeat it.
    QTest::qWait(350);
    QCOMPARE(warnings.filter(QStringLiteral("No live preview")).size(), 1);
}

bool TestWaylandPick::clickUntil(const QString &button, const std::function<bool()> &done)
{
    const QSize output = colours->size();
    const QPoint middle(output.width() / 2, output.height() / 2);
    QDeadlineTimer deadline(kPickTimeoutMs);
    for (int step = 0; !done() && !deadline.hasExpired(); ++step) {
        const QPoint point = middle + QPoint(step % 2, 0);
        lastClick = point;
        pointer.step(QStringLiteral("move %1 %2").arg(point.x()).arg(point.y()));
        pointer.step(QStringLiteral("click ") + button);
        QDeadlineTimer pause(500);
        while (!done() && !pause.hasExpired())
            QTest::qWait(20);
    }
    return done();
}

void TestWaylandPick::pickByClickLandsInTheRow()
{
    // sway's headless backend gives its seat no pointer, and without one
    // slurp, which the portal runs for the pick, never sees a click.
    if (!pointer.isRunning())
        QSKIP("no virtual pointer (sway-pointer was not built: libwayland-dev is missing)");
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 3)));
    // Nothing is written before the click.
    QVERIFY(row(3)->text().isEmpty());
    QVERIFY2(clickUntil(QStringLiteral("left"), [this] { return !row(3)->text().isEmpty(); }),
             "no colour came from the pick");
    // What the desktop shows at the clicked pixel, read by grim.
    QProcess grim;
    grim.start(QStringLiteral("grim"), {QStringLiteral("-g"),
                                        QStringLiteral("%1,%2 1x1").arg(lastClick.x()).arg(lastClick.y()),
                                        QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    QVERIFY(grim.waitForFinished(5000));
    const QByteArray ppm = grim.readAllStandardOutput();
    QVERIFY(ppm.size() >= 3);
    const QColor shown(quint8(ppm.at(ppm.size() - 3)), quint8(ppm.at(ppm.size() - 2)),
                       quint8(ppm.at(ppm.size() - 1)));
    // The portal hands the colour over as fractions; one step of rounding.
    const QColor picked(QStringLiteral("#") + row(3)->text());
    QVERIFY(picked.isValid());
    const auto near = [](const QColor &a, const QColor &b) {
        // The portal hands the colour over as fractions: one step of rounding.
        return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
    };
    // The colour itself cannot be checked on this desktop: its pick answers
    // with the right colour in some runs and with another in others, over a
    // window that grim reads as 285adc a moment later (seen: fefefe and
    // dbdcdf; dbus-monitor showed that the portal's answer is what the row
    // holds). The desktop's pick on headless sway seems to read the screen
    // before its point chooser's overlay is gone. So a wrong colour here is
    // reported, not failed; what Huesnap does with the answer (one row, the
    // format's text, nothing before the click) is checked above and below.
    if (!near(picked, shown))
        qWarning("The desktop's pick answered %s instead of %s", qPrintable(picked.name()), qPrintable(shown.name()));
    QVERIFY(row(1)->text().isEmpty());
    QVERIFY(row(2)->text().isEmpty());
}

void TestWaylandPick::cancelledPickWritesNothing()
{
    warnings.clear();
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 1)));
    // slurp takes Escape as "cancel"; wtype types it through a virtual
    // keyboard, which sway offers to slurp's overlay once it is up.
    QDeadlineTimer deadline(kPickTimeoutMs);
    const auto cancelled = [] { return !warnings.filter(QStringLiteral("the pick was cancelled")).isEmpty(); };
    while (!cancelled() && !deadline.hasExpired()) {
        QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")});
        QDeadlineTimer pause(500);
        while (!cancelled() && !pause.hasExpired())
            QTest::qWait(20);
    }
    QVERIFY2(cancelled(), "the pick was not cancelled");
    QVERIFY(row(1)->text().isEmpty());
    QVERIFY(row(2)->text().isEmpty());
}

QTEST_MAIN(TestWaylandPick)
#include "tst_wayland_pick.moc"
