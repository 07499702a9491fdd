// SPDX-License-Identifier: MIT
#include "colourpatch.h"
#include "mainwindow.h"
#include "swatch.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The live preview: the swatch follows the colour under the pointer, and the
// window reports a colour only when it changed.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // The preview's memory lives as long as the program: the order matters.
    void firstWhitePixelShowsNothing();
    void swatchFollowsThePointer();
    void sameColourElsewhereIsNotSentAgain();
    void stillPointerKeepsTheColour();

private:
    // Waits until the preview timer has ticked a few more times.
    void letPreviewTick(int ticks = 3);
    QColor swatchColour() const { return ::swatchColour(window); }

    MainWindow *window = nullptr;
    QSignalSpy *spy = nullptr;
    ColourPatch *white = nullptr;
    ColourPatch *red = nullptr;
    ColourPatch *blue = nullptr;
};

void TestPreview::initTestCase()
{
    white = new ColourPatch(Qt::white, QRect(400, 300, 60, 60));
    red = new ColourPatch(QColor(200, 10, 20), QRect(500, 300, 60, 60));
    blue = new ColourPatch(QColor(10, 20, 200), QRect(600, 300, 60, 60));
    for (ColourPatch *patch : {white, red, blue})
        QVERIFY(QTest::qWaitForWindowExposed(patch));
    QTRY_VERIFY(white->shows(Qt::white) && red->shows(QColor(200, 10, 20)) && blue->shows(QColor(10, 20, 200)));

    white->pointAtCentre();
    window = new MainWindow;
    spy = new QSignalSpy(window, &MainWindow::sampleColor);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestPreview::cleanupTestCase()
{
    delete spy;
    delete window;
    delete white;
    delete red;
    delete blue;
}

void TestPreview::letPreviewTick(int ticks)
{
    QSignalSpy timeouts(window->findChild<QTimer *>(), &QTimer::timeout);
    QTRY_VERIFY(timeouts.count() >= ticks);
}

void TestPreview::firstWhitePixelShowsNothing()
{
    letPreviewTick();
    QCOMPARE(spy->count(), 0);
    QVERIFY(!swatchOf(window)->autoFillBackground());
}

void TestPreview::swatchFollowsThePointer()
{
    red->pointAtCentre();
    QTRY_COMPARE(spy->count(), 1);
    const QColor sent = spy->takeFirst().at(0).value<QColor>();
    QCOMPARE(sent, QColor(200, 10, 20));
    QCOMPARE(sent.alpha(), 255);
    QCOMPARE(swatchColour(), QColor(200, 10, 20));

    blue->pointAtCentre();
    QTRY_COMPARE(spy->count(), 1);
    QCOMPARE(spy->takeFirst().at(0).value<QColor>(), QColor(10, 20, 200));
    QCOMPARE(swatchColour(), QColor(10, 20, 200));
}

void TestPreview::sameColourElsewhereIsNotSentAgain()
{
    // Across pixels of one colour, nothing more is sent.
    for (int dx = 1; dx <= 3; ++dx) {
        QCursor::setPos(blue->geometry().center() + QPoint(dx * 5, 0));
        letPreviewTick(2);
    }
    QCOMPARE(spy->count(), 0);
}

void TestPreview::stillPointerKeepsTheColour()
{
    red->pointAtCentre();
    QTRY_COMPARE(spy->count(), 1);
    spy->clear();

    // The screen changes under a pointer at rest: the swatch waits for a move.
    red->setColour(QColor(30, 160, 40));
    QTRY_VERIFY(red->shows(QColor(30, 160, 40)));
    letPreviewTick();
    QCOMPARE(spy->count(), 0);
    QCOMPARE(swatchColour(), QColor(200, 10, 20));

    QCursor::setPos(red->geometry().center() + QPoint(1, 1));
    QTRY_COMPARE(spy->count(), 1);
    QCOMPARE(swatchColour(), QColor(30, 160, 40));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
