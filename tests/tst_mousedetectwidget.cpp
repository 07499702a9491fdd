// SPDX-License-Identifier: MIT
#include "mousedetectwidget.h"

#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// Records the swatch's signals in the order they arrive.
class SignalLog
{
public:
    // The lambdas hold a plain pointer to this log and stay connected as long as the swatch lives,
    // so the log must still exist whenever the swatch emits.
    explicit SignalLog(MouseDetectWidget *swatch)
    {
        QObject::connect(swatch, &MouseDetectWidget::mouseClicked, [this] { names << QStringLiteral("clicked"); });
        QObject::connect(swatch, &MouseDetectWidget::mouseClickedLeft, [this] { names << QStringLiteral("left"); });
        QObject::connect(swatch, &MouseDetectWidget::mouseClickedRight, [this] { names << QStringLiteral("right"); });
        QObject::connect(swatch, &MouseDetectWidget::mouseClickedMiddle, [this] { names << QStringLiteral("middle"); });
        QObject::connect(swatch, &MouseDetectWidget::mouseEnter, [this] { names << QStringLiteral("enter"); });
        QObject::connect(swatch, &MouseDetectWidget::mouseLeave, [this] { names << QStringLiteral("leave"); });
    }
    // One shared list, so the order across different signals is kept: a left click must read
    // "clicked", then "left".
    QStringList names;
};

// Sends a mouse event with a sub-pixel position, as a real pointer can give.
bool sendMouse(QWidget *widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    // The local position keeps its fraction, while the global one is rounded to whole pixels.
    // "held" is the state after the event: it includes the button on a press and no longer
    // includes it on a release.
    QMouseEvent event(type, position, widget->mapToGlobal(position.toPoint()), button, held, Qt::NoModifier);
    // sendEvent() delivers at once, so the signals are already in the log when this returns, and
    // the event can live on the stack.
    QCoreApplication::sendEvent(widget, &event);
    // A plain QWidget ignores mouse events, so "accepted" tells the caller that the swatch handled
    // this one itself.
    return event.isAccepted();
}

} // namespace

// The swatch on its own, without the main window: which events make a click, which signals follow
// in which order, and how the fill behaves with and without a colour.
class TestMouseDetectWidget : public QObject
{
    Q_OBJECT

private slots:
    void click_data();
    void click();
    void releaseBeforeAnyPress();
    void buttonsOverlapping();
    void eventsStayWithTheSwatch();
    void enterAndLeave();
    void fillColorCoversEveryGroup();
    void noColourLooksUnlikeAnyColour();
    void sameColourAgainRepaintsNothing();
};

void TestMouseDetectWidget::click_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("release");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    QTest::newRow("left, same pixel") << int(Qt::LeftButton) << QPointF(20, 7) << QPointF(20, 7)
                                      << QStringList{"clicked", "left"};
    QTest::newRow("right, same pixel") << int(Qt::RightButton) << QPointF(20, 7) << QPointF(20, 7)
                                       << QStringList{"clicked", "right"};
    QTest::newRow("middle, same pixel") << int(Qt::MiddleButton) << QPointF(20, 7) << QPointF(20, 7)
                                        << QStringList{"clicked", "middle"};
    QTest::newRow("XButton1 gives the plain click only") << int(Qt::XButton1) << QPointF(20, 7) << QPointF(20, 7)
                                                         << QStringList{"clicked"};
    QTest::newRow("XButton2 gives the plain click only") << int(Qt::XButton2) << QPointF(20, 7) << QPointF(20, 7)
                                                         << QStringList{"clicked"};
    // The pointer moves 0.8 pixels, yet 20.4 and 19.6 both round to 20, so this still counts as
    // the same pixel.
    QTest::newRow("sub-pixel moves rounding to one pixel") << int(Qt::LeftButton) << QPointF(20.4, 7.0)
                                                           << QPointF(19.6, 7.0) << QStringList{"clicked", "left"};
    // This row and the next move by one pixel on one axis each, so both coordinates have to be
    // compared.
    QTest::newRow("one pixel right cancels") << int(Qt::LeftButton) << QPointF(20, 7) << QPointF(21, 7) << none;
    QTest::newRow("one pixel down cancels") << int(Qt::RightButton) << QPointF(20, 7) << QPointF(20, 8) << none;
}

