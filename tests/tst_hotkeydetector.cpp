// SPDX-License-Identifier: MIT
// Hotkey detectors on the real X server, pressed through XTEST (xdotool) the
// way a user's keyboard would, with the program's six combinations.

#include "desktopdriver.h"
#include "desktopservices.h"
#include "hotkeycombinations.h"
#include "hotkeydetector.h"
#include "logcapture.h"
#include "otherxclient.h"
#include "privatexserver.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <iterator>
#include <memory>
#include <vector>

namespace {

// Index of Ctrl+2 in kHotKeyCombinations. combinationHeldElsewhere() expects a warning that spells
// out Ctrl+2, so the two must change together.
constexpr int kCtrl2 = 1;

// The pause while a combination is held: well past the repeat delay set below.
constexpr int kHoldMs = 300;
// Arguments for xset: repeat starts after 100 ms, then runs at 50 a second. A key held for kHoldMs
// (300 ms) thus repeats for about 200 ms, some ten times.
const QStringList kFastRepeat = {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("100"),
                                 QStringLiteral("50")};

// One reported press, as "<the detector's keys> id=<id>".
QString pressText(int detector, uint id)
{
    // The id alone is ambiguous, because Ctrl+3 and Ctrl+Shift+3 both report 3. Adding the keys
    // tells which detector reported.
    return QStringLiteral("%1 id=%2").arg(QLatin1String(kHotKeyCombinations[detector].keys)).arg(id);
}

// Detectors connected as the main window connects them: each press arrives
// as a queued call on this (the GUI) thread.
class Detectors
{
public:
    explicit Detectors(const std::vector<int> &which)
    {
        for (int index : which) {
            const HotKeyCombination &c = kHotKeyCombinations[index];
            auto detector = std::make_unique<HotKeyDetector>(c.modifiers, c.vk, c.id, nullptr);
            // With receiver as the context object, presses is touched on its thread only, and it
            // fills only while the event loop runs, hence the QTRY checks. The index is captured
            // because the id does not identify the detector.
            QObject::connect(detector.get(), &HotKeyDetector::hotKeyDetected, &receiver,
                             [this, index](uint id) { presses << pressText(index, id); });
            detectors.push_back(std::move(detector));
            indices.push_back(index);
        }
    }
    // Takes an index into kHotKeyCombinations, not a position: for a set built from {5}, at(5)
    // finds the first detector. Returns null for a combination that was not asked for. Call it
    // before destroy(), which empties detectors but keeps indices.
    HotKeyDetector *at(int index) const
    {
        for (size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] == index)
                return detectors[i].get();
        }
        return nullptr;
    }
    // Ends the detectors early while presses stays readable, so that a test can check what they
    // log on the way out.
    void destroy() { detectors.clear(); }

    // receiver and presses are declared before detectors: members are destroyed in reverse order,
    // so both outlive every detector that may still report to them.
    QObject receiver;
    QStringList presses;

private:
    std::vector<std::unique_ptr<HotKeyDetector>> detectors;
    // Runs parallel to detectors: indices[i] is the combination of detectors[i].
    std::vector<int> indices;
};

std::vector<int> allSix()
{
    return {0, 1, 2, 3, 4, 5};
}

// Turns lock keys on for a test and off again afterwards.
class LockKeys
{
public:
    // A key tap toggles a lock, so this turns the locks on only if they were off before.
    explicit LockKeys(const QStringList &keys)
        : keys(keys)
    {
        for (const QString &key : keys)
            desktopdriver::xdotool({QStringLiteral("key"), key});
    }
    // Runs on a failed check too, since QVERIFY returns from the test function, so the next row
    // does not inherit a lock.
    ~LockKeys()
    {
        for (const QString &key : keys)
            desktopdriver::xdotool({QStringLiteral("key"), key});
    }
    // A copy would tap the keys once more when destroyed and leave the locks on.
    LockKeys(const LockKeys &) = delete;
    LockKeys &operator=(const LockKeys &) = delete;

    static bool isOn(const QString &indicator)
    {
        const QString state = desktopdriver::run(QStringLiteral("xset"), {QStringLiteral("q")}).out;
        // Matches the indicator's own entry, such as "Num Lock:    on"; "off" does not match,
        // because an n must follow the o.
        return state.contains(QRegularExpression(indicator + QStringLiteral(":\\s+on")));
    }

private:
    QStringList keys;
};

