// Hotkey detectors on the real X server, pressed through XTEST (xdotool) the
// way a user's keyboard would, with the program's six combinations.

#include "desktopdriver.h"
#include "desktopservices.h"
#include "hotkeydetector.h"
#include "otherxclient.h"
#include "privatexserver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <iterator>
#include <memory>
#include <vector>

namespace {

struct Combination {
    uint modifier;
    uint vk;
    uint id;
    const char *keys; // as xdotool names them
};

// The program's six hotkeys, in the order the main window creates them.
const Combination kCombinations[] = {
    {desktop::kModControl, 0x31, 1, "ctrl+1"},
    {desktop::kModControl, 0x32, 2, "ctrl+2"},
    {desktop::kModControl, 0x33, 3, "ctrl+3"},
    {desktop::kModControl | desktop::kModShift, 0x31, 1, "ctrl+shift+1"},
    {desktop::kModControl | desktop::kModShift, 0x32, 2, "ctrl+shift+2"},
    {desktop::kModControl | desktop::kModShift, 0x33, 3, "ctrl+shift+3"},
};
constexpr int kCombinationCount = int(std::size(kCombinations));
constexpr int kCtrl2 = 1;

// The pause while a combination is held: well past the repeat delay set below.
constexpr int kHoldMs = 300;
const QStringList kFastRepeat = {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("100"),
                                 QStringLiteral("50")};

// Every log line of every thread, in the order written.
class LogCapture
{
public:
    LogCapture()
    {
        instance = this;
        previous = qInstallMessageHandler(handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines(QtMsgType type) const
    {
        QMutexLocker locker(&mutex);
        QStringList result;
        for (const Line &line : captured) {
            if (line.type == type)
                result << line.text;
        }
        return result;
    }
    // The logging category of each line of that type.
    QStringList categories(QtMsgType type) const
    {
        QMutexLocker locker(&mutex);
        QStringList result;
        for (const Line &line : captured) {
            if (line.type == type)
                result << line.category;
        }
        return result;
    }
    int count(QtMsgType type, const QString &pattern) const
    {
        return lines(type).filter(QRegularExpression(pattern)).size();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker locker(&instance->mutex);
            instance->captured.append({type, QString::fromLatin1(context.category), message});
        }
        instance->previous(type, context, message);
    }

    static LogCapture *instance;
    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };
    QVector<Line> captured;
};
LogCapture *LogCapture::instance = nullptr;

// One reported press, as "<the detector's keys> id=<id>".
QString pressText(int detector, uint id)
{
    return QStringLiteral("%1 id=%2").arg(QLatin1String(kCombinations[detector].keys)).arg(id);
}

// Detectors connected as the main window connects them: each press arrives
// as a queued call on this (the GUI) thread.
class Detectors
{
public:
    explicit Detectors(const std::vector<int> &which)
    {
        for (int index : which) {
            const Combination &c = kCombinations[index];
            auto detector = std::make_unique<HotKeyDetector>(c.modifier, c.vk, c.id, nullptr);
            QObject::connect(detector.get(), &HotKeyDetector::hotKeyDetected, &receiver,
                             [this, index](uint id) { presses << pressText(index, id); });
            detectors.push_back(std::move(detector));
            indices.push_back(index);
        }
    }
    HotKeyDetector *at(int index) const
    {
        for (size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] == index)
                return detectors[i].get();
        }
        return nullptr;
    }
    void destroy() { detectors.clear(); }

    QObject receiver;
    QStringList presses;

private:
    std::vector<std::unique_ptr<HotKeyDetector>> detectors;
    std::vector<int> indices;
};

std::vector<int> allSix()
{
    return {0, 1, 2, 3, 4, 5};
}

QString registeredLine(const Combination &c)
{
    return QString::asprintf("Hotkey modifier=0x0%02x vk=0x%02x registered", c.modifier, c.vk);
}

QString unregisteredLine(const Combination &c)
{
    return QString::asprintf("Hotkey  modifier=0x0%02x vk=0x%02x unregistered", c.modifier, c.vk);
}

bool press(const char *keys)
{
    return desktopdriver::xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
}

// Turns lock keys on for a test and off again afterwards.
class LockKeys
{
public:
    explicit LockKeys(const QStringList &keys)
        : keys(keys)
    {
        for (const QString &key : keys)
            desktopdriver::xdotool({QStringLiteral("key"), key});
    }
    ~LockKeys()
    {
        for (const QString &key : keys)
            desktopdriver::xdotool({QStringLiteral("key"), key});
    }
    LockKeys(const LockKeys &) = delete;
    LockKeys &operator=(const LockKeys &) = delete;

    static bool isOn(const QString &indicator)
    {
        const QString state = desktopdriver::run(QStringLiteral("xset"), {QStringLiteral("q")}).out;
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
    std::unique_ptr<LogCapture> log;
};

void TestHotKeyDetector::initTestCase()
{
    QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "the tests need an X server in DISPLAY");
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
    QVERIFY(waitForRegistered(kCombinationCount));
    const LockKeys lockKeys(locks);
    QCOMPARE(LockKeys::isOn(QStringLiteral("Num Lock")), locks.contains(QStringLiteral("Num_Lock")));
    QCOMPARE(LockKeys::isOn(QStringLiteral("Caps Lock")), locks.contains(QStringLiteral("Caps_Lock")));

    QVERIFY(press(kCombinations[detector].keys));

    QTRY_COMPARE(detectors.presses, QStringList{pressText(detector, kCombinations[detector].id)});
}

