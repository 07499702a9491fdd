// SPDX-License-Identifier: MIT
// What a screen reader learns of the window through Qt's accessibility
// interfaces: a name for every row and copy button, and the swatch's colour.

#include "colourpatch.h"
#include "mainwindow.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QAccessibleInterface *accessibleOf(QWidget *widget)
{
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowsAndButtonsAreNamed_data();
    void rowsAndButtonsAreNamed();
    void swatchDescribesItsColour();

private:
    MainWindow *window = nullptr;
};

void TestAccessibility::init()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestAccessibility::cleanup()
{
    delete window;
    window = nullptr;
}

void TestAccessibility::rowsAndButtonsAreNamed_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hotKey");

    for (int row = 1; row <= 3; ++row) {
        QTest::addRow("row %d", row) << QStringLiteral("lineEdit%1").arg(row) << QAccessible::EditableText
                                     << QStringLiteral("Sample row %1").arg(row) << QStringLiteral("Ctrl+%1").arg(row);
        QTest::addRow("copy button %d", row)
            << QStringLiteral("pushButton%1").arg(row) << QAccessible::Button << QStringLiteral("Copy row %1").arg(row)
            << QStringLiteral("Ctrl+Shift+%1").arg(row);
    }
}

void TestAccessibility::rowsAndButtonsAreNamed()
{
    QFETCH(QString, objectName);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, hotKey);

    auto *widget = window->findChild<QWidget *>(objectName);
    QAccessibleInterface *accessible = accessibleOf(widget);
    QVERIFY(accessible && accessible->isValid());
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);

    // What sighted users see stays as it was: an icon-only button, an empty
    // row with its hotkey as placeholder, the hotkey in the tool tip.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), QString());
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->placeholderText(), hotKey);
    QVERIFY(widget->toolTip().contains(hotKey));
}

void TestAccessibility::swatchDescribesItsColour()
{
    QAccessibleInterface *swatch = accessibleOf(window->findChild<QWidget *>(QStringLiteral("widget")));
    QVERIFY(swatch && swatch->isValid());
    QCOMPARE(swatch->text(QAccessible::Name), QStringLiteral("Color under the pointer"));

    // The live preview refills the swatch from the screen; the description follows.
    const QColor colours[] = {QColor(0xff, 0x80, 0x00), QColor(0x12, 0x34, 0xab)};
    ColourPatch first(colours[0], QRect(500, 500, 60, 60));
    ColourPatch second(colours[1], QRect(600, 500, 60, 60));
    QVERIFY(QTest::qWaitForWindowExposed(&first) && QTest::qWaitForWindowExposed(&second));
    QTRY_VERIFY(first.shows(colours[0]) && second.shows(colours[1]));

    first.pointAtCentre();
    QTRY_COMPARE(swatch->text(QAccessible::Description), QStringLiteral("#ff8000"));
    second.pointAtCentre();
    QTRY_COMPARE(swatch->text(QAccessible::Description), QStringLiteral("#1234ab"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
