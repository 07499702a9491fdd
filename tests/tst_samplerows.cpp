// SPDX-License-Identifier: MIT
#include "colourpatch.h"
#include "hotkeycombinations.h"
#include "logcapture.h"
#include "mainwindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

namespace {

const QColor kGreen(191, 255, 191);
const QColor kWhite(255, 255, 255);
// The three channels differ, so a swapped order shows in the text: this colour reads ff8000 as RGB
// hex and 0080ff as BGR hex, and its green is 128 / 255 = 0.501961 as a float.
const QColor kPatchColour(255, 128, 0);
// Set before an action so that a clipboard left alone can be told from one that was written to.
const QString kPlaceholderClipboard = QStringLiteral("clipboard before");

// Types text as key events that carry it, as an input method delivers
// characters that have no key of their own.
void typeText(QWidget *widget, const QString &text)
{
    // One key press goes out per QChar, without a release. sendEvent delivers it directly, so the
    // widget has handled the whole text when this function returns.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
    }
}

} // namespace

// Sampling into rows and copying rows back: texts, highlights, clipboard.
class TestSampleRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void events_data();
    void events();
    void sampleFollowsTheChoicesOfTheMoment();
    void typedTextIsCopiedAsItStands_data();
    void typedTextIsCopiedAsItStands();
    void copyButtonCopiesItsRow();
    void unreadablePixelSamplesNothing();

private:
    // Rows count from 1. The result is used unchecked by the callers, so n must name an existing
    // line edit.
    QLineEdit *row(int n) const { return window->findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(n)); }
    QColor highlight(int n) const { return row(n)->palette().color(QPalette::Base); }
    // Calls the slot by its name, which must match a slot taking one uint; a wrong name only makes
    // invokeMethod return false, which is dropped here. Window and test share a thread, so the
    // slot has finished on return and its effects can be checked at once.
    void invoke(const char *slot, uint id) { QMetaObject::invokeMethod(window, slot, Q_ARG(uint, id)); }

    ColourPatch *patch = nullptr;
    MainWindow *window = nullptr;
};

void TestSampleRows::initTestCase()
{
    patch = new ColourPatch(kPatchColour, QRect(600, 400, 100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(patch));
    QTRY_VERIFY(patch->shows(kPatchColour));
}

// Runs before each test function and each data row, so rows, highlights and format choices start
// fresh. The clipboard belongs to the application and outlives the window, hence its reset here.
// The pointer has to rest on the patch because sampling takes the colour beneath it.
void TestSampleRows::init()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    patch->pointAtCentre();
    QGuiApplication::clipboard()->setText(kPlaceholderClipboard);
}

void TestSampleRows::cleanup()
{
    // Deletes whichever window the pointer holds now; unreadablePixelSamplesNothing replaces the
    // one made by init().
    delete window;
}

void TestSampleRows::cleanupTestCase()
{
    delete patch;
}

void TestSampleRows::events_data()
{
    QTest::addColumn<QStringList>("rowsBefore");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QStringList>("rowsAfter");
    // Row expected to be highlighted afterwards, counted from 1; 0 matches no row, so all three
    // must be white.
    QTest::addColumn<int>("greenRow");
    QTest::addColumn<QString>("clipboard");

    const QStringList empty{"", "", ""};
    const QStringList filled{"one", "two", "three"};
    QTest::newRow("sample into row 1") << empty << "sampleColorToTextEdit" << 1u << QStringList{"ff8000", "", ""}
                                       << 1 << "ff8000";
    QTest::newRow("sample replaces row 2") << filled << "sampleColorToTextEdit" << 2u
                                           << QStringList{"one", "ff8000", "three"} << 2 << "ff8000";
    QTest::newRow("sample into row 3") << empty << "sampleColorToTextEdit" << 3u << QStringList{"", "", "ff8000"}
                                       << 3 << "ff8000";
    // An id outside 1 to 3 still samples: the texts stay, the clipboard gets the colour, and the
    // highlight set beforehand on row 1 must go.
    QTest::newRow("sample, id 0: no row, still copied") << filled << "sampleColorToTextEdit" << 0u << filled << 0
                                                        << "ff8000";
    QTest::newRow("sample, id 4: no row, still copied") << filled << "sampleColorToTextEdit" << 4u << filled << 0
                                                        << "ff8000";
    QTest::newRow("copy row 1 with text") << filled << "copyColorFromTextEdit" << 1u << filled << 1 << "one";
    QTest::newRow("copy row 3 with text") << filled << "copyColorFromTextEdit" << 3u << filled << 3 << "three";
    // Copying an empty row leaves the clipboard alone, yet it still takes the highlight away from
    // row 1.
    QTest::newRow("copy empty row 2") << QStringList{"one", "", "three"} << "copyColorFromTextEdit" << 2u
                                      << QStringList{"one", "", "three"} << 0 << kPlaceholderClipboard;
    QTest::newRow("copy, id 0") << filled << "copyColorFromTextEdit" << 0u << filled << 0 << kPlaceholderClipboard;
    QTest::newRow("copy, id 7") << filled << "copyColorFromTextEdit" << 7u << filled << 0 << kPlaceholderClipboard;
}