// A short auto-repeat delay for a test, and the server's defaults afterwards.
class FastAutoRepeat
{
public:
    FastAutoRepeat() { desktopdriver::run(QStringLiteral("xset"), kFastRepeat); }
    ~FastAutoRepeat() { desktopdriver::run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate")}); }
};

} // namespace

// Detectors register on their own threads, so the tests follow them through the captured log: wait
// for the "registered" lines, press keys, then compare presses and log lines. A key sent before
// that wait might find no grab in place.
class TestHotKeyDetector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachCombinationReachesItsOwnDetector_data();
    void eachCombinationReachesItsOwnDetector();
    void heldCombinationReportsOnePress();
    void debugLines_data();
    void debugLines();
    void combinationHeldElsewhere_data();
    void combinationHeldElsewhere();
    void nothingLeftBehind_data();
    void nothingLeftBehind();
    void lostDisplayEndsQuietly();

private:
    bool waitForRegistered(int count);
    // Replaced before each test, so counts start from zero and cover that test alone.
    std::unique_ptr<LogCapture> log;
};

void TestHotKeyDetector::initTestCase()
{
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "the tests need an X server in DISPLAY");
    // The lock tests rely on NumLock being mod2. Checking it here makes a different key map fail
    // once, with the map printed, instead of as puzzling failures later.
    const QString modifierMap = desktopdriver::run(QStringLiteral("xmodmap"), {QStringLiteral("-pm")}).out;
    QVERIFY2(modifierMap.contains(QRegularExpression(QStringLiteral("mod2\\s+Num_Lock"))),
             qPrintable(modifierMap));
}

void TestHotKeyDetector::init()
{
    log = std::make_unique<LogCapture>();
}

void TestHotKeyDetector::cleanup()
{
    log.reset();
}

bool TestHotKeyDetector::waitForRegistered(int count)
{
    // The space before "registered" keeps "unregistered" lines out of the count. The count covers
    // the whole test so far, so a test with earlier registrations has to add them.
    return desktopdriver::waitFor([&] { return log->count(QtDebugMsg, QStringLiteral(" registered$")) >= count; });
}

void TestHotKeyDetector::eachCombinationReachesItsOwnDetector_data()
{
    QTest::addColumn<int>("detector");
    QTest::addColumn<QStringList>("locks");

    const QStringList none;
    const QStringList numLock{QStringLiteral("Num_Lock")};
    const QStringList capsLock{QStringLiteral("Caps_Lock")};
    const QStringList both{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")};

    QTest::newRow("Ctrl+1") << 0 << none;
    QTest::newRow("Ctrl+2") << 1 << none;
    QTest::newRow("Ctrl+3") << 2 << none;
    QTest::newRow("Ctrl+Shift+1") << 3 << none;
    QTest::newRow("Ctrl+Shift+2") << 4 << none;
    QTest::newRow("Ctrl+Shift+3") << 5 << none;
    // X matches a grab against the exact modifier state, so a lock that is on makes a different
    // combination, which needs a grab of its own.
    QTest::newRow("Ctrl+2 with NumLock on") << 1 << numLock;
    QTest::newRow("Ctrl+Shift+3 with CapsLock on") << 5 << capsLock;
    QTest::newRow("Ctrl+1 with NumLock and CapsLock on") << 0 << both;
    QTest::newRow("Ctrl+Shift+2 with NumLock and CapsLock on") << 4 << both;
}

void TestHotKeyDetector::eachCombinationReachesItsOwnDetector()
{
    QFETCH(int, detector);
    QFETCH(QStringList, locks);

    Detectors detectors(allSix());
    QVERIFY(waitForRegistered(kHotKeyCount));
    const LockKeys lockKeys(locks);
    // Compared in both directions: a row without locks also fails if one was left on.
    QCOMPARE(LockKeys::isOn(QStringLiteral("Num Lock")), locks.contains(QStringLiteral("Num_Lock")));
    QCOMPARE(LockKeys::isOn(QStringLiteral("Caps Lock")), locks.contains(QStringLiteral("Caps_Lock")));

    QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[detector].keys));

    QTRY_COMPARE(detectors.presses, QStringList{pressText(detector, kHotKeyCombinations[detector].id)});
}

