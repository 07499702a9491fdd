// SPDX-License-Identifier: MIT
#include "mainwindow.h"
#include "mousedetectwidget.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// toolTip() returns the markup as it was set, so the whole string has to match, tags and spaces
// included. Row 2 gives "Ctrl+2".
QString editTip(int row)
{
    return QStringLiteral("<html><head/><body><p>Sample color<br/><span style=\" font-weight:600;\">"
                          "Ctrl+%1</span></p></body></html>")
        .arg(row);
}

// The same for the copy buttons, whose key has Shift added: row 2 gives "Ctrl+Shift+2".
QString buttonTip(int row)
{
    return QStringLiteral("<html><head/><body><p>Copy sample to clipboard<br/><span style=\" "
                          "font-weight:600;\">Ctrl+Shift+%1</span></p></body></html>")
        .arg(row);
}

} // namespace

// The window's form: the widget tree, geometry, initial states and texts.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void widgets_data();
    void widgets();
    void creationOrder();
    void windowProperties();
    void existingObjectNameIsKept();
    void oneCheckedButtonPerGroup();

private:
    // One window serves all tests of this class, so a test that changes state must make its own,
    // as the last two do.
    MainWindow *window = nullptr;
};

void TestMainWindowForm::initTestCase()
{
    // The window is never shown. Geometry, texts and enabled states are set during construction,
    // so they can be read without it.
    window = new MainWindow;
}

void TestMainWindowForm::cleanupTestCase()
{
    delete window;
}

void TestMainWindowForm::widgets_data()
{
    // The row tag is not just a label: widgets() uses it as the object name to look up, so each
    // tag must equal the widget's name exactly.
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    const QString central = QStringLiteral("centralWidget");
    // Geometry is relative to the parent, here the central widget; for the radio buttons further
    // down it is relative to their group box.
    QTest::newRow("widget") << "MouseDetectWidget" << central << QRect(10, 10, 81, 81) << true << false
                            << QString() << QString();
    for (int row = 1; row <= 3; ++row) {
        // Rows are 30 pixels apart: y is 10, 40 and 70.
        const int y = 10 + 30 * (row - 1);
        // For a line edit "text" is its placeholder; the edit itself starts empty.
        QTest::addRow("lineEdit%d", row) << "QLineEdit" << central << QRect(100, y, 91, 20) << true << false
                                         << QStringLiteral("Ctrl+%1").arg(row) << editTip(row);
        // The buttons start disabled because the rows start empty and there is nothing to copy.
        QTest::addRow("pushButton%d", row) << "QPushButton" << central << QRect(200, y, 23, 23) << false << false
                                           << QString() << buttonTip(row);
    }
    QTest::newRow("groupBox") << "QGroupBox" << central << QRect(10, 110, 71, 141) << true << false << "Format:"
                              << QString();
    // The order gives both the position and the start state: index 0, RGB, is the checked one, and
    // index 5, ABGR, sits at y 20 + 20 * 5 = 120, ending at 137 inside the 141 high box.
    const QStringList formats{"RGB", "BGR", "RGBA", "BGRA", "ARGB", "ABGR"};
    for (int i = 0; i < formats.size(); ++i)
        QTest::newRow(qPrintable("radioButton" + formats[i]))
            << "QRadioButton" << "groupBox" << QRect(10, 20 + 20 * i, 51, 17) << true << (i == 0) << formats[i]
            << QString();
    QTest::newRow("groupBox_2") << "QGroupBox" << central << QRect(90, 110, 131, 141) << true << false
                                << "Representation:" << QString();
    const QList<QPair<QString, QString>> representations{
        {"radioButtonHex", "AABBCC"},
        {"radioButtonHashtagHex", "#AABBCC"},
        {"radioButton0xHex", "0xAABBCC"},
        {"radioButtonComma0xHex", "0xAA, 0xBB, 0xCC"},
        {"radioButtonCommaDec", "100, 020, 003"},
        {"radioButtonCommaFloat", "0.1, 0.02, 0.003"},
    };
    for (int i = 0; i < representations.size(); ++i) {
        // The float button is 10 pixels wider than the others: from x 10 it reaches 131, which is
        // the full width of its group box.
        const int width = representations[i].first == "radioButtonCommaFloat" ? 121 : 111;
        QTest::newRow(qPrintable(representations[i].first))
            << "QRadioButton" << "groupBox_2" << QRect(10, 20 + 20 * i, width, 17) << true << (i == 0)
            << representations[i].second << QString();
    }
}