void TestHotKeyDetector::heldCombinationReportsOnePress()
{
    Detectors detectors(allSix());
    QVERIFY(waitForRegistered(kCombinationCount));
    const FastAutoRepeat fastAutoRepeat;
    const QString keys = QString::fromLatin1(kCombinations[0].keys);

    QVERIFY(desktopdriver::xdotool({QStringLiteral("keydown"), keys}));
    QTRY_COMPARE(detectors.presses.size(), 1);
    // Waiting is the point here: the server repeats the held key meanwhile.
    QTest::qWait(kHoldMs);
    QVERIFY(desktopdriver::xdotool({QStringLiteral("keyup"), keys}));
    QVERIFY(press(kCombinations[0].keys));

    // Events of one connection arrive in order: any repeat would come before
    // the second press.
    QTRY_COMPARE(detectors.presses, (QStringList{pressText(0, 1), pressText(0, 1)}));
}

void TestHotKeyDetector::debugLines_data()
{
    QTest::addColumn<int>("detector");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Ctrl+1")
        << 0
        << QStringList{QStringLiteral("Hotkey modifier=0x002 vk=0x31 registered"),
                       QStringLiteral("WM_HOTKEY id=1 modifier=0x002 vk=0x31 received [wParam=1]"),
                       QStringLiteral("Hotkey  modifier=0x002 vk=0x31 unregistered")};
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
    QVERIFY(press(kCombinations[detector].keys));
    QTRY_COMPARE(detectors.presses.size(), 1);
    QTRY_COMPARE(log->lines(QtDebugMsg).size(), 2);
    // The last line is written before the destructor returns.
    detectors.destroy();

    QCOMPARE(log->lines(QtDebugMsg), expected);
    QCOMPARE(log->lines(QtWarningMsg), QStringList());
    // The category that QT_LOGGING_RULES names to silence them.
    const QStringList categories = log->categories(QtDebugMsg);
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
    QTest::newRow("an earlier detector holds it") << QVector<std::uint16_t>();
}

void TestHotKeyDetector::combinationHeldElsewhere()
{
    QFETCH(QVector<std::uint16_t>, heldVariants);
    const Combination &ctrl2 = kCombinations[kCtrl2];

    const bool heldByDetector = heldVariants.isEmpty();
    OtherXClient holder;
    std::unique_ptr<HotKeyDetector> earlierDetector;
    if (heldByDetector) {
        earlierDetector = std::make_unique<HotKeyDetector>(ctrl2.modifier, ctrl2.vk, ctrl2.id, nullptr);
        QVERIFY(waitForRegistered(1));
    }
    for (std::uint16_t variant : heldVariants)
        QVERIFY(holder.grab(ctrl2.modifier, ctrl2.vk, variant));
    const int registeredBefore = log->count(QtDebugMsg, QStringLiteral(" registered$"));

    Detectors detectors(allSix());
    QTRY_VERIFY(detectors.at(kCtrl2)->isFinished());
    QVERIFY(waitForRegistered(registeredBefore + kCombinationCount - 1));
    QTRY_COMPARE(log->lines(QtWarningMsg),
                 QStringList{QStringLiteral("Hotkey Ctrl+2 could not be registered (most likely another "
                                            "program holds it); it will do nothing in this session")});
    QCOMPARE(log->categories(QtWarningMsg), QStringList{QStringLiteral("huesnap.hotkeys")});
    QCOMPARE(log->lines(QtDebugMsg).count(registeredLine(ctrl2)), heldByDetector ? 1 : 0);

    // The others work.
    QVERIFY(press(kCombinations[2].keys));
    QVERIFY(press(kCombinations[4].keys));
    QTRY_COMPARE(detectors.presses, (QStringList{pressText(2, 3), pressText(4, 2)}));

    // Whatever the failed detector grabbed before it failed is free again.
    earlierDetector.reset();
    OtherXClient other;
    for (std::uint16_t variant : kLockVariants) {
        if (!heldVariants.contains(variant))
            QVERIFY2(other.grab(ctrl2.modifier, ctrl2.vk, variant), qPrintable(QString::number(variant)));
    }

    detectors.destroy();
    QCOMPARE(log->lines(QtDebugMsg).count(unregisteredLine(ctrl2)), heldByDetector ? 1 : 0);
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
        Detectors detectors(allSix());
        if (pressFirst) {
            QVERIFY(waitForRegistered(kCombinationCount));
            QVERIFY(press(kCombinations[3].keys));
            QTRY_COMPARE(detectors.presses.size(), 1);
        }
    }
    // Even a detector destroyed before its first turn has registered and
    // unregistered by now.
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral(" registered$")), kCombinationCount);
    QCOMPARE(log->count(QtDebugMsg, QStringLiteral(" unregistered$")), kCombinationCount);

    OtherXClient other;
    for (const Combination &c : kCombinations) {
        for (std::uint16_t variant : kLockVariants)
            QVERIFY2(other.grab(c.modifier, c.vk, variant), c.keys);
    }
}

void TestHotKeyDetector::lostDisplayEndsQuietly()
{
    PrivateXServer server(24);
    QVERIFY(server.isRunning());
    server.makeCurrent();
    HotKeyDetector detector(desktop::kModControl, 0x31, 1, nullptr);
    QVERIFY(waitForRegistered(1));
    server.restoreDisplay();

    server.stop();

    QTRY_VERIFY(detector.isFinished());
    QCOMPARE(log->lines(QtWarningMsg), QStringList());
    QCOMPARE(log->lines(QtDebugMsg).last(), unregisteredLine(kCombinations[0]));
}

QTEST_GUILESS_MAIN(TestHotKeyDetector)
#include "tst_hotkeydetector.moc"
