// SPDX-License-Identifier: MIT
// The hotkey half of the desktop services on its own, where a detector thread
// would hide it: what a refused registration leaves behind while its thread
// goes on, which registrations one thread may hold together, and a display
// that goes away.

#include "desktopservices.h"
#include "otherxclient.h"
#include "privatexserver.h"

#include <QDeadlineTimer>
#include <QVector>

#include <atomic>
#include <thread>
#include <QtTest>

namespace {

constexpr std::uint32_t kCtrl = desktop::kModControl;
constexpr std::uint32_t kCtrlShift = desktop::kModControl | desktop::kModShift;
constexpr std::uint32_t kModAlt = 0x0001;
constexpr std::uint32_t kVirtualKey1 = 0x31;
constexpr std::uint32_t kVirtualKey2 = 0x32;
constexpr std::uint32_t kVirtualKeyF1 = 0x70;
constexpr int kWaitMs = 10;
constexpr int kClosedTimeoutMs = 5000;

} // namespace

class TestThreadHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedRegistrationLeavesNothing_data();
    void refusedRegistrationLeavesNothing();
    void registrationsOfOneThread_data();
    void registrationsOfOneThread();
    void unsupportedCombinationsAreRefused_data();
    void unsupportedCombinationsAreRefused();
    void unregisterFreesTheCombination();
    void lostDisplayIsClosed();
    void wakerEndsAWaitForever();
};

void TestThreadHotKeys::initTestCase()
{
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "the tests need an X server in DISPLAY");
}

void TestThreadHotKeys::refusedRegistrationLeavesNothing_data()
{
    QTest::addColumn<std::uint16_t>("heldVariant");

    // The variants are grabbed in turn; a late one failing means earlier ones
    // were already taken and must be given back.
    QTest::newRow("another client holds the NumLock variant") << kNumLockModifier;
    QTest::newRow("another client holds the NumLock and CapsLock variant")
        << std::uint16_t(kNumLockModifier | kCapsLockModifier);
}

void TestThreadHotKeys::refusedRegistrationLeavesNothing()
{
    QFETCH(std::uint16_t, heldVariant);

    OtherXClient holder;
    QVERIFY(holder.grab(kCtrl, kVirtualKey1, heldVariant));

    desktop::ThreadHotKeys hotKeys;
    QVERIFY(!hotKeys.registerHotKey(1, kCtrl | desktop::kModNoRepeat, kVirtualKey1));

    OtherXClient other;
    for (std::uint16_t variant : kLockVariants) {
        if (variant != heldVariant)
            QVERIFY2(other.grab(kCtrl, kVirtualKey1, variant), qPrintable(QString::number(variant)));
    }
}

void TestThreadHotKeys::registrationsOfOneThread_data()
{
    QTest::addColumn<std::uint32_t>("secondId");
    QTest::addColumn<std::uint32_t>("secondModifiers");
    QTest::addColumn<std::uint32_t>("secondKey");
    QTest::addColumn<bool>("accepted");

    // The first registration is always id 1, Ctrl+1.
    QTest::newRow("the same combination under another id") << 2u << kCtrl << kVirtualKey1 << false;
    QTest::newRow("the same id for another combination") << 1u << kCtrl << kVirtualKey2 << false;
    QTest::newRow("the same key with Shift added") << 2u << kCtrlShift << kVirtualKey1 << true;
    QTest::newRow("another key under another id") << 2u << kCtrl << kVirtualKey2 << true;
}

void TestThreadHotKeys::registrationsOfOneThread()
{
    QFETCH(std::uint32_t, secondId);
    QFETCH(std::uint32_t, secondModifiers);
    QFETCH(std::uint32_t, secondKey);
    QFETCH(bool, accepted);

    desktop::ThreadHotKeys hotKeys;
    QVERIFY(hotKeys.registerHotKey(1, kCtrl | desktop::kModNoRepeat, kVirtualKey1));
    QCOMPARE(hotKeys.registerHotKey(secondId, secondModifiers | desktop::kModNoRepeat, secondKey), accepted);

    // A refused second registration must not have disturbed the first.
    hotKeys.unregisterHotKey(1);
    OtherXClient other;
    QVERIFY(other.grab(kCtrl, kVirtualKey1, 0));
}

