// SPDX-License-Identifier: MIT
#include "desktopdriver.h"
#include "kglobalaccelhotkeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace desktopdriver;

namespace {

// Registers a combination for another program with the service, as that
// program's own KDE library would.
QDBusMessage callService(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
        method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

const QString kOtherComponent = QStringLiteral("org.example.Other");
const QString kOtherAction = QStringLiteral("other-action");

bool holdForAnotherProgram(const QList<int> &keys)
{
    const QStringList id{kOtherComponent, kOtherAction, QStringLiteral("Other"), QStringLiteral("Something else")};
    auto call = callService;
    qDBusRegisterMetaType<QList<int>>();
    if (call(QStringLiteral("doRegister"), {id}).type() == QDBusMessage::ErrorMessage)
        return false;
    const QDBusReply<QList<int>> granted = call(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), 2u});
    return granted.isValid() && granted.value() == keys;
}

void releaseForAnotherProgram()
{
    callService(QStringLiteral("unregister"), {kOtherComponent, kOtherAction});
}

// Starts the registration and waits until it is settled: true once registered.
bool registered(KGlobalAccelHotKeys &hotKeys)
{
    QSignalSpy done(&hotKeys, &KGlobalAccelHotKeys::registered);
    QSignalSpy failed(&hotKeys, &KGlobalAccelHotKeys::failed);
    hotKeys.start();
    QDeadlineTimer deadline(30000);
    while (done.isEmpty() && failed.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!failed.isEmpty())
        qWarning("The registration failed: %s", qPrintable(failed.at(0).at(0).toString()));
    return done.count() == 1 && failed.isEmpty();
}

} // namespace

// The six hotkeys through KDE's global shortcut service, the real kglobalaccel5
// grabbing keys on the test's X server; the presses are real key events sent
// through XTEST.
class TestKGlobalAccelHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pressesReachTheirRow_data();
    void pressesReachTheirRow();
    void combinationHeldElsewhereIsReported();
    void inactiveOnceDestroyed();
};

void TestKGlobalAccelHotKeys::initTestCase()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(QStringLiteral("org.kde.kglobalaccel")))
        QSKIP("no KDE global shortcut service on the session bus: run through tests/hotkeys/with-kglobalaccel.sh");
}

void TestKGlobalAccelHotKeys::pressesReachTheirRow_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<uint>("row");

    QTest::newRow("Ctrl+1") << "ctrl+1" << false << 1u;
    QTest::newRow("Ctrl+2") << "ctrl+2" << false << 2u;
    QTest::newRow("Ctrl+3") << "ctrl+3" << false << 3u;
    QTest::newRow("Ctrl+Shift+1") << "ctrl+shift+1" << true << 1u;
    QTest::newRow("Ctrl+Shift+2") << "ctrl+shift+2" << true << 2u;
    QTest::newRow("Ctrl+Shift+3") << "ctrl+shift+3" << true << 3u;
}

void TestKGlobalAccelHotKeys::pressesReachTheirRow()
{
    QFETCH(QString, keys);
    QFETCH(bool, copy);
    QFETCH(uint, row);

    KGlobalAccelHotKeys hotKeys(QDBusConnection::sessionBus());
    QVERIFY(registered(hotKeys));
    QCOMPARE(hotKeys.refused(), QStringList());
    QSignalSpy samples(&hotKeys, &KGlobalAccelHotKeys::sampleRequested);
    QSignalSpy copies(&hotKeys, &KGlobalAccelHotKeys::copyRequested);

    QVERIFY(xdotool({"key", keys}));
    QSignalSpy &expected = copy ? copies : samples;
    QTRY_COMPARE(expected.count(), 1);
    QCOMPARE(expected.at(0).at(0).toUInt(), row);
    QCOMPARE(samples.count() + copies.count(), 1);
}

void TestKGlobalAccelHotKeys::combinationHeldElsewhereIsReported()
{
    // Shortcuts that Huesnap registered keep their keys while it is not
    // running; the service forgets copy-2 first, so that another program can
    // take its keys, as if Huesnap had never run.
    callService(QStringLiteral("unregister"), {QStringLiteral("org.example.Huesnap"), QStringLiteral("copy-2")});
    // Both ways the keys may be read: Ctrl+Shift+2 and, on a US layout, Ctrl+@.
    QVERIFY(holdForAnotherProgram({int(Qt::CTRL) | int(Qt::SHIFT) | Qt::Key_2, int(Qt::CTRL) | Qt::Key_At}));

    KGlobalAccelHotKeys hotKeys(QDBusConnection::sessionBus());
    QTest::ignoreMessage(QtWarningMsg, "Hotkey Ctrl+Shift+2 could not be registered (most likely another program "
                                       "holds it); it will do nothing in this session");
    QVERIFY(registered(hotKeys));
    QCOMPARE(hotKeys.refused(), QStringList{QStringLiteral("Ctrl+Shift+2")});

    // The others still work; the held one does not reach us.
    QSignalSpy copies(&hotKeys, &KGlobalAccelHotKeys::copyRequested);
    QVERIFY(xdotool({"key", "ctrl+shift+2"}));
    QVERIFY(xdotool({"key", "ctrl+shift+3"}));
    QTRY_COMPARE(copies.count(), 1);
    QCOMPARE(copies.at(0).at(0).toUInt(), 3u);
}

void TestKGlobalAccelHotKeys::cleanup()
{
    releaseForAnotherProgram();
}

void TestKGlobalAccelHotKeys::inactiveOnceDestroyed()
{
    auto hotKeys = std::make_unique<KGlobalAccelHotKeys>(QDBusConnection::sessionBus());
    QVERIFY(registered(*hotKeys));
    hotKeys.reset();

    // A later instance (the next start) gets its presses, and none is left
    // queued from the first.
    KGlobalAccelHotKeys next(QDBusConnection::sessionBus());
    QVERIFY(registered(next));
    QSignalSpy samples(&next, &KGlobalAccelHotKeys::sampleRequested);
    QVERIFY(xdotool({"key", "ctrl+1"}));
    QTRY_COMPARE(samples.count(), 1);
}

QTEST_MAIN(TestKGlobalAccelHotKeys)
#include "tst_kglobalaccelhotkeys.moc"
