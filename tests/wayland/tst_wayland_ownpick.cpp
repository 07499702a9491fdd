// SPDX-License-Identifier: MIT
// Huesnap's own pick on headless sway: a sample freezes every output under a
// layer-shell overlay, the swatch follows the pointer over it, and a click
// writes the captured pixel, exactly, into the row and onto the clipboard
// (read by wl-paste), with the outputs scaled by 1, 2 or 1.5 and side by
// side. Escape and a right click cancel. Where the compositor's screencopy or
// layer-shell is hidden, the desktop's own pick is used, and Huesnap says so.
// The pointer is sway-pointer's virtual pointer (the headless backend has
// none), the keys are wtype's, and grim reads what the outputs show.
#include "desktopdriver.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "swatch.h"
#include "swaypointer.h"
#include "testpaths.h"
#include "twocolourwindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using desktopdriver::runServingEvents;
using desktopdriver::wlPaste;

constexpr int kStepTimeoutMs = 20000;
// A blue and an amber whose channels all differ.
const QColor kBlue(0x3a, 0x7b, 0xd5);
const QColor kAmber(0xe0, 0xa5, 0x26);
const QString kFirstOutput = QStringLiteral("HEADLESS-1");
const QString kSecondOutput = QStringLiteral("HEADLESS-2");
const QString kOverlayShown = QStringLiteral("^Pick overlay shown");
const QString kPickEnded = QStringLiteral("^Pick ended");

struct OutputPlace {
    QString name;
    // In sway's layout, in logical pixels.
    QRect rect;
    double scale = 1;
};

QString sway(const QStringList &arguments)
{
    return runServingEvents(QStringLiteral("swaymsg"), arguments).out;
}

QList<OutputPlace> activeOutputs()
{
    QList<OutputPlace> places;
    const QJsonArray outputs =
        QJsonDocument::fromJson(sway({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")})
                                    .toUtf8())
            .array();
    for (const QJsonValue &value : outputs) {
        const QJsonObject output = value.toObject();
        if (!output.value(QStringLiteral("active")).toBool())
            continue;
        const QJsonObject rect = output.value(QStringLiteral("rect")).toObject();
        places.append({output.value(QStringLiteral("name")).toString(),
                       QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                             rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt()),
                       output.value(QStringLiteral("scale")).toDouble()});
    }
    return places;
}

} // namespace

class TestWaylandOwnPick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void routeFollowsTheCompositor_data();
    void routeFollowsTheCompositor();
    void clickedPixelIsExact_data();
    void clickedPixelIsExact();
    void cancelWritesNothing_data();
    void cancelWritesNothing();

private:
    QLineEdit *row(int number) const
    {
        return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(number));
    }
    QString swatchColour() const { return swatchDescription(window); }
    // Asks for a sample into row, and waits for the overlay on every output.
    bool startPick(int rowNumber);

    // Made once QtTest's own handler is in place, which it passes lines on to.
    std::unique_ptr<LogCapture> log;
    SwayPointer pointer;
    TwoColourWindow *first = nullptr;
    TwoColourWindow *second = nullptr;
    MainWindow *window = nullptr;
};

void TestWaylandOwnPick::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("not a sway session");
    if (!SwayPointer::isBuilt())
        QSKIP("no virtual pointer (sway-pointer was not built: libwayland-dev is missing)");
    log = std::make_unique<LogCapture>();
    // The only window, so sway gives it the whole output.
    first = new TwoColourWindow(kBlue, kAmber);
    first->setWindowTitle(QStringLiteral("first patch"));
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
}

void TestWaylandOwnPick::init()
{
    if (!window)
        window = new MainWindow;
}

void TestWaylandOwnPick::cleanupTestCase()
{
    delete window;
    delete first;
    delete second;
    pointer.stop();
}

bool TestWaylandOwnPick::startPick(int rowNumber)
{
    const int shownBefore = log->count(QtInfoMsg, kOverlayShown);
    if (!QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, uint(rowNumber))))
        return false;
    QDeadlineTimer deadline(kStepTimeoutMs);
    while (log->count(QtInfoMsg, kOverlayShown) == shownBefore && !deadline.hasExpired())
        QTest::qWait(20);
    return log->count(QtInfoMsg, kOverlayShown) > shownBefore;
}

// The route is chosen by what the compositor offers, and the swatch's tool
// tip and one warning line say which pick a sample takes. The real program,
// with screencopy or layer-shell hidden from it.
void TestWaylandOwnPick::routeFollowsTheCompositor_data()
{
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<bool>("desktopsPick");
    QTest::newRow("screencopy and layer-shell: its own pick") << QString() << false;
    QTest::newRow("no screencopy: the desktop's pick") << QStringLiteral("zwlr_screencopy_manager_v1") << true;
    QTest::newRow("no layer-shell: the desktop's pick") << QStringLiteral("zwlr_layer_shell_v1") << true;
}

