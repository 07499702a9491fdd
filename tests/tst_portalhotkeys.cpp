// SPDX-License-Identifier: MIT
#include "desktophotkeys.h"
#include "logcapture.h"
#include "portalbackend.h"
#include "shortcutactions.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using portalbackend::Desktop;

namespace {

constexpr int kRouteTimeoutMs = 30000;
constexpr int kPressTimeoutMs = 10000;

const QString kClosedWarning = QStringLiteral("The desktop closed the portal's global shortcuts session");

} // namespace

// The portal route of the hotkeys against the real xdg-desktop-portal front
// end, with a GlobalShortcuts back end of the test's own behind it on a
// session bus of the test's own: what the desktop binds, presses and ends
// reaches Huesnap's six actions.
class TestPortalHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bindsTheSixWithTheirKeys();
    void eachPressFiresItsActionOnce_data();
    void eachPressFiresItsActionOnce();
    void sessionEndedByTheDesktopHandsOver();
    void partialBinding_data();
    void partialBinding();
    void endingWhileAskedClosesRequestAndSession();

private:
    // Starts the hotkeys and waits for their first route.
    DesktopHotKeys::Route startHotKeys();

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<DesktopHotKeys> hotKeys;
    std::unique_ptr<QSignalSpy> samples;
    std::unique_ptr<QSignalSpy> copies;
    std::unique_ptr<QSignalSpy> routes;
};

void TestPortalHotKeys::init()
{
    qRegisterMetaType<DesktopHotKeys::Route>();
    desktop = std::make_unique<Desktop>();
    const QString trouble = desktop->start();
    if (!trouble.isEmpty())
        QSKIP(qPrintable(trouble));
    hotKeys = std::make_unique<DesktopHotKeys>();
    samples = std::make_unique<QSignalSpy>(hotKeys.get(), &DesktopHotKeys::sampleRequested);
    copies = std::make_unique<QSignalSpy>(hotKeys.get(), &DesktopHotKeys::copyRequested);
    routes = std::make_unique<QSignalSpy>(hotKeys.get(), &DesktopHotKeys::routeChosen);
}

void TestPortalHotKeys::cleanup()
{
    routes.reset();
    copies.reset();
    samples.reset();
    hotKeys.reset();
    desktop.reset();
}

DesktopHotKeys::Route TestPortalHotKeys::startHotKeys()
{
    hotKeys->start();
    QDeadlineTimer deadline(kRouteTimeoutMs);
    while (routes->isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    if (hotKeys->route() != DesktopHotKeys::Route::Portal)
        qInfo("Not the portal; the front end said:\n%s", qPrintable(desktop->frontEndLog()));
    return hotKeys->route();
}

// What the back end is asked for: the six ids, each with a description and
// the keys in the portal's trigger notation, as an a(sa{sv}) list that the
// front end checked and passed on.
void TestPortalHotKeys::bindsTheSixWithTheirKeys()
{
    QCOMPARE(startHotKeys(), DesktopHotKeys::Route::Portal);
    QMap<QString, QString> triggers;
    for (const PortalShortcut &shortcut : desktop->shortcuts.asked) {
        triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
        QVERIFY(!shortcut.properties.value(QStringLiteral("description")).toString().isEmpty());
    }
    const QMap<QString, QString> expected{
        {QStringLiteral("sample-1"), QStringLiteral("CTRL+1")}, {QStringLiteral("sample-2"), QStringLiteral("CTRL+2")},
        {QStringLiteral("sample-3"), QStringLiteral("CTRL+3")}, {QStringLiteral("copy-1"), QStringLiteral("CTRL+SHIFT+1")},
        {QStringLiteral("copy-2"), QStringLiteral("CTRL+SHIFT+2")}, {QStringLiteral("copy-3"), QStringLiteral("CTRL+SHIFT+3")},
    };
    QCOMPARE(triggers, expected);
    // The shortcuts travel with BindShortcuts; CreateSession carries no
    // list (one that did would not get past the front end anyway).
    QVERIFY2(!desktop->shortcuts.sessionOptions.contains(QStringLiteral("shortcuts")),
             qPrintable(desktop->shortcuts.sessionOptions.join(QLatin1Char(' '))));
}

void TestPortalHotKeys::eachPressFiresItsActionOnce_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("sample");
    QTest::addColumn<uint>("row");
    for (const ShortcutAction &action : shortcutActions())
        QTest::newRow(action.id) << QString::fromLatin1(action.id) << (action.kind == ShortcutAction::Kind::Sample)
                                 << action.row;
}

// Each press (Activated, then Deactivated on release) fires its action once,
// and a second press once more; a change of keys by the desktop's user does
// not disturb that.
void TestPortalHotKeys::eachPressFiresItsActionOnce()
{
    QFETCH(QString, id);
    QFETCH(bool, sample);
    QFETCH(uint, row);
    QCOMPARE(startHotKeys(), DesktopHotKeys::Route::Portal);
    QSignalSpy &fired = sample ? *samples : *copies;
    QSignalSpy &other = sample ? *copies : *samples;

    desktop->shortcuts.press(id);
    QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, kPressTimeoutMs);
    QCOMPARE(fired.at(0).at(0).toUInt(), row);

    desktop->shortcuts.changeTriggers();
    desktop->shortcuts.press(id);
    QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 2, kPressTimeoutMs);
    QCOMPARE(fired.at(1).at(0).toUInt(), row);
    // A press of another of the six, as a marker that everything sent before
    // it has arrived: no extra action came with the releases.
    const QString marker = sample ? QStringLiteral("copy-3") : QStringLiteral("sample-3");
    desktop->shortcuts.press(marker);
    QTRY_COMPARE_WITH_TIMEOUT(other.count(), 1, kPressTimeoutMs);
    QCOMPARE(fired.count(), 2);
    QCOMPARE(routes->count(), 1);
}

