// SPDX-License-Identifier: MIT
#include "mainwindow.h"
#include "swatch.h"
#include "windowtitles.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The two heights the window switches between. The groups start at y 110, below the compact height
// of 102, so the compact window cuts them off, while the three sample rows end above it.
constexpr int kTall = 261;
constexpr int kCompact = 102;
// A point of the form's background: between the sample rows and the groups.
const QPoint kBackground(5, 100);

} // namespace

// The window shell on the real xcb platform: title, size, the height toggle,
// the About box and the copy buttons.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void titleAndFixedSize();
    void swatchLeftClickToggles();
    void backgroundClickToggles_data();
    void backgroundClickToggles();
    void backgroundReleaseElsewhereDoesNothing();
    void releaseBeforeAnyPressDoesNothing();
    void swatchRightClickOpensAbout();
    void copyButtonFollowsText_data();
    void copyButtonFollowsText();
    void rowsTakeTheFocusOnlyFromTheUser_data();
    void rowsTakeTheFocusOnlyFromTheUser();

private:
    // Looked up on each call, because init() makes a new window for every test and a stored
    // pointer would go stale.
    MouseDetectWidget *swatch() const { return swatchOf(window); }
    MainWindow *window = nullptr;
};

// Runs before each test function and each data row, so every one starts with a fresh, tall window
// and needs no toggling back.
void TestMainWindow::init()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// Also runs after a failed test, so a check that returns early leaves no window behind for the
// next one.
void TestMainWindow::cleanup()
{
    delete window;
    window = nullptr;
}

void TestMainWindow::titleAndFixedSize()
{
    QCOMPARE(window->windowTitle(), mainWindowTitle());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window, so all
    // three are compared.
    QCOMPARE(window->size(), QSize(231, kTall));
    QCOMPARE(window->minimumSize(), QSize(231, kTall));
    QCOMPARE(window->maximumSize(), QSize(231, kTall));
}

