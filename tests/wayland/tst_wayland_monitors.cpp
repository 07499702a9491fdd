// SPDX-License-Identifier: MIT
// Every monitor the user shares: a headless GNOME session with two monitors
// side by side, both chosen in the share dialog; the swatch and a sample
// follow the pointer from one to the other. ctest runs it twice: at scale 1,
// and with the monitors laid out in logical pixels (GNOME's fractional
// scaling), the first one at scale 2, so that its frames are twice as wide as
// its place on the desktop and would run into the second monitor's if the
// program took the desktop's layout for pixels.
#include "colortext.h"
#include "mainwindow.h"
#include "mutterinput.h"
#include "sharedialog.h"
#include "swatch.h"

#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

namespace {

constexpr int kTimeoutMs = 30000;
const QColor kFirstColour(230, 120, 10);
const QColor kSecondColour(60, 10, 150);
// The upper halves: a point read from the right monitor in the wrong row
// shows another colour.
const QColor kFirstUpperColour(250, 200, 120);
const QColor kSecondUpperColour(140, 100, 220);

class ColourWindow : public QWidget
{
public:
    ColourWindow(const QColor &upper, const QColor &lower)
        : upper(upper)
        , lower(lower)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), height() / 2), upper);
        painter.fillRect(QRect(0, height() / 2, width(), height() - height() / 2), lower);
    }

private:
    QColor upper;
    QColor lower;
};

// A monitor's size in its own pixels, in which the pointer moves; Qt's screen
// has logical pixels, and the device pixel ratio of a Wayland screen is its
// integer scale, which is exact for the scales 1 and 2 of these sessions.
QSize pixelsOf(const QScreen *screen)
{
    return screen->size() * screen->devicePixelRatio();
}

} // namespace

class TestWaylandMonitors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void swatchAndSampleFollowThePointerAcrossMonitors();

private:
    // Moves the pointer within a monitor by one pixel at a time until the
    // swatch shows colour; the frame with a new window may come later.
    bool swatchShowsAt(const QPoint &point, int monitor, const QColor &colour);

    MutterInput *input = nullptr;
    MainWindow *window = nullptr;
    ColourWindow *first = nullptr;
    ColourWindow *second = nullptr;
};

void TestWaylandMonitors::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    if (QGuiApplication::screens().size() != 2)
        QSKIP("the session has not two monitors");
    input = new MutterInput({QStringLiteral("Meta-0"), QStringLiteral("Meta-1")});
    if (!input->isOpen())
        QSKIP(qPrintable(QStringLiteral("mutter's RemoteDesktop is not available: ") + input->error()));
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/screencast-restore-token"));
}

void TestWaylandMonitors::cleanupTestCase()
{
    delete window;
    delete first;
    delete second;
    delete input;
}

bool TestWaylandMonitors::swatchShowsAt(const QPoint &point, int monitor, const QColor &colour)
{
    const auto move = [this, monitor](int x, int y) { input->movePointer(x, y, monitor); };
    if (!pointUntilSwatchShows(window, move, point, colour, kTimeoutMs / 3))
        qWarning("The swatch shows %s instead of %s", qPrintable(swatchColour(window).name()),
                 qPrintable(colour.name()));
    return swatchColour(window) == colour;
}

void TestWaylandMonitors::swatchAndSampleFollowThePointerAcrossMonitors()
{
    const QString token = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/screencast-restore-token");
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(acceptShareDialog(*input, [&token] { return QFile::exists(token); }, kTimeoutMs, 2),
             "the share dialog was not accepted with both monitors");

    // One full-screen window of its own colours on each monitor.
    first = new ColourWindow(kFirstUpperColour, kFirstColour);
    second = new ColourWindow(kSecondUpperColour, kSecondColour);
    // Placed before their platform windows exist, so that each is made
    // for its monitor's scale: Qt 5 does not change a window's scale
    // cleanly when the window moves to a monitor of another scale.
    first->move(QGuiApplication::screens().at(0)->geometry().topLeft());
    second->move(QGuiApplication::screens().at(1)->geometry().topLeft());
    first->winId();
    second->winId();
    first->windowHandle()->setScreen(QGuiApplication::screens().at(0));
    second->windowHandle()->setScreen(QGuiApplication::screens().at(1));
    first->showFullScreen();
    second->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QVERIFY(QTest::qWaitForWindowExposed(second));

    const QSize firstSize = pixelsOf(QGuiApplication::screens().at(0));
    const QSize secondSize = pixelsOf(QGuiApplication::screens().at(1));
    qInfo("Monitors of %dx%d and %dx%d pixels at scales %g and %g", firstSize.width(), firstSize.height(),
          secondSize.width(), secondSize.height(), QGuiApplication::screens().at(0)->devicePixelRatio(),
          QGuiApplication::screens().at(1)->devicePixelRatio());
    const QPoint lowerMiddleOfSecond(secondSize.width() / 2, secondSize.height() * 3 / 4);
    QVERIFY(swatchShowsAt(QPoint(100, 700), 0, kFirstColour));
    QVERIFY(swatchShowsAt(lowerMiddleOfSecond, 1, kSecondColour));
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 1)));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"))->text(),
             colorText(kSecondColour, ColorFormat::RGB, ColorRepresentation::Hex));
    QVERIFY(swatchShowsAt(QPoint(100, 700), 0, kFirstColour));

    // Both sides of the border between the monitors, where a layout taken
    // for pixels makes them overlap, and where the pointer's image reaches
    // into both monitors, whose streams then both report it, one of them off
    // its frame and at its own scale. The colour changes at every step, so a
    // swatch left over from the step before cannot pass.
    const QPoint secondSide(0, 300);
    const QColor secondSideColour = secondSide.y() < secondSize.height() / 2 ? kSecondUpperColour : kSecondColour;
    const QPoint firstSide(firstSize.width() - 2, 700);
    QVERIFY(swatchShowsAt(secondSide, 1, secondSideColour));
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 2)));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit2"))->text(),
             colorText(secondSideColour, ColorFormat::RGB, ColorRepresentation::Hex));
    QVERIFY(swatchShowsAt(firstSide, 0, kFirstColour));
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 3)));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit3"))->text(),
             colorText(kFirstColour, ColorFormat::RGB, ColorRepresentation::Hex));
    QVERIFY(swatchShowsAt(secondSide, 1, secondSideColour));
}

QTEST_MAIN(TestWaylandMonitors)
#include "tst_wayland_monitors.moc"