void TestWaylandOwnPick::routeFollowsTheCompositor()
{
    QFETCH(QString, hidden);
    QFETCH(bool, desktopsPick);
    // The session's Huesnap would take the place of the program started
    // here, which would hand over to it and end.
    delete window;
    window = nullptr;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HUESNAP_TEST_HIDE_WAYLAND_GLOBALS"), hidden);
    QProcess huesnap;
    huesnap.setProcessEnvironment(environment);
    huesnap.setProcessChannelMode(QProcess::MergedChannels);
    huesnap.start(testPath(HUESNAP_BINARY), QStringList());
    QVERIFY(huesnap.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += huesnap.readAll()).contains("No live preview"), kStepTimeoutMs);
    huesnap.kill();
    huesnap.waitForFinished();
    QCOMPARE(output.contains("the desktop's own colour pick"), desktopsPick);
}

// Each row: the first output's scale, and whether a second output (640x480,
// scale 1) stands to its right. Rows build on each other's layout.
void TestWaylandOwnPick::clickedPixelIsExact_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("twoOutputs");
    QTest::newRow("one output, scale 1") << 1.0 << false;
    QTest::newRow("one output, scale 2") << 2.0 << false;
    QTest::newRow("one output, scale 1.5") << 1.5 << false;
    QTest::newRow("two outputs side by side, scale 1") << 1.0 << true;
    QTest::newRow("two outputs side by side, the first at scale 1.5") << 1.5 << true;
}

void TestWaylandOwnPick::clickedPixelIsExact()
{
    QFETCH(double, scale);
    QFETCH(bool, twoOutputs);

    sway({QStringLiteral("output"), kFirstOutput, QStringLiteral("scale"), QString::number(scale)});
    if (twoOutputs) {
        const auto hasSecond = [] {
            for (const OutputPlace &place : activeOutputs()) {
                if (place.name == kSecondOutput)
                    return true;
            }
            return false;
        };
        if (!hasSecond())
            sway({QStringLiteral("create_output")});
        QTRY_VERIFY_WITH_TIMEOUT(hasSecond(), kStepTimeoutMs);
        const int firstWidth = activeOutputs().value(0).rect.width();
        sway({QStringLiteral("output"), kSecondOutput, QStringLiteral("resolution"), QStringLiteral("640x480"),
              QStringLiteral("position"), QString::number(firstWidth), QStringLiteral("0")});
        if (!second) {
            second = new TwoColourWindow(kAmber, kBlue);
            second->setWindowTitle(QStringLiteral("second patch"));
            second->show();
            QVERIFY(QTest::qWaitForWindowExposed(second));
        }
        sway({QStringLiteral("[title=\"second patch\"]"), QStringLiteral("move"), QStringLiteral("container"),
              QStringLiteral("to"), QStringLiteral("output"), kSecondOutput});
        sway({QStringLiteral("[title=\"first patch\"]"), QStringLiteral("move"), QStringLiteral("container"),
              QStringLiteral("to"), QStringLiteral("output"), kFirstOutput});
    }

    // Where to click: the middle of each colour on each output, each with the
    // colour it must give and the physical pixel grim reads it at.
    struct Target {
        OutputPlace output;
        QPoint layoutPoint;
        QPoint physical;
        QColor colour;
    };
    QList<Target> targets;
    QSize layout;
    const QList<OutputPlace> outputs = activeOutputs();
    QCOMPARE(outputs.size(), twoOutputs ? 2 : 1);
    for (const OutputPlace &place : outputs) {
        QCOMPARE(place.scale, place.name == kFirstOutput ? scale : 1.0);
        layout = layout.expandedTo(QSize(place.rect.right() + 1, place.rect.bottom() + 1));
        const bool swapped = place.name == kSecondOutput;
        for (const int quarter : {1, 3}) {
            // An odd logical coordinate: at scale 1.5 it falls inside a physical pixel.
            const QPoint local(place.rect.width() * quarter / 4 | 1, place.rect.height() / 2 | 1);
            const QPoint physical(int(std::floor(local.x() * place.scale)), int(std::floor(local.y() * place.scale)));
            const bool left = quarter == 1;
            targets.append({place, place.rect.topLeft() + local, physical,
                            left != swapped ? kBlue : kAmber});
        }
    }
    // The outputs show the windows at their new scale and place. grim's
    // pictures hold the pointer, drawn by the compositor: it waits in a corner.
    QVERIFY(pointer.start(layout));
    const QPoint corner(2, 2);
    QVERIFY(pointer.step(QStringLiteral("move %1 %2").arg(corner.x()).arg(corner.y())));
    for (const Target &target : targets) {
        QColor shown;
        desktopdriver::waitFor(
            [&] { return (shown = desktopdriver::shownByGrim(target.physical, target.output.name)) == target.colour; },
            kStepTimeoutMs);
        QCOMPARE(shown, target.colour);
    }

    int rowNumber = 0;
    for (int i = 0; i < targets.size(); ++i) {
        const Target &target = targets.at(i);
        // The other colour on the same output.
        const Target &other = targets.at(i ^ 1);
        const auto moveTo = [this](const QPoint &point) {
            return pointer.step(QStringLiteral("move %1 %2").arg(point.x()).arg(point.y()));
        };
        rowNumber = rowNumber % 3 + 1;
        row(rowNumber)->clear();
        // As a user does: point, sample, click without moving. A pointer
        // drawn into the capture would be picked instead of the window.
        QVERIFY(moveTo(target.layoutPoint));
        QVERIFY2(startPick(rowNumber), "the overlay was not shown");
        // The swatch shows the colour under the pointer before the click,
        // and follows it.
        QTRY_COMPARE_WITH_TIMEOUT(swatchColour(), target.colour.name(), kStepTimeoutMs);
        QVERIFY(moveTo(other.layoutPoint));
        QTRY_COMPARE_WITH_TIMEOUT(swatchColour(), other.colour.name(), kStepTimeoutMs);
        QVERIFY(moveTo(target.layoutPoint));
        QTRY_COMPARE_WITH_TIMEOUT(swatchColour(), target.colour.name(), kStepTimeoutMs);
        QVERIFY(row(rowNumber)->text().isEmpty());
        QVERIFY(pointer.step(QStringLiteral("click left")));
        QTRY_VERIFY_WITH_TIMEOUT(!row(rowNumber)->text().isEmpty(), kStepTimeoutMs);
        QCOMPARE(QColor(QStringLiteral("#") + row(rowNumber)->text()), target.colour);
        // The frozen picture is gone: grim reads the window again.
        QVERIFY(moveTo(corner));
        QColor after;
        desktopdriver::waitFor(
            [&] { return (after = desktopdriver::shownByGrim(target.physical, target.output.name)) == target.colour; },
            kStepTimeoutMs);
        QCOMPARE(after, target.colour);
        QString pasted;
        desktopdriver::waitFor([&] { return (pasted = wlPaste()) == row(rowNumber)->text(); }, kStepTimeoutMs);
        QCOMPARE(pasted, row(rowNumber)->text());
    }
}

