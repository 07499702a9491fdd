// SPDX-License-Identifier: MIT
// The Wayland client core against a real headless sway: globals bound at the
// versions asked for or refused with a reason, hidden globals, and a
// compositor that goes away while the connection is served from the event
// loop (a second sway of the test's own, which it ends).
#include "logcapture.h"
#include "ownsway.h"
#include "wayland/client/waylandconnection.h"
#include "wayland/client/waylandseat.h"

#include <QTest>

#include <memory>

class TestWaylandClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bindsWithinVersions_data();
    void bindsWithinVersions();
    void hiddenGlobalsAreLeftOut();
    void compositorGoneEndsTheWatch();
};

void TestWaylandClient::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QSKIP("Needs a Wayland session (run through run-in-session.sh)");
}

void TestWaylandClient::bindsWithinVersions_data()
{
    // Versions relative to what the compositor offers for wl_compositor.
    QTest::addColumn<int>("minAboveOffered");
    QTest::addColumn<int>("maxAboveOffered");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("boundAboveOffered");

    QTest::newRow("needed above the offer: refused, with the reason") << 1 << 5 << false << 0;
    QTest::newRow("wanted above the offer: the offer") << -1 << 5 << true << 0;
    QTest::newRow("wanted below the offer: the one wanted") << -1 << -1 << true << -1;
    QTest::newRow("needed and wanted exactly the offer") << 0 << 0 << true << 0;
}

void TestWaylandClient::bindsWithinVersions()
{
    QFETCH(int, minAboveOffered);
    QFETCH(int, maxAboveOffered);
    QFETCH(bool, bound);
    QFETCH(int, boundAboveOffered);

    desktop::WaylandConnection connection;
    QVERIFY(connection.open());
    const desktop::WaylandConnection::Global *global = connection.find(wl_compositor_interface);
    QVERIFY(global);
    const int offered = int(global->version);
    if (offered < 2)
        QSKIP("The compositor offers wl_compositor at version 1, below which no version can be asked for");

    LogCapture log;
    std::uint32_t boundVersion = 0;
    auto *compositor = connection.bind<wl_compositor>(wl_compositor_interface, std::uint32_t(offered + minAboveOffered),
                                                      std::uint32_t(offered + maxAboveOffered), &boundVersion);
    QCOMPARE(compositor != nullptr, bound);
    const QStringList refusals = log.lines(QtWarningMsg);
    if (!bound) {
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals.first(), QStringLiteral("The compositor offers wl_compositor at version %1 only; Huesnap "
                                                  "needs version %2")
                                       .arg(offered)
                                       .arg(offered + minAboveOffered));
        QCOMPARE(log.categories(QtWarningMsg).first(), QStringLiteral("huesnap.wayland"));
        return;
    }
    QVERIFY(refusals.isEmpty());
    QCOMPARE(int(boundVersion), offered + boundAboveOffered);
    QCOMPARE(int(wl_compositor_get_version(compositor)), offered + boundAboveOffered);
    // The compositor took the bind as it was asked: the connection still stands.
    QVERIFY(connection.roundtrip());
    QVERIFY(connection.isUsable());
    wl_compositor_destroy(compositor);
}

void TestWaylandClient::hiddenGlobalsAreLeftOut()
{
    desktop::WaylandConnection shown;
    QVERIFY(shown.open());
    QVERIFY(shown.find(wl_seat_interface));
    QVERIFY(shown.find(wl_shm_interface));

    desktop::WaylandConnection hiding;
    QVERIFY(hiding.open({QByteArrayLiteral("wl_seat"), QByteArrayLiteral("no_such_interface")}));
    QVERIFY(!hiding.find(wl_seat_interface));
    QVERIFY(hiding.find(wl_shm_interface));
    desktop::WaylandSeat seat(nullptr, desktop::WaylandSeat::NoDevice);
    QVERIFY(!seat.bind(hiding, desktop::WaylandSeat::kNewestVersion));
    QVERIFY(!seat.isBound());
    QCOMPARE(hiding.globals().size() + 1, shown.globals().size());
}

// The sway of the session stays; one of the test's own is ended under a
// connection served from the event loop.
void TestWaylandClient::compositorGoneEndsTheWatch()
{
    OwnSway sway;
    QVERIFY(sway.start());
    auto connection = std::make_unique<desktop::WaylandConnection>();
    QVERIFY(sway.connected([&connection] { return connection->open(); }));
    QVERIFY(connection->find(wl_compositor_interface));

    int handled = 0;
    int lost = 0;
    bool usableWhenLost = true;
    desktop::WaylandConnection *served = connection.get();
    connection->watch([&handled] { ++handled; },
                      [&lost, &usableWhenLost, served] {
                          ++lost;
                          usableWhenLost = served->isUsable();
                      });
    // Served: a sync's answer is read from the event loop.
    wl_callback *sync = wl_display_sync(connection->display());
    QVERIFY(connection->flush());
    QTRY_VERIFY(handled > 0);
    wl_callback_destroy(sync);
    QCOMPARE(lost, 0);

    QVERIFY(sway.kill());
    QTRY_COMPARE(lost, 1);
    QVERIFY(!usableWhenLost);
    const int handledAtLoss = handled;
    // A closed socket stays readable: a watch that went on would be called
    // on every pass of the event loop.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(lost, 1);
    QCOMPARE(handled, handledAtLoss);
    QVERIFY(!connection->isUsable());
    QVERIFY(!connection->dispatchPending());
    QVERIFY(!connection->flush());
    connection.reset();
}

QTEST_GUILESS_MAIN(TestWaylandClient)
#include "tst_waylandclient.moc"