void TestHotKeyDetector::heldCombinationReportsOnePress()
{
    Detectors detectors(allSix());
    QVERIFY(waitForRegistered(kHotKeyCount));
    const FastAutoRepeat fastAutoRepeat;
    const QString keys = QString::fromLatin1(kHotKeyCombinations[0].keys);

    QVERIFY(desktopdriver::xdotool({QStringLiteral("keydown"), keys}));
    QTRY_COMPARE(detectors.presses.size(), 1);
    // Waiting is the point here: the server repeats the held key meanwhile.
    QTest::qWait(kHoldMs);
    QVERIFY(desktopdriver::xdotool({QStringLiteral("keyup"), keys}));
    QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[0].keys));

    // Events of one connection arrive in order: any repeat would come before
    // the second press.
    QTRY_COMPARE(detectors.presses, (QStringList{pressText(0, 1), pressText(0, 1)}));
}

void TestHotKeyDetector::debugLines_data()
{
    QTest::addColumn<int>("detector");
    QTest::addColumn<QStringList>("expected");

    // Compared character for character, including the two spaces after "Hotkey" in the last line.
    QTest::newRow("Ctrl+1")
        << 0
        << QStringList{QStringLiteral("Hotkey modifier=0x002 vk=0x31 registered"),
                       QStringLiteral("WM_HOTKEY id=1 modifier=0x002 vk=0x31 received [wParam=1]"),
                       QStringLiteral("Hotkey  modifier=0x002 vk=0x31 unregistered")};
    // Against the first row, Shift turns modifier 0x002 into 0x006 and the digit turns vk 0x31
    // into 0x33; wParam repeats the id.
    QTest::newRow("Ctrl+Shift+3")
        << 5
        << QStringList{QStringLiteral("Hotkey modifier=0x006 vk=0x33 registered"),
                       QStringLiteral("WM_HOTKEY id=3 modifier=0x006 vk=0x33 received [wParam=3]"),
                       QStringLiteral("Hotkey  modifier=0x006 vk=0x33 unregistered")};
}

void TestHotKeyDetector::debugLines()
{
    QFETCH(int, detector);
    QFETCH(QStringList, expected);

    Detectors detectors({detector});
    QVERIFY(waitForRegistered(1));
    QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[detector].keys));
    QTRY_COMPARE(detectors.presses.size(), 1);
    // The press and the log line come from another thread, so both are awaited before the detector
    // goes. The two lines are "registered" and "received".
    QTRY_COMPARE(log->lines(QtDebugMsg).size(), 2);
    // The last line is written before the destructor returns.
    detectors.destroy();

    QCOMPARE(log->lines(QtDebugMsg), expected);
    QCOMPARE(log->lines(QtWarningMsg), QStringList());
    // The category that QT_LOGGING_RULES names to silence them.
    const QStringList categories = log->categories(QtDebugMsg);
    // Without this, an empty list would pass the loop below unchecked.
    QCOMPARE(categories.size(), expected.size());
    for (const QString &category : categories)
        QCOMPARE(category, QStringLiteral("huesnap.hotkeys"));
}

void TestHotKeyDetector::combinationHeldElsewhere_data()
{
    QTest::addColumn<QVector<std::uint16_t>>("heldVariants");

    // Held in the NumLock variant only: the detector grabs the plain variant
    // before it finds out, and has to give it back.
    QTest::newRow("another client holds one lock variant") << QVector<std::uint16_t>{kNumLockModifier};
    QTest::newRow("another client holds every lock variant")
        << QVector<std::uint16_t>(std::begin(kLockVariants), std::end(kLockVariants));
    // An empty list stands for this case: the test then creates a detector for Ctrl+2 instead of
    // grabbing through the other client.
    QTest::newRow("an earlier detector holds it") << QVector<std::uint16_t>();
}

