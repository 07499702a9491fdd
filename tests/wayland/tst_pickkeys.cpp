// SPDX-License-Identifier: MIT
// The arrow keys' steps over the captured outputs, without a session: one
// physical pixel at every scale, ten with Shift, across to the output that
// touches an edge at the same place, and no further where none does. A held
// key's repeats: the compositor's timing bounded, and the repeat that ends
// when its own key is let go.
#include "wayland/client/waylandseat.h"
#include "wayland/pick/keyrepeat.h"
#include "wayland/pick/pickkeys.h"

#include <QTest>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <limits>
#include <vector>

using desktop::PickKey;
using desktop::PickSpot;
using desktop::StepOutput;
using desktop::WaylandSeat;

using KeyedSpot = std::optional<PickSpot>;
Q_DECLARE_METATYPE(PickSpot)
Q_DECLARE_METATYPE(KeyedSpot)
Q_DECLARE_METATYPE(PickKey)

namespace {

// A 1280x800 output at scale 1.5 (1920x1200 physical) at the layout's
// origin, a 640x480 one at scale 1 right of it, and a 400x300 one at scale 2
// (800x600) below the first, its left edge 100 logical pixels in.
const std::vector<StepOutput> kLayout = {
    {0, 0, 1280, 800, 1920, 1200},
    {1280, 0, 640, 480, 640, 480},
    {100, 800, 400, 300, 800, 600},
};

} // namespace

class TestPickKeys : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void keys();
    void keyedSpot_data();
    void keyedSpot();
    void spotAndCentreAgree();
    void cursorOffsetAcrossOutputs();
    void repeatTiming_data();
    void repeatTiming();
    void heldKeyRepeatsUntilLetGo();
};

void TestPickKeys::steps_data()
{
    QTest::addColumn<PickSpot>("from");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("count");
    QTest::addColumn<PickSpot>("to");

    QTest::newRow("right one pixel at scale 1.5") << PickSpot{0, {100, 100}} << 1 << 0 << 1 << PickSpot{0, {101, 100}};
    QTest::newRow("up ten at scale 1.5") << PickSpot{0, {100, 100}} << 0 << -1 << 10 << PickSpot{0, {100, 90}};
    QTest::newRow("left one at scale 2") << PickSpot{2, {5, 5}} << -1 << 0 << 1 << PickSpot{2, {4, 5}};
    // Physical row 300 of the first output is at logical 200.33: row 200 of the second.
    QTest::newRow("right edge onto the second output") << PickSpot{0, {1919, 300}} << 1 << 0 << 1
                                                       << PickSpot{1, {0, 200}};
    QTest::newRow("ten from near the edge go on over there") << PickSpot{0, {1915, 300}} << 1 << 0 << 10
                                                             << PickSpot{1, {5, 200}};
    QTest::newRow("back left onto the scaled output") << PickSpot{1, {0, 200}} << -1 << 0 << 1
                                                      << PickSpot{0, {1919, 300}};
    // Below the second output's 480 rows lies no output: it stays.
    QTest::newRow("down from the second output's bottom stays") << PickSpot{1, {10, 479}} << 0 << 1 << 1
                                                                << PickSpot{1, {10, 479}};
    QTest::newRow("up off the layout stays") << PickSpot{0, {10, 0}} << 0 << -1 << 10 << PickSpot{0, {10, 0}};
    // Physical column 300 of the first output is at logical 200.33: column
    // 100.33 of the third, so its physical column 200.
    QTest::newRow("bottom edge onto the output below") << PickSpot{0, {300, 1199}} << 0 << 1 << 1
                                                       << PickSpot{2, {200, 0}};
    QTest::newRow("bottom edge where nothing is below stays") << PickSpot{0, {1500, 1199}} << 0 << 1 << 1
                                                              << PickSpot{0, {1500, 1199}};
    QTest::newRow("a spot on no output is kept") << PickSpot{7, {1, 1}} << 1 << 0 << 1 << PickSpot{7, {1, 1}};
}

void TestPickKeys::steps()
{
    QFETCH(PickSpot, from);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, count);
    QFETCH(PickSpot, to);
    const PickSpot reached = desktop::stepPickSpot(kLayout, from, dx, dy, count);
    QCOMPARE(reached.output, to.output);
    QCOMPARE(reached.pixel.x, to.pixel.x);
    QCOMPARE(reached.pixel.y, to.pixel.y);
}

void TestPickKeys::keys()
{
    using desktop::PickKey;
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_Escape), PickKey::Cancel);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_Return), PickKey::Take);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_KP_Enter), PickKey::Take);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_space), PickKey::Take);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_Up), PickKey::Up);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_Left), PickKey::Left);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_KP_Right), PickKey::Right);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_Down), PickKey::Down);
    QCOMPARE(desktop::pickKeyOf(XKB_KEY_a), PickKey::None);
}

void TestPickKeys::keyedSpot_data()
{
    QTest::addColumn<KeyedSpot>("from");
    QTest::addColumn<PickKey>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<KeyedSpot>("to");

    QTest::newRow("right") << KeyedSpot(PickSpot{1, {10, 10}}) << PickKey::Right << false
                           << KeyedSpot(PickSpot{1, {11, 10}});
    QTest::newRow("up ten with Shift") << KeyedSpot(PickSpot{1, {10, 20}}) << PickKey::Up << true
                                       << KeyedSpot(PickSpot{1, {10, 10}});
    // No pixel under the pointer (it is on no overlay): from the first output's middle.
    QTest::newRow("without a spot") << KeyedSpot() << PickKey::Left << false << KeyedSpot(PickSpot{0, {959, 600}});
    QTest::newRow("Enter moves nothing") << KeyedSpot(PickSpot{1, {10, 10}}) << PickKey::Take << false << KeyedSpot();
}

