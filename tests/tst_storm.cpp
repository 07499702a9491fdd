// SPDX-License-Identifier: MIT
// A storm of hotkey presses on the real program, sent through XTEST as fast
// as the server takes them, while the pointer moves over a ramp whose every
// column has a colour of its own: the colour text of a row tells where the
// pointer stood when that row was sampled.

#include "clipboardwatch.h"
#include "desktopdriver.h"
#include "desktopservices.h"
#include "fakeinput.h"
#include "hotkeycombinations.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <array>
#include <random>

using namespace desktopdriver;

namespace {

constexpr int kStormPresses = 1000;
constexpr int kStormTimeoutMs = 30000;
constexpr std::uint8_t kRampBlue = 0x5a;
// The ramp: one column per step of the pointer, on a screen 1280 wide.
const QRect kRamp(100, 600, kStormPresses, 60);
// Growth allowed over the second storm: a leak of a few hundred bytes per
// press would go past it. (The first storm lets the heap reach the size that
// a thousand queued presses need.)
constexpr qint64 kFlatMemoryKiB = 256;

QColor colourOfStep(int step)
{
    return QColor(step & 0xff, step >> 8, kRampBlue);
}

QString textOfStep(int step)
{
    return QString::asprintf("%02x%02x%02x", step & 0xff, step >> 8, kRampBlue);
}

// The step whose colour text this is, -1 for a colour off the ramp.
int stepOfText(const QString &text)
{
    bool ok = false;
    const uint rgb = text.toUInt(&ok, 16);
    if (!ok || text.size() != 6 || (rgb & 0xff) != kRampBlue)
        return -1;
    return int(rgb >> 16) | int((rgb >> 8) & 0xff) << 8;
}

bool rampShows(int step)
{
    const auto pixel = desktop::Screen().pixelAt(kRamp.x() + step, kRamp.y());
    return pixel && QColor(pixel->red, pixel->green, pixel->blue) == colourOfStep(step);
}

class ColourRamp : public QWidget
{
public:
    ColourRamp()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(kRamp);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int x = 0; x < width(); ++x)
            painter.fillRect(x, 0, 1, height(), colourOfStep(x));
    }
};

} // namespace

class TestStorm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyPressLandsWhereItBelongs();

private:
    // Sends presses - 1 random presses at full speed, the pointer one column
    // further before each, then the last one, a sample into a row.
    void storm(Huesnap &huesnap, int presses);
    // Presses sent and seen, per combination.
    QString tally(Huesnap &huesnap) const;

    ColourRamp *ramp = nullptr;
    FakeInput input;
    std::mt19937 random{20240611};
    std::array<int, kHotKeyCount> pressesSent{};
    int pressesSoFar = 0;
    // Of the last storm: the step before each row's last Ctrl+N (index = row).
    std::array<int, 4> lastSampleStep{};
};

void TestStorm::initTestCase()
{
    QVERIFY(input.isOpen());
    ramp = new ColourRamp;
    QVERIFY(QTest::qWaitForWindowExposed(ramp));
}

void TestStorm::cleanupTestCase()
{
    delete ramp;
}

QString TestStorm::tally(Huesnap &huesnap) const
{
    QStringList counts;
    for (int index = 0; index < kHotKeyCount; ++index) {
        const HotKeyCombination &c = kHotKeyCombinations[index];
        counts << QStringLiteral("%1: sent %2, seen %3")
                      .arg(QLatin1String(c.name))
                      .arg(pressesSent[index])
                      .arg(huesnap.countInErrorOutput(c.receivedLine()));
    }
    return counts.join(QStringLiteral("; "));
}

void TestStorm::storm(Huesnap &huesnap, int presses)
{
    lastSampleStep.fill(-1);
    auto send = [&](int step, int index) {
        const HotKeyCombination &c = kHotKeyCombinations[index];
        input.movePointer(kRamp.x() + step, kRamp.y() + 10 + step % 40);
        input.pressDigitWith(c.digit, c.shift);
        ++pressesSent[index];
        if (!c.shift)
            lastSampleStep[c.id] = step;
        ++pressesSoFar;
    };

    // The table lists Ctrl+1 to Ctrl+3 first.
    std::uniform_int_distribution<int> pick(0, kHotKeyCount - 1);
    for (int step = 0; step < presses - 1; ++step)
        send(step, pick(random));
    input.sync();

    // Presses that different workers see within microseconds of each other
    // may reach the window in either order. The last press waits until the
    // others have been seen, as a user's last press comes after the others.
    QTRY_VERIFY2_WITH_TIMEOUT(huesnap.countInErrorOutput(QStringLiteral("WM_HOTKEY")) == pressesSoFar,
                              qPrintable(tally(huesnap)), kStormTimeoutMs);
    const int last = presses - 1;
    send(last, pick(random) % 3);
    input.sync();
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), textOfStep(last), kStormTimeoutMs);
}

void TestStorm::everyPressLandsWhereItBelongs()
{
    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    QVERIFY(!huesnap.window().isEmpty());
    QTRY_COMPARE(huesnap.registeredHotKeys(), kHotKeyCount);
    QTRY_VERIFY(rampShows(kStormPresses - 1));

    storm(huesnap, kStormPresses);
    if (QTest::currentTestFailed())
        return;
    const qint64 residentBefore = residentKiB(huesnap.process.processId());

    storm(huesnap, kStormPresses);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(huesnap.process.state(), QProcess::Running);

    // Every press was seen once, by the worker of its own combination.
    for (int index = 0; index < kHotKeyCount; ++index) {
        QVERIFY2(huesnap.countInErrorOutput(kHotKeyCombinations[index].receivedLine()) == pressesSent[index],
                 qPrintable(tally(huesnap)));
    }

    // Row N holds a colour from at or after the last Ctrl+N: an earlier one
    // would mean a lost press, one from another row a misrouted press.
    ClipboardWatch watch;
    QVERIFY(watch.isWatching());
    for (int row = 1; row <= 3; ++row) {
        const int changes = watch.changes();
        input.pressDigitWith(row, true);
        input.sync();
        QTRY_VERIFY(watch.changes() > changes);
        const int step = stepOfText(clipboardText());
        QVERIFY2(step >= lastSampleStep[row] && step < kStormPresses,
                 qPrintable(QStringLiteral("row %1 holds %2, its last sample was at step %3")
                                .arg(row)
                                .arg(clipboardText())
                                .arg(lastSampleStep[row])));
    }

#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine: its resident size
    // grows by design.)
    const qint64 growth = residentKiB(huesnap.process.processId()) - residentBefore;
    QVERIFY2(growth < kFlatMemoryKiB, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth)));
#else
    Q_UNUSED(residentBefore);
#endif
}

QTEST_MAIN(TestStorm)
#include "tst_storm.moc"