void TestMainWindowForm::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChild() searches the whole tree below the window, so it also finds the radio buttons
    // inside the group boxes.
    auto *widget = window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // The meta object names the exact class. A qobject_cast would also accept a subclass.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parent()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(widget->toolTip(), toolTip);

    // What "text" stands for depends on the widget type. The swatch matches none of the branches,
    // so it gets only the common checks above.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(edit->placeholderText(), text);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!edit->isReadOnly());
        // Compared with a new line edit, so the test asks for Qt's default limit without writing
        // the number down.
        QCOMPARE(edit->maxLength(), QLineEdit().maxLength());
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        QCOMPARE(box->title(), text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        QCOMPARE(button->text(), text);
        // Of the widgets in the table only buttons have this state to compare; for the copy
        // buttons it is simply false.
        QCOMPARE(button->isChecked(), checked);
        if (qobject_cast<QPushButton *>(button))
            QVERIFY(!button->icon().isNull());
    }
}

void TestMainWindowForm::creationOrder()
{
    // Creation order is the focus order: it must follow the holder's members.
    const QStringList expected{"widget", "lineEdit1", "lineEdit2", "lineEdit3", "pushButton1", "pushButton2",
                               "pushButton3", "groupBox", "groupBox_2"};
    QStringList actual;
    // children() lists direct children in creation order, so the radio buttons, which belong to
    // the group boxes, do not appear. Children that are no widgets are skipped.
    for (QObject *child : window->centralWidget()->children())
        if (child->isWidgetType())
            actual << child->objectName();
    QCOMPARE(actual, expected);
    QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("centralWidget"));
}

void TestMainWindowForm::windowProperties()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->width(), 231);
    QCOMPARE(window->minimumWidth(), 231);
    QCOMPARE(window->maximumWidth(), 231);
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(window->contextMenuPolicy(), Qt::DefaultContextMenu);
    QCOMPARE(window->windowOpacity(), 1.0);
    QVERIFY(!window->windowIcon().isNull());
    // value(0) returns an invalid size when the icon has none, so the comparison fails cleanly
    // where an index access would go out of range.
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(256, 256));

    auto *button1 = window->findChild<QPushButton *>("pushButton1");
    auto *button3 = window->findChild<QPushButton *>("pushButton3");
    // Only some buttons have an icon size of their own: button 3 is set to 16 by 16, while button
    // 1 keeps the default. That default depends on the style, so it is read from a new button.
    QCOMPARE(button3->iconSize(), QSize(16, 16));
    QCOMPARE(button1->iconSize(), QPushButton().iconSize());
}

void TestMainWindowForm::existingObjectNameIsKept()
{
    QMainWindow named;
    named.setObjectName(QStringLiteral("Picker"));
    Ui_MainWindow form;
    // setupUi() may fill in an object name only where there is none. The title, by contrast, is
    // set in either case.
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("Picker"));
    QCOMPARE(named.windowTitle(), QStringLiteral("Huesnap"));
    // The bare form allows heights from 102 to 261, the compact and the tall one. MainWindow
    // itself then narrows this to a single fixed height.
    QCOMPARE(named.minimumSize(), QSize(231, 102));
    QCOMPARE(named.maximumSize(), QSize(231, 261));

    QMainWindow unnamed;
    Ui_MainWindow form2;
    form2.setupUi(&unnamed);
    QCOMPARE(unnamed.objectName(), QStringLiteral("MainWindow"));
}

void TestMainWindowForm::oneCheckedButtonPerGroup()
{
    // Checking buttons changes the window, so this test does not use the shared one.
    MainWindow fresh;
    auto *bgr = fresh.findChild<QRadioButton *>("radioButtonBGR");
    auto *commaDec = fresh.findChild<QRadioButton *>("radioButtonCommaDec");
    // Radio buttons exclude each other only among those with the same parent. Checking BGR must
    // clear RGB in its own box and leave Hex checked in the other; checking CommaDec then clears
    // Hex and leaves BGR.
    bgr->setChecked(true);
    QVERIFY(!fresh.findChild<QRadioButton *>("radioButtonRGB")->isChecked());
    QVERIFY(fresh.findChild<QRadioButton *>("radioButtonHex")->isChecked());
    commaDec->setChecked(true);
    QVERIFY(!fresh.findChild<QRadioButton *>("radioButtonHex")->isChecked());
    QVERIFY(bgr->isChecked());
}

QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
