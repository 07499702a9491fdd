// SPDX-License-Identifier: MIT
// Where the frames of a screen cast lie in the physical pixels that the
// pointer and the pixel reads share, from the monitors' rectangles on the
// compositor's layout (logical where monitors are scaled) and the frames'
// sizes. Runs without a session: the scales mutter can show are in
// tst_wayland_monitors.
#include "wayland/pipewireframes.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTest>
#include <QVector>

using desktop::PipeWireFrames;

// Feeds tables of monitor layouts through PipeWireFrames::physicalOrigins and checks where each
// frame lands. The data method gives each row three parallel lists, with entry i of each
// describing the same monitor. The test method turns the first two into streams and sizes,
// compares the result with the third, then checks that no two placed frames overlap. Nothing is
// shared between rows, so they can be added or reordered freely.
class TestWaylandLayout : public QObject
{
    Q_OBJECT

private slots:
    void framesLieSideBySideInPhysicalPixels_data();
    void framesLieSideBySideInPhysicalPixels();
};

// No row states a scale as a number: it follows from frame size over layout size, as in 1920 / 960
// = 2. Where sizes are known, the expected origins are the layout positions times the largest
// scale in the row.
void TestWaylandLayout::framesLieSideBySideInPhysicalPixels_data()
{
    QTest::addColumn<QVector<QRect>>("layout");
    QTest::addColumn<QVector<QSize>>("frames");
    QTest::addColumn<QVector<QPoint>>("origins");

    QTest::newRow("one monitor") << QVector<QRect>{{0, 0, 1280, 800}} << QVector<QSize>{{1280, 800}}
                                 << QVector<QPoint>{{0, 0}};
    QTest::newRow("one monitor at scale 2")
        << QVector<QRect>{{0, 0, 960, 540}} << QVector<QSize>{{1920, 1080}} << QVector<QPoint>{{0, 0}};
    QTest::newRow("two at scale 1") << QVector<QRect>{{0, 0, 1280, 800}, {1280, 0, 640, 480}}
                                    << QVector<QSize>{{1280, 800}, {640, 480}}
                                    << QVector<QPoint>{{0, 0}, {1280, 0}};
    // The second monitor's own scale of 1 would put it at 960, inside the first frame's 1920
    // columns; 960 * 2 = 1920 clears it.
    QTest::newRow("scale 2 left of scale 1") << QVector<QRect>{{0, 0, 960, 540}, {960, 0, 1280, 800}}
                                             << QVector<QSize>{{1920, 1080}, {1280, 800}}
                                             << QVector<QPoint>{{0, 0}, {1920, 0}};
    // 1280 * 2 = 2560, though the first frame ends at 1280: a gap between frames is accepted, an
    // overlap is not.
    QTest::newRow("scale 1 left of scale 2") << QVector<QRect>{{0, 0, 1280, 800}, {1280, 0, 960, 540}}
                                             << QVector<QSize>{{1280, 800}, {1920, 1080}}
                                             << QVector<QPoint>{{0, 0}, {2560, 0}};
    QTest::newRow("scale 1.5 above scale 1") << QVector<QRect>{{0, 0, 1280, 720}, {0, 720, 1280, 800}}
                                             << QVector<QSize>{{1920, 1080}, {1280, 800}}
                                             << QVector<QPoint>{{0, 0}, {0, 1080}};
    // 2560x1600 at 1.5 is 1706.67 by 1066.67 logical pixels, rounded up.
    QTest::newRow("scale 1.5 with a rounded logical size")
        << QVector<QRect>{{0, 0, 1707, 1067}, {1707, 0, 1920, 1080}} << QVector<QSize>{{2560, 1600}, {1920, 1080}}
        << QVector<QPoint>{{0, 0}, {2560, 0}};
    QTest::newRow("scale 2 left of and above the origin")
        << QVector<QRect>{{-960, -540, 960, 540}, {0, 0, 1280, 800}} << QVector<QSize>{{1920, 1080}, {1280, 800}}
        << QVector<QPoint>{{-1920, -1080}, {0, 0}};
    // -853 * 1.5 is -1279.5: rounded down, not towards 0.
    QTest::newRow("fractional scale left of the origin")
        << QVector<QRect>{{-853, 0, 853, 480}, {0, 0, 1280, 720}} << QVector<QSize>{{1279, 720}, {1920, 1080}}
        << QVector<QPoint>{{-1280, 0}, {0, 0}};
    // The 0x0 frame yields no scale, so only the second monitor's 1280 / 1280 = 1 counts and 960
    // stays as it is.
    QTest::newRow("a frame size not known yet") << QVector<QRect>{{0, 0, 960, 540}, {960, 0, 1280, 800}}
                                                << QVector<QSize>{{0, 0}, {1280, 800}}
                                                << QVector<QPoint>{{0, 0}, {960, 0}};
    // With no layout size there is nothing to divide by, and the positions are expected back
    // unchanged.
    QTest::newRow("a portal without sizes") << QVector<QRect>{{0, 0, 0, 0}, {1920, 0, 0, 0}}
                                            << QVector<QSize>{{1920, 1080}, {1280, 800}}
                                            << QVector<QPoint>{{0, 0}, {1920, 0}};
}

void TestWaylandLayout::framesLieSideBySideInPhysicalPixels()
{
    QFETCH(QVector<QRect>, layout);
    QFETCH(QVector<QSize>, frames);
    QFETCH(QVector<QPoint>, origins);

    std::vector<PipeWireFrames::Stream> streams;
    std::vector<PipeWireFrames::Size> sizes;
    // The loop runs over layout and indexes frames with the same i, so a row needs at least as
    // many frames as rectangles.
    for (int i = 0; i < layout.size(); ++i) {
        const QRect &place = layout.at(i);
        streams.push_back({std::uint32_t(i), place.x(), place.y(), place.width(), place.height()});
        sizes.push_back({frames.at(i).width(), frames.at(i).height()});
    }
    const std::vector<desktop::Point> placed = PipeWireFrames::physicalOrigins(streams, sizes);

    // A failed QCOMPARE returns from the method, so a wrong count stops here before origins and
    // frames are indexed below.
    QCOMPARE(int(placed.size()), origins.size());
    QVector<QRect> rectangles;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        QCOMPARE(QPoint(placed[i].x, placed[i].y), origins.at(int(i)));
        rectangles.append(QRect(QPoint(placed[i].x, placed[i].y), frames.at(int(i))));
    }
    // Every physical pixel belongs to one monitor at most.
    for (int i = 0; i < rectangles.size(); ++i) {
        // Starting at i + 1 tests each pair once and no frame against itself. A 0x0 frame gives a
        // null QRect, which intersects nothing.
        for (int j = i + 1; j < rectangles.size(); ++j)
            QVERIFY2(!rectangles.at(i).intersects(rectangles.at(j)), qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
}

// The guiless main creates a QCoreApplication, so no platform plugin or display is needed.
QTEST_GUILESS_MAIN(TestWaylandLayout)
#include "tst_wayland_layout.moc"