void TestSampleRows::events()
{
    QFETCH(QStringList, rowsBefore);
    QFETCH(QString, slot);
    QFETCH(uint, id);
    QFETCH(QStringList, rowsAfter);
    QFETCH(int, greenRow);
    QFETCH(QString, clipboard);

    for (int n = 1; n <= 3; ++n)
        row(n)->setText(rowsBefore[n - 1]);
    // Start from a highlight elsewhere, so that every row has to be set anew.
    invoke("copyColorFromTextEdit", 1);
    // The copy just made may have put the text of row 1 on the clipboard, which would hide whether
    // the slot under test wrote to it.
    QGuiApplication::clipboard()->setText(kPlaceholderClipboard);

    invoke(slot.toLatin1().constData(), id);

    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(row(n)->text(), rowsAfter[n - 1]);
        // Checked in each colour group, as a highlight set for the active group alone would vanish
        // when the window loses focus.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(row(n)->palette().color(group, QPalette::Base), n == greenRow ? kGreen : kWhite);
        // A row's copy button is enabled exactly while the row holds text.
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("pushButton%1").arg(n))->isEnabled(),
                 !rowsAfter[n - 1].isEmpty());
    }
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), clipboard);
}

void TestSampleRows::sampleFollowsTheChoicesOfTheMoment()
{
    invoke("sampleColorToTextEdit", 1);
    QCOMPARE(row(1)->text(), QStringLiteral("ff8000"));

    window->findChild<QRadioButton *>("radioButtonARGB")->setChecked(true);
    window->findChild<QRadioButton *>("radioButtonCommaFloat")->setChecked(true);
    // A new choice leaves rows sampled earlier as they were.
    QCOMPARE(row(1)->text(), QStringLiteral("ff8000"));

    invoke("sampleColorToTextEdit", 2);
    // Alpha comes first: 255 / 255, then red 255 / 255, green 128 / 255 and blue 0, each with six
    // decimals.
    QCOMPARE(row(2)->text(), QStringLiteral("1.000000, 1.000000, 0.501961, 0.000000"));
    // The clipboard holds row 2's floats by now, so finding ff8000 there proves that the copy
    // takes the row's stored text and does not format it again.
    invoke("copyColorFromTextEdit", 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ff8000"));

    // Sampling the same row again replaces it; the clipboard follows.
    window->findChild<QRadioButton *>("radioButtonBGR")->setChecked(true);
    window->findChild<QRadioButton *>("radioButtonHashtagHex")->setChecked(true);
    invoke("sampleColorToTextEdit", 2);
    QCOMPARE(row(2)->text(), QStringLiteral("#0080ff"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("#0080ff"));
}

void TestSampleRows::typedTextIsCopiedAsItStands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("non-ASCII") << QStringLiteral("Grün — 緑 ✓ #ff8000");
    QTest::newRow("spaces kept") << QStringLiteral("  padded  ");
    // The distinct ending shows that the tail of the 2003 characters is not cut off.
    QTest::newRow("long line") << QString(2000, QLatin1Char('x')) + QStringLiteral("end");
}

void TestSampleRows::typedTextIsCopiedAsItStands()
{
    QFETCH(QString, typed);
    row(2)->setFocus();
    typeText(row(2), typed);
    QCOMPARE(row(2)->text(), typed);
    invoke("copyColorFromTextEdit", 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), typed);
    QCOMPARE(highlight(2), kGreen);
}

void TestSampleRows::copyButtonCopiesItsRow()
{
    row(3)->setText(QStringLiteral("#123456"));
    // Goes through the button instead of calling the slot by name, so it also covers the
    // connection between them. The click works only because the text set above has enabled the
    // button.
    QTest::mouseClick(window->findChild<QPushButton *>("pushButton3"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("#123456"));
    QCOMPARE(highlight(3), kGreen);
    QCOMPARE(highlight(1), kWhite);
}

void TestSampleRows::unreadablePixelSamplesNothing()
{
    // A window whose screen connection cannot be opened cannot read pixels.
    delete window;
    // Kept for restoring, since the environment is shared by the whole process and later windows
    // need the real display.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    // Has to be registered before the window is built, because the warning comes during that time.
    // QTest fails the test if an announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot open the screen"));
    {
        // The hotkey workers' warnings are expected here; they stay out of the test's output.
        const LogCapture log(QRegularExpression(QStringLiteral("^Hotkey ")));
        window = new MainWindow;
        // The hotkey workers read DISPLAY too: let them finish before it changes.
        QTRY_COMPARE(log.count(QtWarningMsg, QStringLiteral("^Hotkey ")), kHotKeyCount);
    }
    qputenv("DISPLAY", display);

    // Gives row 1 a text and a highlight, then resets the clipboard, so that a failed sample has
    // three things it could wrongly change.
    row(1)->setText(QStringLiteral("kept"));
    invoke("copyColorFromTextEdit", 1);
    QGuiApplication::clipboard()->setText(kPlaceholderClipboard);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing was sampled into row 1"));
    invoke("sampleColorToTextEdit", 1);

    QCOMPARE(row(1)->text(), QStringLiteral("kept"));
    // The highlight from the copy above stays: a failed read changes nothing, unlike a successful
    // sample with an id that has no row, which clears it.
    QCOMPARE(highlight(1), kGreen);
    QCOMPARE(QGuiApplication::clipboard()->text(), kPlaceholderClipboard);
}

QTEST_MAIN(TestSampleRows)
#include "tst_samplerows.moc"