void TestMouseDetectWidget::click()
{
    QFETCH(int, button);
    QFETCH(QPointF, press);
    QFETCH(QPointF, release);
    QFETCH(QStringList, expected);

    MouseDetectWidget swatch;
    swatch.resize(81, 81);
    SignalLog log(&swatch);
    const auto b = Qt::MouseButton(button);

    // The event must be accepted as well as acted on, or it would travel on to the parent widget.
    QVERIFY(sendMouse(&swatch, QEvent::MouseButtonPress, press, b, b));
    QVERIFY(sendMouse(&swatch, QEvent::MouseButtonRelease, release, b, Qt::NoButton));
    QCOMPARE(log.names, expected);

    // A cancelled click leaves the swatch armed: a release back on the press
    // pixel still counts.
    if (expected.isEmpty()) {
        // Press at (20, 7), release at (21, 7): nothing. A second release at (20, 7) without a new
        // press gives "clicked". The log was empty up to here, so entry 0 comes from this release;
        // value(0) is an empty string if none came.
        sendMouse(&swatch, QEvent::MouseButtonRelease, press, b, Qt::NoButton);
        QCOMPARE(log.names.value(0), QStringLiteral("clicked"));
    }
}

void TestMouseDetectWidget::releaseBeforeAnyPress()
{
    MouseDetectWidget swatch;
    SignalLog log(&swatch);
    // (0, 0) is the stored press position before any press: it must not count.
    sendMouse(&swatch, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton);
    QVERIFY(log.names.isEmpty());
}

