// SPDX-License-Identifier: MIT
// Huesnap's own pick on headless sway: a sample freezes every output under a
// layer-shell overlay, the swatch follows the pointer over it, and a click
// writes the captured pixel, exactly, into the row and onto the clipboard
// (read by wl-paste), with the outputs scaled by 1, 2 or 1.5 and side by
// side. Escape and a right click cancel. The loupe beside the pointer shows
// the captured pixel at every scale and on every output, stays whole near an
// output's edges, and writes the colour text as the window would; the arrow
// keys move the pick by exactly one physical pixel (ten with Shift), held
// down they repeat until let go, they go on from where a pointer that went
// away was, and Enter takes it. On an output turned or mirrored, all of it
// is as the user sees it. Where the compositor's screencopy or layer-shell
// is hidden, the desktop's own pick is used, and Huesnap says so.
// The pointer is sway-pointer's virtual pointer (the headless backend has
// none; it moves by absolute motion), the keys are wtype's, each sent once,
// and grim reads what the outputs show.
#include "colortext.h"
#include "desktopdriver.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "swatch.h"
#include "swaypointer.h"
#include "testpaths.h"
#include "twocolourwindow.h"
#include "wayland/pick/pickloupe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
const QRegularExpression kLoupeLine(QStringLiteral(
    R"(^Loupe at (-?\d+),(-?\d+) \((\d+)x(\d+)\) on the output at (-?\d+),(-?\d+) over pixel (\d+),(\d+), )"
    R"(its middle at (-?\d+),(-?\d+): (.*)$)"));

// What the pick said of its loupe: where it stands on its output (logical
// pixels), the output's place, the captured pixel it shows, where that
// pixel's magnified square is on the output (physical pixels), and its text.
struct LoupeLine {
    QRect rect;
    QPoint outputAt;
    QPoint pixel;
    QPoint middle;
    QString text;
};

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