void TestMainWindow::swatchLeftClickToggles()
{
    QTest::mouseClick(swatch(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    // The limits have to move along with the height: Qt keeps a widget's size between its minimum
    // and maximum, so a toggle that left them at 261 could not shrink the window to 102.
    QCOMPARE(window->height(), kCompact);
    QCOMPARE(window->minimumHeight(), kCompact);
    QCOMPARE(window->maximumHeight(), kCompact);
    QTest::mouseClick(swatch(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QCOMPARE(window->height(), kTall);

    // Middle clicks on the swatch are offered as a signal but do nothing here.
    QTest::mouseClick(swatch(), Qt::MiddleButton, Qt::NoModifier, QPoint(40, 40));
    QCOMPARE(window->height(), kTall);
}

void TestMainWindow::backgroundClickToggles_data()
{
    // The button travels through the data table as an int and is cast back in the test.
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TestMainWindow::backgroundClickToggles()
{
    QFETCH(int, button);
    QWidget *background = window->centralWidget();
    // y 100 lies inside the compact height of 102 as well, so the same point can be clicked in
    // both states. It is also clear of the swatch and the rows, which would take the click
    // themselves.
    QTest::mouseClick(background, Qt::MouseButton(button), Qt::NoModifier, kBackground);
    QCOMPARE(window->height(), kCompact);
    QTest::mouseClick(background, Qt::MouseButton(button), Qt::NoModifier, kBackground);
    QCOMPARE(window->height(), kTall);
}

void TestMainWindow::backgroundReleaseElsewhereDoesNothing()
{
    QWidget *background = window->centralWidget();
    QTest::mousePress(background, Qt::LeftButton, Qt::NoModifier, kBackground);
    // A click counts only if press and release share a position. (5, 100) to (6, 100) tests x
    // alone and the second pair, (5, 100) to (5, 101), tests y alone, so a comparison that forgot
    // one axis would fail.
    QTest::mouseRelease(background, Qt::LeftButton, Qt::NoModifier, kBackground + QPoint(1, 0));
    QCOMPARE(window->height(), kTall);
    QTest::mousePress(background, Qt::LeftButton, Qt::NoModifier, kBackground);
    QTest::mouseRelease(background, Qt::LeftButton, Qt::NoModifier, kBackground + QPoint(0, 1));
    QCOMPARE(window->height(), kTall);
}

void TestMainWindow::releaseBeforeAnyPressDoesNothing()
{
    // The window starts with (0, 0) as its recorded press: that must not count.
    QTest::mouseRelease(window->centralWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    QCOMPARE(window->height(), kTall);
}

void TestMainWindow::swatchRightClickOpensAbout()
{
    QString title;
    QString text;
    // The box is modal: inspect and close it from inside its own event loop.
    QTimer poll;
    // The lambda writes to title and text by reference. Both are declared before the timer and so
    // outlive it.
    connect(&poll, &QTimer::timeout, [&] {
        // Until the box is up there is no active modal widget and the cast gives null; the next
        // tick simply tries again.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->close();
        }
    });
    poll.start(20);
    // A way out if something else is modal: after ten seconds any modal widget is closed, so the
    // test fails on an empty title instead of hanging.
    QTimer::singleShot(10000, [] {
        if (QWidget *stuck = QApplication::activeModalWidget())
            stuck->close();
    });

    // This call does not return until the box has been closed, so the timer has to be running
    // before it, and title and text are filled in after it.
    QTest::mouseClick(swatch(), Qt::RightButton, Qt::NoModifier, QPoint(40, 40));

    QCOMPARE(title, aboutBoxTitle());
    QCOMPARE(text, QStringLiteral("<p><b>Huesnap version 1.1 (Build 023) by Quennald.</b><br><br>"
                                  "A simple Qt5 based Huesnap application with hotkey triggers.<br><br>"
                                  "E-mail: <a href=\"mailto:huesnap@example.org?subject=Huesnap1.1\">"
                                  "huesnap@example.org</a> </p>"));
    // On the swatch the right button opens the box and nothing else, whereas on the background it
    // toggles the height.
    QCOMPARE(window->height(), kTall);
}

void TestMainWindow::copyButtonFollowsText_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("row 1") << 1;
    QTest::newRow("row 2") << 2;
    QTest::newRow("row 3") << 3;
}

void TestMainWindow::copyButtonFollowsText()
{
    QFETCH(int, row);
    // The row number builds both object names: row 2 pairs lineEdit2 with pushButton2.
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(row));
    auto *button = window->findChild<QPushButton *>(QStringLiteral("pushButton%1").arg(row));
    QVERIFY(!button->isEnabled());

    // Two characters and two deletions: "ab" and "a" keep the button enabled and only the empty
    // text disables it, so it must follow emptiness and not just any edit.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QVERIFY(button->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(button->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!button->isEnabled());

    // Only this row's button follows this row.
    QTest::keyClicks(edit, QStringLiteral("x"));
    // The other two rows are still empty, so their buttons must still be disabled.
    for (int other = 1; other <= 3; ++other)
        if (other != row)
            QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("pushButton%1").arg(other))->isEnabled());
}

void TestMainWindow::rowsTakeTheFocusOnlyFromTheUser_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QString>("focused");
    QTest::newRow("Tab reaches row 1 first") << false << QStringLiteral("lineEdit1");
    QTest::newRow("a click on row 2") << true << QStringLiteral("lineEdit2");
}

// A row with the keyboard focus blinks its text cursor, which redraws the
// window twice a second (on Wayland a frame the compositor records each
// time): at start no row may have it, yet the keyboard still reaches them.
void TestMainWindow::rowsTakeTheFocusOnlyFromTheUser()
{
    QFETCH(bool, byClick);
    QFETCH(QString, focused);
    window->activateWindow();
    // focusWidget() is null while the application has no active window, so activation has to be
    // complete before the start state is read.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *start = QApplication::focusWidget();
    // The null check comes first because the next lines use the pointer.
    QVERIFY2(start && window->isAncestorOf(start), "the keyboard does not reach the window");
    QVERIFY2(!qobject_cast<QLineEdit *>(start), qPrintable(start->objectName() + " has the focus at start"));

    if (byClick) {
        auto *row = window->findChild<QLineEdit *>(focused);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    } else {
        // Tab goes to whichever widget has the focus now, and Qt moves on from there along the
        // focus chain. The first stop must be row 1.
        QTest::keyClick(start, Qt::Key_Tab);
    }
    // The focus may arrive late, and the next line dereferences the pointer.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