void TestMouseDetectWidget::buttonsOverlapping()
{
    MouseDetectWidget swatch;
    SignalLog log(&swatch);
    const QPointF at(30, 30);
    // Left down, right down, right up, left up, all on one pixel. The signal must name the button
    // that was released, not the one pressed last, and the first release must not use up the click
    // of the second.
    sendMouse(&swatch, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&swatch, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    sendMouse(&swatch, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::LeftButton);
    sendMouse(&swatch, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // The extra parentheses keep the preprocessor from splitting the list at its commas into
    // several macro arguments.
    QCOMPARE(log.names, (QStringList{"clicked", "right", "clicked", "left"}));
}

void TestMouseDetectWidget::eventsStayWithTheSwatch()
{
    // A click on the swatch must not also reach the widgets behind it.
    class Parent : public QWidget
    {
    public:
        // Qt passes an ignored mouse event on to the parent, so whatever the swatch let through
        // would be counted here: up to four events for the two clicks below.
        int mouseEvents = 0;

    protected:
        void mousePressEvent(QMouseEvent *) override { ++mouseEvents; }
        void mouseReleaseEvent(QMouseEvent *) override { ++mouseEvents; }
    } parent;
    // The parent owns the swatch and deletes it when it goes out of scope.
    auto *swatch = new MouseDetectWidget(&parent);
    swatch->setGeometry(10, 10, 81, 81);
    parent.resize(200, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QTest::mouseClick(swatch, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(swatch, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(parent.mouseEvents, 0);
}

void TestMouseDetectWidget::enterAndLeave()
{
    MouseDetectWidget swatch;
    SignalLog log(&swatch);
    // The events are made by hand and sent straight to the swatch, so the result does not depend
    // on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&swatch, &enter);
    QCoreApplication::sendEvent(&swatch, &leave);
    QCOMPARE(log.names, (QStringList{"enter", "leave"}));
}

void TestMouseDetectWidget::fillColorCoversEveryGroup()
{
    QWidget parent;
    auto *swatch = new MouseDetectWidget(&parent);
    // A child widget does not paint its own background unless this is on, so setting the palette
    // alone would show nothing. setFillColor() has to switch it on.
    QVERIFY(!swatch->autoFillBackground());
    // Kept to show afterwards that the fill changes the background role and leaves the others
    // alone.
    const QColor textBefore = swatch->palette().color(QPalette::WindowText);
    const QColor blue(0, 0, 255);

    swatch->setFillColor(blue);

    QVERIFY(swatch->autoFillBackground());
    // Qt picks the palette group from the widget's state. If the colour were set for one group
    // only, the swatch would change its look when the window lost the focus or was disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush brush = swatch->palette().brush(group, QPalette::Window);
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QCOMPARE(brush.color(), blue);
    }
    QCOMPARE(swatch->palette().color(QPalette::WindowText), textBefore);

    // A disabled swatch in an inactive window still shows the colour.
    parent.setEnabled(false);
    QCOMPARE(swatch->palette().color(QPalette::Disabled, QPalette::Window), blue);
    QCOMPARE(swatch->palette().color(QPalette::Inactive, QPalette::Window), blue);
}

// Where the screen gives no colour, the swatch must not look like one: no
// plain fill, in any group, and hatching that shows more than one shade.
void TestMouseDetectWidget::noColourLooksUnlikeAnyColour()
{
    QWidget parent;
    auto *swatch = new MouseDetectWidget(&parent);
    swatch->resize(40, 40);
    // Filled with a real colour first, so that a remainder of it could be found in the pixels
    // below.
    swatch->setFillColor(QColor(200, 30, 40));

    // A default QColor is invalid, and that is how the swatch is told that there is no colour.
    swatch->setFillColor(QColor());

    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QVERIFY(swatch->palette().brush(group, QPalette::Window).style() != Qt::SolidPattern);
    // grab() renders the widget into a pixmap without the window being shown, so what is really
    // painted can be checked, not just the palette.
    const QImage shown = swatch->grab().toImage();
    // A set keeps each pixel value once, so its size is the number of different shades: a flat
    // fill would give 1.
    QSet<QRgb> shades;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            shades.insert(shown.pixel(x, y));
    }
    QVERIFY2(shades.size() > 1, "a flat fill would pass for a colour");
    QVERIFY(!shades.contains(QColor(200, 30, 40).rgb()));

    // And a colour fills it again.
    swatch->setFillColor(QColor(0, 0, 255));
    QCOMPARE(swatch->palette().brush(QPalette::Window).style(), Qt::SolidPattern);
}

// The preview refills the swatch only with a new colour, but a refill with
// the same one must not repaint either: on Wayland every repaint of the
// window is a frame the compositor records into the screen cast.
void TestMouseDetectWidget::sameColourAgainRepaintsNothing()
{
    // A palette change is what schedules the repaint, and Qt sends it at once.
    class PaletteChanges : public QObject
    {
    public:
        int count = 0;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::PaletteChange)
                ++count;
            // False lets the event go on to the swatch, so counting does not change what it does.
            return false;
        }
    };
    MouseDetectWidget swatch;
    PaletteChanges changes;
    // Installed before the first fill, so that one is counted too.
    swatch.installEventFilter(&changes);

    // The count goes 1, 1, 2: the first fill changes the palette, the same colour again does not,
    // and a difference of one step in blue is enough to count as new.
    swatch.setFillColor(QColor(10, 20, 30));
    QCOMPARE(changes.count, 1);
    swatch.setFillColor(QColor(10, 20, 30));
    QCOMPARE(changes.count, 1);
    swatch.setFillColor(QColor(10, 20, 31));
    QCOMPARE(changes.count, 2);
}

QTEST_MAIN(TestMouseDetectWidget)
#include "tst_mousedetectwidget.moc"