// The output whose workspace holds the window of that title, in that node
// of sway's tree (output: the output above the node); empty where none does.
QString outputShowing(const QJsonObject &node, const QString &title, QString output = QString())
{
    if (node.value(QStringLiteral("type")).toString() == QLatin1String("output"))
        output = node.value(QStringLiteral("name")).toString();
    if (node.value(QStringLiteral("name")).toString() == title)
        return output;
    for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            const QString found = outputShowing(child.toObject(), title, output);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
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
    void loupeStaysWholeNearEdges_data();
    void loupeStaysWholeNearEdges();
    void loupeTextFollowsTheWindow_data();
    void loupeTextFollowsTheWindow();
    void arrowKeysMoveOnePixel_data();
    void arrowKeysMoveOnePixel();
    void heldArrowKeyRepeats_data();
    void heldArrowKeyRepeats();
    void copyDuringAPickCopiesWhatItWrote();
    void newerSampleTakesThePickOver();
    void keysGoOnFromWhereThePointerWas_data();
    void keysGoOnFromWhereThePointerWas();
    void turnedOutputPicksUpright_data();
    void turnedOutputPicksUpright();

private:
    QLineEdit *row(int number) const
    {
        return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(number));
    }
    QString swatchColour() const { return swatchDescription(window); }
    // Asks for a sample into row, and waits for the overlay on every output.
    bool startPick(int rowNumber);
    // The first output at that scale, and the second to its right where asked.
    void arrangeOutputs(double scale, bool twoOutputs);
    // The layout's size, with the pointer on it.
    bool pointerOnLayout();
    // Two outputs at scale 1 side by side, with the pointer on them; first
    // is the first output. False where they could not be arranged.
    bool twoOutputsAtScaleOne(OutputPlace &first);
    bool movePointer(const QPoint &point)
    {
        return pointer.step(QStringLiteral("move %1 %2").arg(point.x()).arg(point.y()));
    }
    // The loupe's lines since the count given.
    QList<LoupeLine> loupeLinesSince(int since) const;
    // The loupe's last line since the count given, once it shows that
    // pixel (any pixel where none is given).
    std::optional<LoupeLine> loupeShown(int since, std::optional<QPoint> pixel = std::nullopt) const;
    int loupeLines() const { return log->count(QtDebugMsg, kLoupeLine.pattern()); }
    // The first column, in that row of the output's picture as grim reads
    // it (picture), whose colour differs from the one left of it; -1 where
    // none does.
    int boundaryAt(const QString &output, int y, QImage &picture);
    // Keys through wtype (its arguments), sent once: a keyboard new to the
    // seat, whose keymap comes just before its keys.
    bool press(const QStringList &keys);
    // The same, and the loupe's last line once it moved.
    std::optional<LoupeLine> pressAndSeeLoupe(const QStringList &keys);
    // Ends the pick under way by press, sent once; true once it ended.
    bool endPickBy(const std::function<bool()> &press);
    // Ends it with Escape, or the keys given (wtype's arguments).
    bool endPickWith(const QStringList &keys = {QStringLiteral("-k"), QStringLiteral("Escape")});

    // Made once QtTest's own handler is in place, which it passes lines on to.
    std::unique_ptr<LogCapture> log;
    SwayPointer pointer;
    // A keyboard that stays on the seat, as a desktop's own does.
    QProcess keyboard;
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
    // The loupe's lines, which say where it is and what it shows.
    QLoggingCategory::setFilterRules(QStringLiteral("huesnap.pick.debug=true"));
    // The only window, so sway gives it the whole output.
    first = new TwoColourWindow(kBlue, kAmber);
    first->setWindowTitle(QStringLiteral("first patch"));
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // The headless seat has no keyboard; the keys of its first one come
    // before any client can have asked for a keyboard (sway drops them), so
    // one stays on it, as a desktop's own does, and each wtype is a second.
    keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("3600000")});
    QVERIFY(keyboard.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sway({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_inputs")})
                                 .contains(QStringLiteral("\"keyboard\"")),
                             kStepTimeoutMs);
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
    keyboard.kill();
    keyboard.waitForFinished();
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

void TestWaylandOwnPick::arrangeOutputs(double scale, bool twoOutputs)
{
    sway({QStringLiteral("output"), kFirstOutput, QStringLiteral("scale"), QString::number(scale)});
    // Whether the second output is there (and active, where asked).
    const auto secondIs = [](bool active) {
        const QJsonArray outputs = QJsonDocument::fromJson(sway({QStringLiteral("-r"), QStringLiteral("-t"),
                                                                 QStringLiteral("get_outputs")})
                                                               .toUtf8())
                                       .array();
        for (const QJsonValue &value : outputs) {
            const QJsonObject output = value.toObject();
            if (output.value(QStringLiteral("name")).toString() == kSecondOutput)
                return !active || output.value(QStringLiteral("active")).toBool();
        }
        return false;
    };
    // Once there, the second output stays for the rows and tests after.
    if (!twoOutputs)
        return;
    if (!secondIs(false))
        sway({QStringLiteral("create_output")});
    else
        sway({QStringLiteral("output"), kSecondOutput, QStringLiteral("enable")});
    QTRY_VERIFY_WITH_TIMEOUT(secondIs(true), kStepTimeoutMs);
    const int firstWidth = activeOutputs().value(0).rect.width();
    sway({QStringLiteral("output"), kSecondOutput, QStringLiteral("resolution"), QStringLiteral("640x480"),
          QStringLiteral("position"), QString::number(firstWidth), QStringLiteral("0")});
    if (!second) {
        second = new TwoColourWindow(kAmber, kBlue);
        second->setWindowTitle(QStringLiteral("second patch"));
    }
    if (!second->isVisible()) {
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
    }
    // A window exposed to Qt may not be in sway's tree yet (its first
    // buffer is still to come), and a move finds no window then: moved
    // again until the tree shows each on its output.
    const auto placed = [] {
        const QJsonObject tree =
            QJsonDocument::fromJson(sway({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")})
                                        .toUtf8())
                .object();
        bool all = true;
        for (const auto &[title, output] : {std::pair(QStringLiteral("second patch"), kSecondOutput),
                                            std::pair(QStringLiteral("first patch"), kFirstOutput)}) {
            if (outputShowing(tree, title) == output)
                continue;
            all = false;
            sway({QStringLiteral("[title=\"%1\"]").arg(title), QStringLiteral("move"), QStringLiteral("container"),
                  QStringLiteral("to"), QStringLiteral("output"), output});
        }
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(placed(), kStepTimeoutMs);
}

bool TestWaylandOwnPick::pointerOnLayout()
{
    QSize layout;
    for (const OutputPlace &place : activeOutputs())
        layout = layout.expandedTo(QSize(place.rect.right() + 1, place.rect.bottom() + 1));
    // Started afresh: the layout may have changed.
    return pointer.start(layout);
}

QList<LoupeLine> TestWaylandOwnPick::loupeLinesSince(int since) const
{
    const QStringList lines = log->lines(QtDebugMsg).filter(kLoupeLine);
    QList<LoupeLine> shown;
    for (int i = std::max(since, 0); i < lines.size(); ++i) {
        const QRegularExpressionMatch match = kLoupeLine.match(lines.at(i));
        const auto number = [&match](int group) { return match.captured(group).toInt(); };
        shown.append({QRect(number(1), number(2), number(3), number(4)), QPoint(number(5), number(6)),
                      QPoint(number(7), number(8)), QPoint(number(9), number(10)), match.captured(11)});
    }
    return shown;
}

bool TestWaylandOwnPick::twoOutputsAtScaleOne(OutputPlace &first)
{
    arrangeOutputs(1.0, true);
    if (QTest::currentTestFailed())
        return false;
    first = activeOutputs().value(0);
    return pointerOnLayout();
}

std::optional<LoupeLine> TestWaylandOwnPick::loupeShown(int since, std::optional<QPoint> pixel) const
{
    const QList<LoupeLine> shown = loupeLinesSince(since);
    // Only the last line counts: where it shows another pixel, not (yet) this one.
    if (shown.isEmpty() || (pixel && shown.last().pixel != *pixel))
        return std::nullopt;
    return shown.last();
}

bool TestWaylandOwnPick::press(const QStringList &keys)
{
    return runServingEvents(QStringLiteral("wtype"), keys).exitCode == 0;
}

std::optional<LoupeLine> TestWaylandOwnPick::pressAndSeeLoupe(const QStringList &keys)
{
    const int before = loupeLines();
    if (!press(keys))
        return std::nullopt;
    QDeadlineTimer deadline(kStepTimeoutMs);
    while (loupeLines() == before && !deadline.hasExpired())
        QTest::qWait(20);
    return loupeShown(before);
}

bool TestWaylandOwnPick::endPickBy(const std::function<bool()> &press)
{
    const int endedBefore = log->count(QtInfoMsg, kPickEnded);
    const auto ended = [&] { return log->count(QtInfoMsg, kPickEnded) > endedBefore; };
    if (!press())
        return false;
    QDeadlineTimer deadline(kStepTimeoutMs);
    while (!ended() && !deadline.hasExpired())
        QTest::qWait(20);
    return ended();
}

bool TestWaylandOwnPick::endPickWith(const QStringList &keys)
{
    return endPickBy([this, &keys] { return press(keys); });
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

    arrangeOutputs(scale, twoOutputs);
    if (QTest::currentTestFailed())
        return;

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
        const int loupeSince = loupeLines();
        QVERIFY2(startPick(rowNumber), "the overlay was not shown");
        // The swatch shows the colour under the pointer before the click,
        // and follows it.
        QTRY_COMPARE_WITH_TIMEOUT(swatchColour(), target.colour.name(), kStepTimeoutMs);
        // The loupe's middle square shows that physical pixel, as grim read it.
        std::optional<LoupeLine> loupe;
        QVERIFY(desktopdriver::waitFor([&] { return bool(loupe = loupeShown(loupeSince, target.physical)); },
                                       kStepTimeoutMs));
        QCOMPARE(loupe->outputAt, target.output.rect.topLeft());
        QColor magnified;
        desktopdriver::waitFor(
            [&] {
                return (magnified = desktopdriver::shownByGrim(loupe->middle, target.output.name)) == target.colour;
            },
            kStepTimeoutMs);
        QCOMPARE(magnified, target.colour);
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
    QVERIFY2(startPick(2), "the overlay was not shown");
    const bool ended = how == QLatin1String("escape")
        ? endPickWith()
        : endPickBy([this] { return pointer.step(QStringLiteral("click right")); });
    QVERIFY2(ended, "the pick did not end");
    QCOMPARE(log->lines(QtInfoMsg).filter(QRegularExpression(kPickEnded)).last(),
             QStringLiteral("Pick ended with no colour"));
    QCOMPARE(row(2)->text(), QStringLiteral("kept"));
    QCOMPARE(wlPaste(), clipboardBefore);
}

// Near each edge and corner of the output, the loupe goes to the side where
// it fits: its place is on the output, and grim reads its frame at all four
// corners and the pixel in its middle square.
void TestWaylandOwnPick::loupeStaysWholeNearEdges_data()
{
    QTest::addColumn<QPointF>("where");
    QTest::newRow("top-left corner") << QPointF(0, 0);
    QTest::newRow("top edge") << QPointF(0.5, 0);
    QTest::newRow("top-right corner") << QPointF(1, 0);
    QTest::newRow("right edge") << QPointF(1, 0.5);
    QTest::newRow("bottom-right corner") << QPointF(1, 1);
    QTest::newRow("bottom edge") << QPointF(0.25, 1);
    QTest::newRow("bottom-left corner") << QPointF(0, 1);
    QTest::newRow("left edge") << QPointF(0, 0.5);
}

void TestWaylandOwnPick::loupeStaysWholeNearEdges()
{
    QFETCH(QPointF, where);
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    // One pixel in from the edge: the pointer stays on the output.
    const QPoint point(std::clamp(int(where.x() * output.rect.width()), 1, output.rect.width() - 2),
                       std::clamp(int(where.y() * output.rect.height()), 1, output.rect.height() - 2));
    QVERIFY(movePointer(QPoint(output.rect.width() / 2, output.rect.height() / 2)));
    const QImage before = desktopdriver::grimPicture(output.name);
    QVERIFY(!before.isNull());

    QVERIFY(movePointer(point));
    const int since = loupeLines();
    QVERIFY2(startPick(1), "the overlay was not shown");
    std::optional<LoupeLine> loupe;
    QVERIFY(desktopdriver::waitFor([&] { return bool(loupe = loupeShown(since, point)); }, kStepTimeoutMs));
    QVERIFY2(QRect(QPoint(0, 0), output.rect.size()).contains(loupe->rect), "the loupe is cut off");
    QVERIFY(!loupe->rect.contains(point));
    const QColor frame = QColor::fromRgb(desktop::PickLoupe::kFrameColour);
    const QRect rect = loupe->rect;
    QImage shown;
    const auto whole = [&] {
        shown = desktopdriver::grimPicture(output.name);
        for (const QPoint &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            if (shown.pixelColor(corner) != frame)
                return false;
        }
        return shown.pixelColor(loupe->middle) == before.pixelColor(point);
    };
    QVERIFY2(desktopdriver::waitFor(whole, kStepTimeoutMs),
             qPrintable(QStringLiteral("corner %1, middle %2, pixel %3")
                            .arg(shown.pixelColor(rect.topLeft()).name(), shown.pixelColor(loupe->middle).name(),
                                 before.pixelColor(point).name())));
    QVERIFY2(endPickWith(), "the pick did not end");
}

// The loupe's text is the row's text to be: the window's format and
// notation, for the pixel under the pointer; Enter takes that pixel.
void TestWaylandOwnPick::loupeTextFollowsTheWindow_data()
{
    QTest::addColumn<QString>("formatButton");
    QTest::addColumn<QString>("notationButton");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("notation");
    QTest::newRow("RGB, AABBCC") << QStringLiteral("radioButtonRGB") << QStringLiteral("radioButtonHex")
                                 << int(ColorFormat::RGB) << int(ColorRepresentation::Hex);
    QTest::newRow("BGRA, 100, 020, 003") << QStringLiteral("radioButtonBGRA") << QStringLiteral("radioButtonCommaDec")
                                         << int(ColorFormat::BGRA) << int(ColorRepresentation::CommaDec);
    QTest::newRow("ARGB, 0.1, 0.02, 0.003") << QStringLiteral("radioButtonARGB")
                                            << QStringLiteral("radioButtonCommaFloat") << int(ColorFormat::ARGB)
                                            << int(ColorRepresentation::CommaFloat);
}

void TestWaylandOwnPick::loupeTextFollowsTheWindow()
{
    QFETCH(QString, formatButton);
    QFETCH(QString, notationButton);
    QFETCH(int, format);
    QFETCH(int, notation);
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    const QPoint point(output.rect.width() * 3 / 4, output.rect.height() / 2);
    const auto check = [this](const QString &name) {
        auto *button = window->findChild<QRadioButton *>(name);
        if (button)
            button->setChecked(true);
        return button;
    };
    QVERIFY(check(formatButton));
    QVERIFY(check(notationButton));
    const QString expected = colorText(kAmber, ColorFormat(format), ColorRepresentation(notation));

    QVERIFY(movePointer(point));
    const int since = loupeLines();
    row(3)->clear();
    QVERIFY2(startPick(3), "the overlay was not shown");
    std::optional<LoupeLine> loupe;
    QVERIFY(desktopdriver::waitFor([&] { return bool(loupe = loupeShown(since, point)); }, kStepTimeoutMs));
    QCOMPARE(loupe->text, expected);
    QVERIFY2(endPickWith({QStringLiteral("-k"), QStringLiteral("Return")}), "Enter did not end the pick");
    QTRY_COMPARE_WITH_TIMEOUT(row(3)->text(), expected, kStepTimeoutMs);
    // The other tests read the rows as plain hexadecimal.
    QVERIFY(check(QStringLiteral("radioButtonRGB")));
    QVERIFY(check(QStringLiteral("radioButtonHex")));
}

// Two neighbouring physical pixels of different colours, where grim finds
// the blue and the amber meet: the arrow keys bring the pick onto each (one
// physical pixel a press, ten with Shift, at every scale) and Enter takes
// exactly that pixel.
void TestWaylandOwnPick::arrowKeysMoveOnePixel_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("shift");
    QTest::newRow("scale 1") << 1.0 << false;
    QTest::newRow("scale 2") << 2.0 << false;
    QTest::newRow("scale 1.5") << 1.5 << false;
    QTest::newRow("scale 1, Shift") << 1.0 << true;
}

void TestWaylandOwnPick::arrowKeysMoveOnePixel()
{
    QFETCH(double, scale);
    QFETCH(bool, shift);
    arrangeOutputs(scale, true);
    if (QTest::currentTestFailed())
        return;
    const OutputPlace output = activeOutputs().value(0);
    QCOMPARE(output.scale, scale);
    QVERIFY(pointerOnLayout());
    QVERIFY(movePointer(QPoint(2, 2)));
    // The first column, in the middle row, whose colour differs from the one left of it.
    QImage before;
    int boundary = -1;
    const auto meet = [&] {
        before = desktopdriver::grimPicture(output.name);
        const int y = before.height() / 2;
        if (before.isNull() || before.pixelColor(before.width() / 4, y) != kBlue)
            return false;
        for (int x = before.width() / 4 + 1; x < before.width() * 3 / 4; ++x) {
            if (before.pixelColor(x, y) != before.pixelColor(x - 1, y)) {
                boundary = x;
                return true;
            }
        }
        return false;
    };
    QVERIFY2(desktopdriver::waitFor(meet, kStepTimeoutMs), "grim finds no two colours side by side");
    const int y = before.height() / 2;
    const int step = shift ? 10 : 1;

    int rowNumber = 0;
    // The press that lands on the last pixel of the left colour, then the one
    // that lands on the first of the right.
    for (const int target : {boundary - 1, boundary}) {
        rowNumber = rowNumber % 3 + 1;
        row(rowNumber)->clear();
        const int start = target - step;
        // The pointer on the logical pixel over the start, or left of it.
        const QPoint logical(int(std::floor(start / scale)), int(std::floor(y / scale)));
        QVERIFY(movePointer(logical));
        const int since = loupeLines();
        QVERIFY2(startPick(rowNumber), "the overlay was not shown");
        std::optional<LoupeLine> loupe;
        QVERIFY(desktopdriver::waitFor([&] { return bool(loupe = loupeShown(since)); }, kStepTimeoutMs));
        QPoint at = loupe->pixel;
        QVERIFY(at.x() <= start);
        // Plain presses to the start, then the one under test.
        while (at.x() < start) {
            at.rx() += 1;
            loupe = pressAndSeeLoupe({QStringLiteral("-k"), QStringLiteral("Right")});
            QVERIFY2(loupe, "Right did not move the pick");
            QCOMPARE(loupe->pixel, at);
        }
        at.rx() += step;
        QStringList keys{QStringLiteral("-k"), QStringLiteral("Right")};
        if (shift)
            keys = QStringList{QStringLiteral("-M"), QStringLiteral("shift")} + keys
                + QStringList{QStringLiteral("-m"), QStringLiteral("shift")};
        loupe = pressAndSeeLoupe(keys);
        QVERIFY2(loupe, "the press did not move the pick");
        QCOMPARE(loupe->pixel, QPoint(target, at.y()));
        // The picture of the pick in docs/wayland.md: the loupe where the colours meet.
        const QString picture = qEnvironmentVariable("HUESNAP_TEST_PICK_PICTURE");
        if (!picture.isEmpty() && scale == 1.0 && !shift && target == boundary) {
            const QRect around = loupe->rect.united(QRect(loupe->pixel, QSize(1, 1))).adjusted(-60, -40, 60, 40);
            QImage shown;
            desktopdriver::waitFor(
                [&] {
                    shown = desktopdriver::grimPicture(output.name);
                    return !shown.isNull() && shown.pixelColor(loupe->middle) == before.pixelColor(target, at.y());
                },
                kStepTimeoutMs);
            QVERIFY(shown.copy(around).save(picture));
        }
        QVERIFY2(endPickWith({QStringLiteral("-k"), QStringLiteral("Return")}), "Enter did not end the pick");
        QTRY_VERIFY_WITH_TIMEOUT(!row(rowNumber)->text().isEmpty(), kStepTimeoutMs);
        QCOMPARE(QColor(QStringLiteral("#") + row(rowNumber)->text()), before.pixelColor(target, at.y()));
    }
}

// An arrow key held down repeats, with Shift by ten each time, at sway's
// delay and rate (600 ms, then 25 a second) while wtype holds it for two
// seconds; a tap moves one step. Once the key is let go the pick stays:
// wtype, its keyboard still there, turns Shift the other way for a second
// and then taps Left, so that a repeat that outlived the release would step
// by the other size meanwhile, and Left steps back from the last step.
void TestWaylandOwnPick::heldArrowKeyRepeats_data()
{
    QTest::addColumn<bool>("shift");
    QTest::newRow("Right") << false;
    QTest::newRow("Shift+Right") << true;
}

void TestWaylandOwnPick::heldArrowKeyRepeats()
{
    QFETCH(bool, shift);
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    const int step = shift ? 10 : 1;
    const QString shiftName = QStringLiteral("shift");
    const QStringList shiftDown = shift ? QStringList{QStringLiteral("-M"), shiftName} : QStringList();
    const QStringList shiftUp = shift ? QStringList{QStringLiteral("-m"), shiftName} : QStringList();
    // At scale 1, far enough from the right edge for the held key's steps.
    const QPoint start(40, output.rect.height() / 2);
    QVERIFY(movePointer(start));
    const int since = loupeLines();
    QVERIFY2(startPick(1), "the overlay was not shown");
    QTRY_VERIFY_WITH_TIMEOUT(loupeShown(since, start), kStepTimeoutMs);

    // A tap: one step.
    const QPoint tapped(start.x() + step, start.y());
    const std::optional<LoupeLine> tap =
        pressAndSeeLoupe(shiftDown + QStringList{QStringLiteral("-k"), QStringLiteral("Right")} + shiftUp);
    QVERIFY2(tap, "a tap of Right did not move the pick");
    QCOMPARE(tap->pixel, tapped);

    // Held down, let go, Shift turned the other way for a second, Left tapped.
    const QStringList held = shiftDown
        + QStringList{QStringLiteral("-P"), QStringLiteral("Right"), QStringLiteral("-s"), QStringLiteral("2000"),
                      QStringLiteral("-p"), QStringLiteral("Right"), shift ? QStringLiteral("-m") : QStringLiteral("-M"),
                      shiftName, QStringLiteral("-s"), QStringLiteral("1000")}
        + (shift ? QStringList() : QStringList{QStringLiteral("-m"), shiftName})
        + QStringList{QStringLiteral("-k"), QStringLiteral("Left")};
    const int heldSince = loupeLines();
    QVERIFY(press(held));
    const auto steppedBack = [&] {
        const QList<LoupeLine> lines = loupeLinesSince(heldSince);
        return lines.size() >= 2 && lines.last().pixel.x() < lines.at(lines.size() - 2).pixel.x();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(steppedBack(), "Left did not step back", kStepTimeoutMs);
    const QList<LoupeLine> lines = loupeLinesSince(heldSince);
    QPoint at = tapped;
    for (int i = 0; i < lines.size() - 1; ++i) {
        at.rx() += step;
        QCOMPARE(lines.at(i).pixel, at);
    }
    QVERIFY2(at.x() >= tapped.x() + 2 * step,
             qPrintable(QStringLiteral("the held key went no further than %1, from %2").arg(at.x()).arg(tapped.x())));
    QCOMPARE(lines.last().pixel, QPoint(at.x() - 1, at.y()));
    QVERIFY2(endPickWith(), "the pick did not end");
}

// The commands as a user's keys run them: `huesnap --sample 1` opens the
// pick, and `huesnap --copy 1` comes while it is up. The copy waits for the
// click and copies what the pick wrote, never row 1's text before it; both
// commands end with status 0 once the click is made, the sample's too,
// although the copy's offer replaced its own before the compositor had
// confirmed it.
void TestWaylandOwnPick::copyDuringAPickCopiesWhatItWrote()
{
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    // The blue half of the first output.
    const QPoint point(output.rect.width() / 4 | 1, output.rect.height() / 2 | 1);
    QVERIFY(movePointer(point));
    const QString before = QStringLiteral("row 1 before the pick");
    row(1)->setText(before);
    // The command server's and the clipboard's lines too.
    QLoggingCategory::setFilterRules(
        QStringLiteral("huesnap.pick.debug=true\nhuesnap.command.debug=true\nhuesnap.clipboard.debug=true"));
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QStringLiteral("huesnap.pick.debug=true")); });

    const int shownBefore = log->count(QtInfoMsg, kOverlayShown);
    const int loupeSince = loupeLines();
    QProcess sample;
    sample.start(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(log->count(QtInfoMsg, kOverlayShown) > shownBefore, kStepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(loupeShown(loupeSince, point), kStepTimeoutMs);

    const int copiesBefore = log->count(QtDebugMsg, QStringLiteral("^Command: copy 1$"));
    QProcess copy;
    copy.start(testPath(HUESNAP_BINARY), {QStringLiteral("--copy"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(log->count(QtDebugMsg, QStringLiteral("^Command: copy 1$")) > copiesBefore,
                             kStepTimeoutMs);
    // Whatever the row held, the copy has not had its turn yet.
    QCOMPARE(row(1)->text(), before);
    QCOMPARE(copy.state(), QProcess::Running);

    QVERIFY(pointer.step(QStringLiteral("click left")));
    QTRY_VERIFY_WITH_TIMEOUT(sample.state() == QProcess::NotRunning && copy.state() == QProcess::NotRunning,
                             kStepTimeoutMs);
    QCOMPARE(sample.exitCode(), 0);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(QColor(QStringLiteral("#") + row(1)->text()), kBlue);
    QCOMPARE(wlPaste(), row(1)->text());
    const QStringList set = log->lines(QtDebugMsg).filter(QRegularExpression(QStringLiteral("^Set from the background: ")));
    QVERIFY2(set.filter(before).isEmpty(), qPrintable(set.join(QLatin1Char('\n'))));
}

// The user changed their mind: `huesnap --sample 2` while the pick for row
// 1 is up takes the pick over. The first command ends at once, cancelled
// (status 4), the overlay stays up, and the click writes row 2 only.
void TestWaylandOwnPick::newerSampleTakesThePickOver()
{
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    // The amber half of the first output.
    const QPoint point(output.rect.width() * 3 / 4 | 1, output.rect.height() / 2 | 1);
    QVERIFY(movePointer(point));
    const QString before = QStringLiteral("row 1 before the pick");
    row(1)->setText(before);
    row(2)->clear();

    const int shownBefore = log->count(QtInfoMsg, kOverlayShown);
    const int loupeSince = loupeLines();
    QProcess first;
    first.start(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(log->count(QtInfoMsg, kOverlayShown) > shownBefore, kStepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(loupeShown(loupeSince, point), kStepTimeoutMs);

    QProcess newer;
    newer.start(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"), QStringLiteral("2")});
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, kStepTimeoutMs);
    QCOMPARE(first.exitCode(), 4);
    QCOMPARE(QString::fromUtf8(first.readAllStandardError()),
             QStringLiteral("huesnap: nothing was sampled into row 1: a newer sample took its pick over\n"));
    QCOMPARE(newer.state(), QProcess::Running);

    const int endedBefore = log->count(QtInfoMsg, kPickEnded);
    QVERIFY(pointer.step(QStringLiteral("click left")));
    QTRY_COMPARE_WITH_TIMEOUT(newer.state(), QProcess::NotRunning, kStepTimeoutMs);
    QCOMPARE(newer.exitCode(), 0);
    QCOMPARE(QColor(QStringLiteral("#") + row(2)->text()), kAmber);
    QCOMPARE(row(1)->text(), before);
    QCOMPARE(wlPaste(), row(2)->text());
    // One overlay for both, ended once, by the click.
    QCOMPARE(log->count(QtInfoMsg, kOverlayShown), shownBefore + 1);
    QCOMPARE(log->count(QtInfoMsg, kPickEnded), endedBefore + 1);
}

int TestWaylandOwnPick::boundaryAt(const QString &output, int y, QImage &picture)
{
    int boundary = -1;
    const auto meet = [&] {
        picture = desktopdriver::grimPicture(output);
        if (picture.isNull() || y >= picture.height() || picture.pixelColor(picture.width() / 4, y) != kBlue)
            return false;
        for (int x = picture.width() / 4 + 1; x < picture.width() * 3 / 4; ++x) {
            if (picture.pixelColor(x, y) != picture.pixelColor(x - 1, y)) {
                boundary = x;
                return true;
            }
        }
        return false;
    };
    desktopdriver::waitFor(meet, kStepTimeoutMs);
    return boundary;
}

// As a tablet's pen, a touch or a remote desktop moves it: the pointer comes
// (a device new to the seat), jumps (absolute motion) onto the last pixel of
// the left colour while the overlay is up, and goes again (the pen lifted,
// the remote desktop closed). Right, pressed once, goes one pixel right of
// where the pointer was, not of the output's middle, and Enter takes that
// pixel; Enter alone takes the one the pointer was on.
void TestWaylandOwnPick::keysGoOnFromWhereThePointerWas_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("Right, then Enter") << true;
    QTest::newRow("Enter") << false;
}

void TestWaylandOwnPick::keysGoOnFromWhereThePointerWas()
{
    QFETCH(bool, right);
    OutputPlace output;
    QVERIFY(twoOutputsAtScaleOne(output));
    QVERIFY(movePointer(QPoint(2, 2)));
    // Away from the middle row, so that a step from the middle shows.
    const int y = output.rect.height() / 3;
    QImage before;
    const int boundary = boundaryAt(output.name, y, before);
    QVERIFY2(boundary > 0, "grim finds no two colours side by side");
    pointer.stop();
    row(1)->clear();
    QVERIFY2(startPick(1), "the overlay was not shown");
    QVERIFY(pointerOnLayout());
    const QPoint pointed(boundary - 1, y);
    const int since = loupeLines();
    QVERIFY(movePointer(pointed));
    QTRY_VERIFY_WITH_TIMEOUT(loupeShown(since, pointed), kStepTimeoutMs);
    pointer.stop();
    QPoint taken = pointed;
    if (right) {
        const std::optional<LoupeLine> loupe = pressAndSeeLoupe({QStringLiteral("-k"), QStringLiteral("Right")});
        QVERIFY2(loupe, "Right did not move the pick");
        taken = QPoint(boundary, y);
        QCOMPARE(loupe->pixel, taken);
    }
    QVERIFY2(endPickWith({QStringLiteral("-k"), QStringLiteral("Return")}), "Enter did not end the pick");
    QTRY_VERIFY_WITH_TIMEOUT(!row(1)->text().isEmpty(), kStepTimeoutMs);
    QCOMPARE(QColor(QStringLiteral("#") + row(1)->text()), before.pixelColor(taken));
    QVERIFY(pointerOnLayout());
}

// A monitor turned for portrait use or mirrored (sway's output transform),
// at scale 1 and 2: its screencopy frames come in its own buffer
// orientation. The frozen picture is upright (grim reads the blue and the
// amber half where they were), the loupe stands over the pixel under the
// pointer, Right and Down step right and down as the user sees them, and
// Enter takes the pixel grim reads there.
void TestWaylandOwnPick::turnedOutputPicksUpright_data()
{
    QTest::addColumn<QString>("transform");
    QTest::addColumn<double>("scale");
    QTest::newRow("turned by 90, scale 1") << QStringLiteral("90") << 1.0;
    QTest::newRow("flipped, scale 1") << QStringLiteral("flipped") << 1.0;
    QTest::newRow("turned by 90, scale 2") << QStringLiteral("90") << 2.0;
    QTest::newRow("flipped, scale 2") << QStringLiteral("flipped") << 2.0;
    QTest::newRow("flipped and turned by 90, scale 1") << QStringLiteral("flipped-90") << 1.0;
    QTest::newRow("flipped and turned by 270, scale 1") << QStringLiteral("flipped-270") << 1.0;
}

void TestWaylandOwnPick::turnedOutputPicksUpright()
{
    QFETCH(QString, transform);
    QFETCH(double, scale);
    // The first output turned (the second, where earlier tests made it, to
    // its right); upright again for the tests after, however this one ends.
    const int endedBefore = log->count(QtInfoMsg, kPickEnded);
    const int shownBefore = log->count(QtInfoMsg, kOverlayShown);
    const auto upright = qScopeGuard([&] {
        // A pick left open by a failed check is cancelled.
        if (log->count(QtInfoMsg, kOverlayShown) > shownBefore && log->count(QtInfoMsg, kPickEnded) == endedBefore)
            endPickWith();
        sway({QStringLiteral("output"), kFirstOutput, QStringLiteral("transform"), QStringLiteral("normal")});
    });
    sway({QStringLiteral("output"), kFirstOutput, QStringLiteral("scale"), QString::number(scale),
          QStringLiteral("transform"), transform});
    const bool turnedAQuarter = transform.contains(QLatin1String("90")) || transform.contains(QLatin1String("270"));
    OutputPlace output;
    const auto arranged = [&] {
        const QList<OutputPlace> outputs = activeOutputs();
        const auto first = std::find_if(outputs.begin(), outputs.end(),
                                        [](const OutputPlace &place) { return place.name == kFirstOutput; });
        if (first == outputs.end())
            return false;
        output = *first;
        return output.rect.height() > 0 && output.scale == scale
            && turnedAQuarter == (output.rect.height() > output.rect.width());
    };
    QTRY_VERIFY_WITH_TIMEOUT(arranged(), kStepTimeoutMs);
    if (activeOutputs().size() > 1) {
        sway({QStringLiteral("output"), kSecondOutput, QStringLiteral("position"),
              QString::number(output.rect.right() + 1), QStringLiteral("0")});
    }
    QVERIFY(pointerOnLayout());
    QVERIFY(movePointer(QPoint(1, 1)));
    const int y = int(output.rect.height() * scale) / 3;
    QImage before;
    const int boundary = boundaryAt(output.name, y, before);
    QVERIFY2(boundary > 0, "grim finds no two colours side by side");
    QCOMPARE(before.size(), (output.rect.size() * scale));

    // The pointer on the logical pixel over the start, two physical pixels
    // left of where the colours meet (at scale 2, its first physical pixel).
    const QPoint logical(int(std::floor((boundary - 2) / scale)), int(std::floor(y / scale)));
    const QPoint under(int(std::floor(logical.x() * scale)), int(std::floor(logical.y() * scale)));
    QVERIFY(movePointer(logical));
    row(1)->clear();
    const int since = loupeLines();
    QVERIFY2(startPick(1), "the overlay was not shown");
    QTRY_VERIFY_WITH_TIMEOUT(loupeShown(since), kStepTimeoutMs);
    std::optional<LoupeLine> loupe = loupeShown(since);
    QCOMPARE(loupe->pixel, under);
    QCOMPARE(QColor(QStringLiteral("#") + loupe->text), before.pixelColor(under));

    // The frozen picture as grim reads it: each half where it was, away from
    // the loupe and the pointer.
    const QList<QPoint> halves{QPoint(before.width() / 4, before.height() * 3 / 4),
                               QPoint(before.width() * 3 / 4, before.height() * 3 / 4)};
    const auto frozenUpright = [&] {
        const QImage shown = desktopdriver::grimPicture(output.name);
        return shown.size() == before.size()
            && std::all_of(halves.begin(), halves.end(),
                           [&](const QPoint &at) { return shown.pixelColor(at) == before.pixelColor(at); });
    };
    QVERIFY2(desktopdriver::waitFor(frozenUpright, kStepTimeoutMs), "the frozen picture is not upright");

    // Right to where the colours meet, one pixel a press, then Down.
    QPoint at = under;
    while (at.x() < boundary) {
        at.rx() += 1;
        loupe = pressAndSeeLoupe({QStringLiteral("-k"), QStringLiteral("Right")});
        QVERIFY2(loupe, "Right did not move the pick");
        QCOMPARE(loupe->pixel, at);
    }
    at.ry() += 1;
    loupe = pressAndSeeLoupe({QStringLiteral("-k"), QStringLiteral("Down")});
    QVERIFY2(loupe, "Down did not move the pick");
    QCOMPARE(loupe->pixel, at);
    QCOMPARE(QColor(QStringLiteral("#") + loupe->text), before.pixelColor(at));
    QVERIFY2(endPickWith({QStringLiteral("-k"), QStringLiteral("Return")}), "Enter did not end the pick");
    QTRY_VERIFY_WITH_TIMEOUT(!row(1)->text().isEmpty(), kStepTimeoutMs);
    QCOMPARE(QColor(QStringLiteral("#") + row(1)->text()), before.pixelColor(at));
}

QTEST_MAIN(TestWaylandOwnPick)
#include "tst_wayland_ownpick.moc"