void TestHotKeyDetector::combinationHeldElsewhere()
{
    QFETCH(QVector<std::uint16_t>, heldVariants);
    const HotKeyCombination &ctrl2 = kHotKeyCombinations[kCtrl2];

    const bool heldByDetector = heldVariants.isEmpty();
    OtherXClient holder;
    std::unique_ptr<HotKeyDetector> earlierDetector;
    if (heldByDetector) {
        earlierDetector = std::make_unique<HotKeyDetector>(ctrl2.modifiers, ctrl2.vk, ctrl2.id, nullptr);
        QVERIFY(waitForRegistered(1));
    }
    for (std::uint16_t variant : heldVariants)
        QVERIFY(holder.grab(ctrl2.modifiers, ctrl2.vk, variant));
    // 1 if the earlier detector holds Ctrl+2, otherwise 0. With five of the six new detectors
    // succeeding, the wait below is for 1 + 6 - 1 = 6 lines or 0 + 6 - 1 = 5.
    const int registeredBefore = log->count(QtDebugMsg, QStringLiteral(" registered$"));

    Detectors detectors(allSix());
    // A detector that cannot register ends its thread by itself, without being destroyed.
    QTRY_VERIFY(detectors.at(kCtrl2)->isFinished());
    QVERIFY(waitForRegistered(registeredBefore + kHotKeyCount - 1));
    QTRY_COMPARE(log->lines(QtWarningMsg),
                 QStringList{QStringLiteral("Hotkey Ctrl+2 could not be registered (most likely another "
                                            "program holds it); it will do nothing in this session")});
    QCOMPARE(log->categories(QtWarningMsg), QStringList{QStringLiteral("huesnap.hotkeys")});
    // Only the earlier detector may have logged this line; the refused one must not claim success.
    QCOMPARE(log->lines(QtDebugMsg).count(ctrl2.registeredLine()), heldByDetector ? 1 : 0);

    // The others work.
    QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[2].keys));
    // Ctrl+Shift+2 shares its digit and id with the refused Ctrl+2, so this also shows that the
    // refusal stays with one modifier set.
    QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[4].keys));
    QTRY_COMPARE(detectors.presses, (QStringList{pressText(2, 3), pressText(4, 2)}));

    // Whatever the failed detector grabbed before it failed is free again.
    earlierDetector.reset();
    OtherXClient other;
    for (std::uint16_t variant : kLockVariants) {
        // The holder is still connected and keeps its variants, so those are passed over. With
        // NumLock alone held, the others must be free; with every variant held, none is left to
        // try.
        if (!heldVariants.contains(variant))
            QVERIFY2(other.grab(ctrl2.modifiers, ctrl2.vk, variant), qPrintable(QString::number(variant)));
    }

    detectors.destroy();
    // The refused detector logs no "unregistered" line even when destroyed; the one counted
    // belongs to the earlier detector.
    QCOMPARE(log->lines(QtDebugMsg).count(ctrl2.unregisteredLine()), heldByDetector ? 1 : 0);
}

void TestHotKeyDetector::nothingLeftBehind_data()
{
    QTest::addColumn<bool>("pressFirst");

    QTest::newRow("destroyed at once") << false;
    QTest::newRow("destroyed after a press") << true;
}

void TestHotKeyDetector::nothingLeftBehind()
{
    QFETCH(bool, pressFirst);

    {
        // The inner block destroys the detectors before the counts below are taken.
        Detectors detectors(allSix());
        if (pressFirst) {
            QVERIFY(waitForRegistered(kHotKeyCount));
            QVERIFY(desktopdriver::pressKeys(kHotKeyCombinations[3].keys));
            QTRY_COMPARE(detectors.presses.size(), 1);
        }
    }
    // Even a detector destroyed before its first turn has registered and
    // unregistered by now.
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral(" registered$")), kHotKeyCount);
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral(" unregistered$")), kHotKeyCount);

    // A separate client is needed: X refuses a grab only when another client holds the same
    // combination, so success here proves that it was released.
    OtherXClient other;
    for (const HotKeyCombination &c : kHotKeyCombinations) {
        for (std::uint16_t variant : kLockVariants)
            QVERIFY2(other.grab(c.modifiers, c.vk, variant), c.keys);
    }
}

void TestHotKeyDetector::lostDisplayEndsQuietly()
{
    PrivateXServer server(24);
    QVERIFY(server.isRunning());
    // Has to come before the detector is created, so that it connects to the private server and
    // not to the one the other tests use.
    server.makeCurrent();
    const HotKeyCombination &ctrl1 = kHotKeyCombinations[0];
    HotKeyDetector detector(ctrl1.modifiers, ctrl1.vk, ctrl1.id, nullptr);
    QVERIFY(waitForRegistered(1));
    // Only after the detector has registered, so that it is surely connected to the private server
    // by then.
    server.restoreDisplay();

    server.stop();

    QTRY_VERIFY(detector.isFinished());
    QCOMPARE(log->lines(QtWarningMsg), QStringList());
    // The detector object still exists here, so this line comes from its thread ending after the
    // connection was lost, not from its destructor.
    QCOMPARE(log->lines(QtDebugMsg).last(), ctrl1.unregisteredLine());
}

QTEST_GUILESS_MAIN(TestHotKeyDetector)
#include "tst_hotkeydetector.moc"
