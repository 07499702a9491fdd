// SPDX-License-Identifier: MIT
// Where the own pick's loupe stands, without a session: beside the picked
// point, on the other side of it near an output's edge, always whole on the
// output, and on whole physical pixels at a fractional scale.
#include "wayland/pick/pickloupe.h"

#include <QTest>

class TestPickLoupe : public QObject
{
    Q_OBJECT

private slots:
    void staysWhole_data();
    void staysWhole();
};

void TestPickLoupe::staysWhole_data()
{
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("snap");
    // Which side of the point it takes: +1 right or below, -1 left or above.
    QTest::addColumn<int>("sideX");
    QTest::addColumn<int>("sideY");

    const QSize output(1280, 800);
    QTest::newRow("middle: right and below") << output << QPointF(640, 400) << 1 << 1 << 1;
    QTest::newRow("top-left corner") << output << QPointF(0, 0) << 1 << 1 << 1;
    QTest::newRow("right edge: left of it") << output << QPointF(1279.5, 400) << 1 << -1 << 1;
    QTest::newRow("bottom edge: above it") << output << QPointF(640, 799.5) << 1 << 1 << -1;
    QTest::newRow("bottom-right corner") << output << QPointF(1279.5, 799.5) << 1 << -1 << -1;
    QTest::newRow("right edge at scale 1.5, on even pixels") << output << QPointF(1279.3, 7.7) << 2 << -1 << 1;
    QTest::newRow("bottom edge at scale 1.5, on even pixels") << output << QPointF(3.3, 799.7) << 2 << 1 << -1;
    // Neither side fits: along the output's edge.
    QTest::newRow("an output smaller than the loupe") << QSize(100, 100) << QPointF(50, 50) << 1 << 0 << 0;
}

void TestPickLoupe::staysWhole()
{
    QFETCH(QSize, output);
    QFETCH(QPointF, point);
    QFETCH(int, snap);
    QFETCH(int, sideX);
    QFETCH(int, sideY);
    const QSize loupe(120, 140);
    const desktop::Point place = desktop::loupePlace(output.width(), output.height(), point.x(), point.y(),
                                                     loupe.width(), loupe.height(), snap);
    const QRect shown(QPoint(place.x, place.y), loupe);
    if (loupe.width() <= output.width()) {
        QVERIFY2(QRect(QPoint(0, 0), output).contains(shown), "the loupe is cut off");
        // It never covers the point it shows.
        QVERIFY(!QRectF(shown).contains(point));
    } else {
        QCOMPARE(place.x, 0);
        QCOMPARE(place.y, 0);
    }
    if (sideX)
        QCOMPARE(shown.center().x() > point.x() ? 1 : -1, sideX);
    if (sideY)
        QCOMPARE(shown.center().y() > point.y() ? 1 : -1, sideY);
    QCOMPARE(place.x % snap, 0);
    QCOMPARE(place.y % snap, 0);
}

QTEST_APPLESS_MAIN(TestPickLoupe)
#include "tst_pickloupe.moc"