void TestPickKeys::keyedSpot()
{
    QFETCH(KeyedSpot, from);
    QFETCH(PickKey, key);
    QFETCH(bool, shift);
    QFETCH(KeyedSpot, to);
    const KeyedSpot reached = desktop::keyedSpot(kLayout, from, key, shift);
    QCOMPARE(reached.has_value(), to.has_value());
    if (!to)
        return;
    QCOMPARE(reached->output, to->output);
    QCOMPARE(reached->pixel.x, to->pixel.x);
    QCOMPARE(reached->pixel.y, to->pixel.y);
}

// The middle of each pixel lies on that pixel again, at every scale: the
// keyboard's spot and the crosshair drawn over it agree.
void TestPickKeys::spotAndCentreAgree()
{
    for (std::size_t output = 0; output < kLayout.size(); ++output) {
        const StepOutput &place = kLayout[output];
        for (const desktop::Point pixel : {desktop::Point{0, 0}, desktop::Point{1, 1}, desktop::Point{77, 31},
                                           desktop::Point{place.frameWidth - 1, place.frameHeight - 1}}) {
            double x = 0;
            double y = 0;
            desktop::spotCentre(place, pixel, x, y);
            const std::optional<PickSpot> back = desktop::spotAt(kLayout, output, x, y);
            QVERIFY(back);
            QCOMPARE(back->pixel.x, pixel.x);
            QCOMPARE(back->pixel.y, pixel.y);
        }
    }
}

// The pointer's image goes from the pointer on one output to the keyed
// pixel on another, in the layout's logical pixels.
void TestPickKeys::cursorOffsetAcrossOutputs()
{
    // Physical pixel (1919, 300) of the first output has its middle at
    // logical (1279.67, 200.33); the pointer is at (2.4, 190.2) of the second,
    // logical (1282.4, 190.2).
    const desktop::Point offset = desktop::offsetTo(kLayout, 1, 2.4, 190.2, PickSpot{0, {1919, 300}});
    QCOMPARE(offset.x, -3);
    QCOMPARE(offset.y, 10);
    const desktop::Point none = desktop::offsetTo(kLayout, 5, 0, 0, PickSpot{0, {1, 1}});
    QCOMPARE(none.x, 0);
    QCOMPARE(none.y, 0);
}

// What the compositor's repeat_info makes of a held key. A negative figure
// is no repeat; a rate too fast for any screen is slowed, never a timer of
// 0 ms that would step as fast as the loop turns.
void TestPickKeys::repeatTiming_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("repeats");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("intervalMs");
    constexpr int kLargest = std::numeric_limits<std::int32_t>::max();

    QTest::newRow("sway's own, 25 a second after 600 ms") << 25 << 600 << true << 600 << 40;
    QTest::newRow("3 a second at once") << 3 << 0 << true << 0 << 333;
    QTest::newRow("1000 a second") << 1000 << 200 << true << 200 << 1;
    QTest::newRow("1001 a second: slowed to 1000") << 1001 << 200 << true << 200 << 1;
    QTest::newRow("the largest rate: slowed to 1000") << kLargest << 200 << true << 200 << 1;
    QTest::newRow("the largest delay") << 25 << kLargest << true << kLargest << 40;
    QTest::newRow("rate 0: no repeat") << 0 << 600 << false << 0 << 0;
    QTest::newRow("a negative rate: no repeat") << -25 << 600 << false << 0 << 0;
    QTest::newRow("a negative delay: no repeat") << 25 << -1 << false << 0 << 0;
}

void TestPickKeys::repeatTiming()
{
    QFETCH(int, rate);
    QFETCH(int, delay);
    QFETCH(bool, repeats);
    QFETCH(int, delayMs);
    QFETCH(int, intervalMs);
    const std::optional<WaylandSeat::RepeatTiming> timing = WaylandSeat::repeatTimingOf(rate, delay);
    QCOMPARE(timing.has_value(), repeats);
    if (!timing)
        return;
    QCOMPARE(timing->delayMs, delayMs);
    QCOMPARE(timing->intervalMs, intervalMs);
}

// A held key repeats until it is let go; letting go of another one (Shift)
// leaves it be, and a key pressed after it repeats in its place.
void TestPickKeys::heldKeyRepeatsUntilLetGo()
{
    constexpr std::uint32_t kRight = 106;
    constexpr std::uint32_t kDown = 108;
    constexpr std::uint32_t kShift = 42;
    const WaylandSeat::RepeatTiming fast{0, 1};
    int repeats = 0;
    desktop::KeyRepeat repeat([&repeats] { ++repeats; });

    repeat.start(kRight, fast);
    QTRY_VERIFY(repeats >= 3);
    repeat.release(kShift);
    QVERIFY(repeat.isRepeating());
    repeat.release(kRight);
    QVERIFY(!repeat.isRepeating());

    repeat.start(kRight, fast);
    repeat.start(kDown, fast);
    repeat.release(kRight);
    QVERIFY(repeat.isRepeating());
    repeat.release(kDown);
    QVERIFY(!repeat.isRepeating());

    repeat.start(kRight, std::nullopt);
    QVERIFY(!repeat.isRepeating());
}

QTEST_GUILESS_MAIN(TestPickKeys)
#include "tst_pickkeys.moc"