void TestThreadHotKeys::unsupportedCombinationsAreRefused_data()
{
    QTest::addColumn<std::uint32_t>("modifiers");
    QTest::addColumn<std::uint32_t>("virtualKey");

    QTest::newRow("a key without a mapping (F1)") << kCtrl << kVirtualKeyF1;
    QTest::newRow("a modifier without a mapping (Alt)") << (kCtrl | kModAlt) << kVirtualKey1;
}

void TestThreadHotKeys::unsupportedCombinationsAreRefused()
{
    QFETCH(std::uint32_t, modifiers);
    QFETCH(std::uint32_t, virtualKey);

    desktop::ThreadHotKeys hotKeys;
    QVERIFY(!hotKeys.registerHotKey(1, modifiers, virtualKey));
}

void TestThreadHotKeys::unregisterFreesTheCombination()
{
    desktop::ThreadHotKeys hotKeys;
    QVERIFY(hotKeys.registerHotKey(3, kCtrlShift | desktop::kModNoRepeat, kVirtualKey2));
    hotKeys.unregisterHotKey(3);

    // Free at once, while the thread's connection is still open.
    OtherXClient other;
    for (std::uint16_t variant : kLockVariants)
        QVERIFY2(other.grab(kCtrlShift, kVirtualKey2, variant), qPrintable(QString::number(variant)));
}

void TestThreadHotKeys::lostDisplayIsClosed()
{
    PrivateXServer server(24);
    QVERIFY(server.isRunning());
    server.makeCurrent();
    desktop::ThreadHotKeys hotKeys;
    QVERIFY(hotKeys.registerHotKey(1, kCtrl | desktop::kModNoRepeat, kVirtualKey1));
    desktop::ThreadMessage message{};
    QCOMPARE(hotKeys.peekMessage(&message), desktop::ThreadHotKeys::Peek::Empty);

    server.stop();

    QDeadlineTimer deadline(kClosedTimeoutMs);
    desktop::ThreadHotKeys::Peek peek = desktop::ThreadHotKeys::Peek::Empty;
    while (peek == desktop::ThreadHotKeys::Peek::Empty && !deadline.hasExpired()) {
        QVERIFY(hotKeys.waitForMessage(kWaitMs));
        peek = hotKeys.peekMessage(&message);
    }
    QCOMPARE(peek, desktop::ThreadHotKeys::Peek::Closed);
    QCOMPARE(hotKeys.peekMessage(&message), desktop::ThreadHotKeys::Peek::Closed);
}

void TestThreadHotKeys::wakerEndsAWaitForever()
{
    // An idle hotkey thread waits without a time limit; stopping it rests on
    // the waker alone. Should the wake be lost, the worker hangs and ctest's
    // time limit reports it.
    desktop::Waker waker;
    std::atomic<bool> registered{false};
    std::atomic<int> waitsEnded{0};
    std::thread worker([&] {
        desktop::ThreadHotKeys hotKeys(&waker);
        registered = hotKeys.registerHotKey(1, kCtrl, kVirtualKey2);
        desktop::ThreadMessage message{};
        while (hotKeys.peekMessage(&message) == desktop::ThreadHotKeys::Peek::Message) {
        }
        hotKeys.waitForMessage(desktop::kWaitForever);
        ++waitsEnded;
        // Once woken, later waits end at once too.
        hotKeys.waitForMessage(desktop::kWaitForever);
        ++waitsEnded;
    });
    waker.wake();
    worker.join();
    QVERIFY(registered);
    QCOMPARE(waitsEnded.load(), 2);
}

QTEST_GUILESS_MAIN(TestThreadHotKeys)
#include "tst_threadhotkeys.moc"