// The desktop ends the session: one warning, the next route takes over, and
// Huesnap asks for no new session behind the user's back.
void TestPortalHotKeys::sessionEndedByTheDesktopHandsOver()
{
    LogCapture log;
    QCOMPARE(startHotKeys(), DesktopHotKeys::Route::Portal);

    // The front end follows the back end's session through a watch of its
    // own, which may not be there yet right after the binding: a Closed sent
    // at once was lost in about one run in five here, before it reached
    // Huesnap. So the desktop says it again until the route changes.
    QDeadlineTimer deadline(kRouteTimeoutMs);
    while (routes->count() < 2 && !deadline.hasExpired()) {
        desktop->shortcuts.closeSessions(false);
        if (QTest::qWaitFor([&] { return routes->count() >= 2; }, 2000))
            break;
    }
    desktop->shortcuts.closeSessions();
    QCOMPARE(routes->count(), 2);
    // KDE's service where one runs on this bus, otherwise only the command.
    QVERIFY(hotKeys->route() == DesktopHotKeys::Route::KGlobalAccel
            || hotKeys->route() == DesktopHotKeys::Route::CommandOnly);
    QCOMPARE(log.count(QtWarningMsg, kClosedWarning), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("portal")), 1);
    QVERIFY(desktop->shortcuts.lastSession().isEmpty());
}

void TestPortalHotKeys::partialBinding_data()
{
    QTest::addColumn<bool>("answerWithoutList");
    QTest::addColumn<QStringList>("granted");
    QTest::addColumn<bool>("portalKept");

    // KDE Plasma 5.27: success, and no list at all.
    QTest::newRow("no list") << true << QStringList() << false;
    QTest::newRow("none of the six") << false << QStringList() << false;
    QTest::newRow("two of the six") << false
                                    << QStringList{QStringLiteral("sample-1"), QStringLiteral("copy-3")} << true;
    QTest::newRow("ids not asked for") << false << QStringList{QStringLiteral("sample-9"), QStringLiteral("")}
                                       << false;
}

// A back end that binds only some of the six keeps the portal for those and
// reports each left out in one warning, in the words of the other routes; one
// that binds none leaves the way to the next route.
void TestPortalHotKeys::partialBinding()
{
    QFETCH(bool, answerWithoutList);
    QFETCH(QStringList, granted);
    QFETCH(bool, portalKept);
    desktop->shortcuts.answerWithoutList = answerWithoutList;
    desktop->shortcuts.granted = granted;
    LogCapture log;

    const DesktopHotKeys::Route route = startHotKeys();
    if (!portalKept) {
        QVERIFY(route == DesktopHotKeys::Route::KGlobalAccel || route == DesktopHotKeys::Route::CommandOnly);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("was not bound by the desktop portal")), 0);
        return;
    }
    QCOMPARE(route, DesktopHotKeys::Route::Portal);
    QStringList missing;
    for (const ShortcutAction &action : shortcutActions()) {
        if (!granted.contains(QString::fromLatin1(action.id)))
            missing << QStringLiteral("Hotkey %1 was not bound by the desktop portal (the desktop or its user left "
                                      "it out); it will do nothing in this session")
                           .arg(shortcutKeysText(action));
    }
    QCOMPARE(log.lines(QtWarningMsg).filter(QStringLiteral("was not bound")), missing);

    desktop->shortcuts.press(QStringLiteral("sample-1"));
    desktop->shortcuts.press(QStringLiteral("copy-3"));
    QTRY_COMPARE_WITH_TIMEOUT(copies->count(), 1, kPressTimeoutMs);
    QCOMPARE(samples->count(), 1);
    QCOMPARE(samples->at(0).at(0).toUInt(), 1u);
    QCOMPARE(copies->at(0).at(0).toUInt(), 3u);
}

// Huesnap ends while the desktop still asks its user about the shortcuts:
// the request and the session are closed at the desktop, so that its dialog
// goes away with the program.
void TestPortalHotKeys::endingWhileAskedClosesRequestAndSession()
{
    desktop->shortcuts.holdBinding = true;
    hotKeys->start();
    QTRY_VERIFY_WITH_TIMEOUT(desktop->shortcuts.heldBinding, kRouteTimeoutMs);
    const QString session = desktop->shortcuts.lastSession();
    QVERIFY(!desktop->shortcuts.heldBinding->closed);
    QVERIFY(!desktop->shortcuts.sessionClosedByClient(session));

    routes.reset();
    copies.reset();
    samples.reset();
    hotKeys.reset();
    QTRY_VERIFY_WITH_TIMEOUT(desktop->shortcuts.heldBinding && desktop->shortcuts.heldBinding->closed,
                             kPressTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(desktop->shortcuts.sessionClosedByClient(session), kPressTimeoutMs);
}

QTEST_GUILESS_MAIN(TestPortalHotKeys)
#include "tst_portalhotkeys.moc"
