// SPDX-License-Identifier: MIT
// The session's key in the command socket's name: one key per display however
// DISPLAY spells it, and nothing in it that a file name should not hold.
#include "commandaddress.h"

#include <QtTest>

// Checks sessionKey(), which turns a Wayland and an X11 display name into part of a file name, and
// safeForName(), which puts an underscore in place of characters that do not belong in one. Each
// test reads the rows its _data slot adds. The display names are passed in as arguments, so the
// rows do not depend on the session the test runs in.
class TestCommandAddress : public QObject
{
    Q_OBJECT

private slots:
    void sessionKeyOfDisplay_data();
    void sessionKeyOfDisplay();
    void unsafeCharacters_data();
    void unsafeCharacters();
};

void TestCommandAddress::sessionKeyOfDisplay_data()
{
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QString>("key");

    QTest::newRow("local display") << QByteArray() << QByteArray(":82") << "x11-82";
    QTest::newRow("with its screen") << QByteArray() << QByteArray(":82.0") << "x11-82";
    QTest::newRow("unix host") << QByteArray() << QByteArray("unix:82.1") << "x11-82";
    QTest::newRow("socket path") << QByteArray() << QByteArray("/tmp/.X11-unix/X0:0") << "x11-0";
    QTest::newRow("leading zeros") << QByteArray() << QByteArray(":007") << "x11-7";
    // The host stays in the key, in lower case; the screen number 2 is dropped.
    QTest::newRow("remote host, case folded") << QByteArray() << QByteArray("Box.example:3.2") << "x11-box.example-3";
    QTest::newRow("unsafe host") << QByteArray() << QByteArray("a b/c:3") << "x11-a_b_c-3";
    // The last colon separates host and number: ::1 is the host, 5 the number, and the host's own
    // colons become underscores.
    QTest::newRow("IPv6 host") << QByteArray() << QByteArray("::1:5") << "x11-__1-5";
    // This row and the four after it hold no valid display name. Such text is not taken apart: all
    // of it goes through the character replacement and gets no x11- prefix.
    QTest::newRow("no number") << QByteArray() << QByteArray(":") << "_";
    QTest::newRow("letters for a number") << QByteArray() << QByteArray(":x") << "_x";
    QTest::newRow("empty screen") << QByteArray() << QByteArray(":82.") << "_82.";
    QTest::newRow("two screens") << QByteArray() << QByteArray(":82.0.1") << "_82.0.1";
    QTest::newRow("no colon") << QByteArray() << QByteArray("display") << "display";
    QTest::newRow("no display") << QByteArray() << QByteArray() << "default";
    QTest::newRow("Wayland first") << QByteArray("wayland-1") << QByteArray(":82") << "wayland-1";
    QTest::newRow("Wayland path") << QByteArray("/run/user/1000/wayland 0") << QByteArray()
                                  << "_run_user_1000_wayland_0";
}

void TestCommandAddress::sessionKeyOfDisplay()
{
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QString, key);
    QCOMPARE(sessionKey(wayland, x11), key);
}

void TestCommandAddress::unsafeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");

    QTest::newRow("kept") << "aZ09._-" << "aZ09._-";
    // The backslash, the space and the colon are replaced like the slash, one underscore for each.
    QTest::newRow("separators") << "a/b\\c d:e" << "a_b_c_d_e";
    // One character is one '_', also where UTF-16 takes two units for it.
    QTest::newRow("non-ASCII") << QString::fromUtf8("w\xc3\xa9-\xf0\x9f\x8e\xa8!") << "w_-__";
    // Empty text stays empty here; the word default in the rows above is sessionKey()'s answer to
    // two empty names.
    QTest::newRow("empty") << QString() << QString();
}

void TestCommandAddress::unsafeCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, safe);
    QCOMPARE(safeForName(text), safe);
}

QTEST_APPLESS_MAIN(TestCommandAddress)
#include "tst_commandaddress.moc"
