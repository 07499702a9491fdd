// SPDX-License-Identifier: MIT
// The real program with input at its limits: the pointer on the outermost
// pixels of the screen and beyond, and row texts far from colour texts (the
// longest a line edit holds, and text outside ASCII), pasted into a row and
// copied back by another client.

#include "clipboardwatch.h"
#include "colourpatch.h"
#include "desktopdriver.h"
#include "fakeinput.h"
#include "formpoints.h"
#include "otherxclient.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <memory>

using namespace desktopdriver;

namespace {

constexpr int kPatchSize = 16;
// The most a QLineEdit holds: its default maximum length.
constexpr int kLongestRowText = 32767;

QString repeatedTo(const QString &pattern, int length)
{
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pointerAtTheScreensEdge_data();
    void pointerAtTheScreensEdge();
    void rowTextCopiedBackExactly_data();
    void rowTextCopiedBackExactly();

private:
    std::unique_ptr<Huesnap> huesnap;
    QString window;
    FakeInput input;
};

void TestBadInput::initTestCase()
{
    QVERIFY(input.isOpen());
    huesnap = std::make_unique<Huesnap>();
    window = huesnap->window();
    QVERIFY(!window.isEmpty());
    // Away from the corner where it starts, which a patch will cover.
    QVERIFY(xdotool({"windowmove", "--sync", window, "500", "300"}));
}

void TestBadInput::cleanupTestCase()
{
    huesnap.reset();
}

void TestBadInput::pointerAtTheScreensEdge_data()
{
    QTest::addColumn<QPoint>("anchor"); // where the patch sits: 0 = low edge, 1 = middle, 2 = high edge
    QTest::addColumn<QPoint>("overshoot"); // how far past the pixel the pointer is sent
    QTest::addColumn<QColor>("colour");

    QTest::newRow("top-left corner") << QPoint(0, 0) << QPoint(0, 0) << QColor(0xff, 0x00, 0x01);
    QTest::newRow("top edge") << QPoint(1, 0) << QPoint(0, 0) << QColor(0x02, 0xff, 0x00);
    QTest::newRow("top-right corner") << QPoint(2, 0) << QPoint(0, 0) << QColor(0x00, 0x03, 0xff);
    QTest::newRow("right edge") << QPoint(2, 1) << QPoint(0, 0) << QColor(0xfe, 0xfd, 0x04);
    QTest::newRow("bottom-right corner") << QPoint(2, 2) << QPoint(0, 0) << QColor(0x05, 0xfc, 0xfb);
    QTest::newRow("bottom edge") << QPoint(1, 2) << QPoint(0, 0) << QColor(0xfa, 0x06, 0xf9);
    QTest::newRow("bottom-left corner") << QPoint(0, 2) << QPoint(0, 0) << QColor(0x07, 0x08, 0x09);
    QTest::newRow("left edge") << QPoint(0, 1) << QPoint(0, 0) << QColor(0x80, 0x81, 0x82);
    QTest::newRow("past the top-left corner") << QPoint(0, 0) << QPoint(-500, -500) << QColor(0x10, 0x20, 0x30);
    QTest::newRow("past the bottom-right corner") << QPoint(2, 2) << QPoint(500, 500) << QColor(0x40, 0x50, 0x60);
}

void TestBadInput::pointerAtTheScreensEdge()
{
    QFETCH(QPoint, anchor);
    QFETCH(QPoint, overshoot);
    QFETCH(QColor, colour);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto place = [&](int which, int low, int high) {
        return which == 0 ? low : which == 1 ? (low + high) / 2 : high;
    };
    // The outermost pixel in that direction, and a patch with it in its corner.
    const QPoint pixel(place(anchor.x(), screen.left(), screen.right()),
                       place(anchor.y(), screen.top(), screen.bottom()));
    const QPoint patchCorner(anchor.x() == 2 ? pixel.x() - kPatchSize + 1 : pixel.x(),
                             anchor.y() == 2 ? pixel.y() - kPatchSize + 1 : pixel.y());
    ColourPatch patch(colour, QRect(patchCorner, QSize(kPatchSize, kPatchSize)));
    QVERIFY(QTest::qWaitForWindowExposed(&patch));
    QTRY_VERIFY(patch.shows(colour));

    input.movePointer(pixel.x() + overshoot.x(), pixel.y() + overshoot.y());
    input.sync();
    ClipboardWatch watch;
    QVERIFY(watch.isWatching());
    QVERIFY(xdotool({"key", "ctrl+1"}));
    QTRY_VERIFY(watch.changes() > 0);
    QCOMPARE(clipboardText(), QString::asprintf("%02x%02x%02x", colour.red(), colour.green(), colour.blue()));
    QCOMPARE(huesnap->process.state(), QProcess::Running);
}

void TestBadInput::rowTextCopiedBackExactly_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("32,767 ASCII characters")
        << repeatedTo(QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ "),
                      kLongestRowText);
    QTest::newRow("outside ASCII: Latin, Greek, Cyrillic, CJK, RTL, combining, emoji")
        << QStringLiteral("Grün ß é – Ελληνικά – зелёный – 緑色 – 초록 – أخضر – e\u0301 – \U0001F7E9\U0001F3A8");
    QTest::newRow("32,767 characters outside ASCII")
        << repeatedTo(QStringLiteral("äöü€緑Ж"), kLongestRowText);
}

void TestBadInput::rowTextCopiedBackExactly()
{
    QFETCH(QString, text);

    const FormPoints form;
    const QPoint row1 = form.centreOf("lineEdit1");
    const QPoint copyButton1 = form.centreOf("pushButton1");

    // Pasted into row 1, all of its old text selected first.
    OtherXClient other;
    QVERIFY(putOnClipboard(text));
    const xcb_window_t elsewhere = other.clipboardOwner();
    QVERIFY(xdotool({"windowfocus", "--sync", window, "mousemove", "--sync", "--window", window,
                     QString::number(row1.x()), QString::number(row1.y()), "click", "1", "key", "ctrl+a", "ctrl+v"}));

    // The click reaches the window after the paste is done.
    QVERIFY(clickInWindow(window, copyButton1, 1, Motion::Seen));
    QTRY_VERIFY(other.clipboardOwner() != elsewhere);
    QCOMPARE(clipboardText(), text);

    ClipboardWatch watch;
    QVERIFY(watch.isWatching());
    QVERIFY(xdotool({"key", "ctrl+shift+1"}));
    QTRY_VERIFY(watch.changes() > 0);
    QCOMPARE(clipboardText(), text);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