void TestWaylandOwnPick::cancelWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("right click") << QStringLiteral("right");
}

void TestWaylandOwnPick::cancelWritesNothing()
{
    QFETCH(QString, how);
    const QList<OutputPlace> outputs = activeOutputs();
    QVERIFY(!outputs.isEmpty());
    QSize layout;
    for (const OutputPlace &place : outputs)
        layout = layout.expandedTo(QSize(place.rect.right() + 1, place.rect.bottom() + 1));
    if (!pointer.isRunning())
        QVERIFY(pointer.start(layout));
    const QPoint middle = outputs.first().rect.center();
    QVERIFY(pointer.step(QStringLiteral("move %1 %2").arg(middle.x()).arg(middle.y())));

    row(2)->setText(QStringLiteral("kept"));
    const QString clipboardBefore =
        wlPaste();
    const int endedBefore = log->count(QtInfoMsg, kPickEnded);
    QVERIFY2(startPick(2), "the overlay was not shown");
    const auto ended = [&] { return log->count(QtInfoMsg, kPickEnded) > endedBefore; };
    QDeadlineTimer deadline(kStepTimeoutMs);
    // wtype's keyboard is new to the seat each time: it waits a moment
    // before the key, for Huesnap (served meanwhile) to take it on.
    while (!ended() && !deadline.hasExpired()) {
        if (how == QLatin1String("escape"))
            runServingEvents(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("200"),
                                                       QStringLiteral("-k"), QStringLiteral("Escape")});
        else
            QVERIFY(pointer.step(QStringLiteral("click right")));
        QDeadlineTimer pause(500);
        while (!ended() && !pause.hasExpired())
            QTest::qWait(20);
    }
    QVERIFY2(ended(), "the pick did not end");
    QCOMPARE(log->lines(QtInfoMsg).filter(QRegularExpression(kPickEnded)).last(),
             QStringLiteral("Pick ended with no colour"));
    QCOMPARE(row(2)->text(), QStringLiteral("kept"));
    QCOMPARE(wlPaste(), clipboardBefore);
}

QTEST_MAIN(TestWaylandOwnPick)
#include "tst_wayland_ownpick.moc"
