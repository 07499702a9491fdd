// SPDX-License-Identifier: MIT
#include "colourpatch.h"
#include "cpuload.h"
#include "desktopdriver.h"
#include "formpoints.h"
#include "hotkeycombinations.h"

#include <QPainter>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>

using namespace desktopdriver;

namespace {

// Window-local points of the form's widgets: a radio button by the part of
// its object name after "radioButton", a copy button by its row.
QPoint radioButton(const FormPoints &form, const QString &choice)
{
    return form.indicatorOf(qPrintable(QStringLiteral("radioButton") + choice));
}

QPoint copyButton(const FormPoints &form, int row)
{
    return form.centreOf(qPrintable(QStringLiteral("pushButton%1").arg(row)));
}


// Vertical stripes one pixel wide, alternating two colours: only a read of
// exactly the pixel under the pointer gives the colour of its column.
class StripedPatch : public QWidget
{
public:
    StripedPatch(const QColor &even, const QColor &odd, const QRect &geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
        , even(even)
        , odd(odd)
    {
        setGeometry(geometry);
        show();
    }

    const QColor even;
    const QColor odd;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int x = 0; x < width(); ++x)
            painter.fillRect(x, 0, 1, height(), (geometry().x() + x) % 2 ? odd : even);
    }
};

} // namespace

// The built program, started in a locale with a decimal comma, sampling known
// colours off the screen through its global hotkeys; the clipboard is read by
// another client.
class TestE2eSampling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hotkeysSampleAndCopy();
    void firstPressAfterAStart_data();
    void firstPressAfterAStart();
    void scaledInterfaceReadsThePhysicalPixel();

private:
    // Three patches of known colours, one per row, away from the window.
    ColourPatch *patches[3] = {};
    const QColor colours[3] = {QColor(255, 128, 0), QColor(0x12, 0x34, 0xab), QColor(0, 200, 100)};
};

void TestE2eSampling::initTestCase()
{
    for (int i = 0; i < 3; ++i) {
        patches[i] = new ColourPatch(colours[i], QRect(500 + 120 * i, 500, 100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(patches[i]));
    }
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY(patches[i]->shows(colours[i]));
}

void TestE2eSampling::cleanupTestCase()
{
    for (ColourPatch *patch : patches)
        delete patch;
}

void TestE2eSampling::hotkeysSampleAndCopy()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    Huesnap huesnap(environment);
    const QString window = huesnap.window();
    QVERIFY2(!window.isEmpty(), "the Huesnap window did not appear");

    struct Sample {
        int row;
        QString format;
        QString representation;
        QString expected;
    };
    const Sample samples[] = {
        {1, "RGB", "Hex", "ff8000"},
        {2, "BGRA", "Comma0xHex", "0xab, 0x34, 0x12, 0xff"},
        {3, "ARGB", "CommaFloat", "1.000000, 0.000000, 0.784314, 0.392157"},
        {1, "ABGR", "CommaDec", "255, 000, 128, 255"},
        {2, "RGB", "HashtagHex", "#1234ab"},
    };
    const FormPoints form;
    QString rows[4];
    for (const Sample &sample : samples) {
        QVERIFY(clickInWindow(window, radioButton(form, sample.format), 1, Motion::Seen));
        QVERIFY(clickInWindow(window, radioButton(form, sample.representation), 1, Motion::Seen));
        QVERIFY(pointAt(patches[sample.row - 1]->geometry().center(), Motion::Seen));
        QVERIFY(xdotool({"key", QStringLiteral("ctrl+%1").arg(sample.row)}));
        QTRY_COMPARE(clipboardText(), sample.expected);
        rows[sample.row] = sample.expected;
    }

    // Ctrl+Shift+N puts a row back after something else was copied.
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
        QVERIFY(xdotool({"key", QStringLiteral("ctrl+shift+%1").arg(row)}));
        QTRY_COMPARE(clipboardText(), rows[row]);
    }

    // So does a click on a row's copy button.
    QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
    QVERIFY(clickInWindow(window, copyButton(form, 2), 1, Motion::Seen));
    QTRY_COMPARE(clipboardText(), rows[2]);
}

void TestE2eSampling::firstPressAfterAStart_data()
{
    QTest::addColumn<int>("combination");

    // A copy hotkey finds its row empty in a fresh start; then the pointer
    // moves, the sample into that row follows, and the copy puts it back.
    for (int i = 0; i < kHotKeyCount; ++i)
        QTest::newRow(kHotKeyCombinations[i].name) << i;
}

// The window comes up under the pointer, which then goes out of it onto a
// patch, as a hand moves a mouse; the first press follows at once, while the
// machine is busy. The sample is the patch's colour, not the window's.
void TestE2eSampling::firstPressAfterAStart()
{
    QFETCH(int, combination);
    const HotKeyCombination &pressed = kHotKeyCombinations[combination];
    const QPoint start(100, 100);
    QVERIFY(pointAt(start));
    QVERIFY(putOnClipboard(QStringLiteral("before the first press")));

    const CpuLoad load(QThread::idealThreadCount(), 30000);
    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    const QString window = huesnap.window();
    QVERIFY2(!window.isEmpty(), "the Huesnap window did not appear");
    QTRY_COMPARE_WITH_TIMEOUT(huesnap.registeredHotKeys(), kHotKeyCount, 10000);
    QVERIFY2(windowGeometry(window).contains(start), "the window did not come up under the pointer");

    if (pressed.shift) {
        // Each hotkey has a thread of its own, so two pressed back to back
        // may arrive either way round: the sample waits for the answer.
        QVERIFY(xdotool({"key", QString::fromLatin1(pressed.keys)}));
        QTRY_COMPARE(huesnap.countInErrorOutput(QStringLiteral("row %1 is empty").arg(pressed.id)), 1);
    }
    const QPoint patch = patches[0]->geometry().center();
    QVERIFY(xdotool(pointerPath(start, patch) + QStringList{QStringLiteral("key"), pressed.sampleKeys()}));
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));

    if (pressed.shift) {
        QVERIFY(putOnClipboard(QStringLiteral("copied elsewhere")));
        QVERIFY(xdotool({"key", QString::fromLatin1(pressed.keys)}));
        QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));
    }
}

void TestE2eSampling::scaledInterfaceReadsThePhysicalPixel()
{
    StripedPatch stripes(QColor(0x11, 0x22, 0x33), QColor(0xaa, 0xbb, 0xcc), QRect(200, 700, 40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&stripes));
    const desktop::Screen screen;
    auto redAt = [&](int x, int y) {
        const auto pixel = screen.pixelAt(x, y);
        return pixel ? int(pixel->red) : -1;
    };
    QTRY_VERIFY(redAt(211, 721) == 0xaa && redAt(212, 721) == 0x11);

    // At a scale of two, device-independent positions reach only every other
    // physical pixel; the sample must still be the pixel under the pointer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    Huesnap huesnap(environment);
    QVERIFY(!huesnap.window().isEmpty());

    for (const int x : {211, 212, 215}) {
        const QString expected = x % 2 ? QStringLiteral("aabbcc") : QStringLiteral("112233");
        QVERIFY(pointAt(QPoint(x, 721), Motion::Seen));
        QVERIFY(xdotool({"key", "ctrl+1"}));
        QTRY_COMPARE(clipboardText(), expected);
        QVERIFY(putOnClipboard(QStringLiteral("between samples")));
    }
}

QTEST_MAIN(TestE2eSampling)
#include "tst_e2e_sampling.moc"
