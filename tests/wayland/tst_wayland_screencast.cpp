// SPDX-License-Identifier: MIT
// The live preview and sampling on a headless GNOME session: the real
// ScreenCast portal with its share dialog, PipeWire and mutter, the pointer
// moved through mutter's RemoteDesktop interface.
#include "colortext.h"
#include "mainwindow.h"
#include "mousedetectwidget.h"
#include "mutterinput.h"
#include "sharedialog.h"
#include "twocolourwindow.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

#include <array>
#include <optional>

namespace {

constexpr int kDialogTimeoutMs = 30000;
constexpr int kStartTimeoutMs = 10000;

QString tokenFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/screencast-restore-token");
}

QByteArray readToken()
{
    QFile file(tokenFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor swatchColour(MainWindow *window)
{
    return window->findChild<MouseDetectWidget *>(QStringLiteral("widget"))->palette().color(QPalette::Window);
}

} // namespace

class TestWaylandScreenCast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // In this order: the first start asks, the second does not.
    void firstStartAsksOnceAndFollowsThePointer();
    void sampleGoesIntoTheRow();
    void secondStartShowsNoDialog();
    void sampleRightAfterAStartWaitsForTheScreen_data();
    void sampleRightAfterAStartWaitsForTheScreen();
    void staleTokenAsksAgain();

private:
    void showColours();
    // Moves the pointer over both halves until the swatch shows each colour.
    bool swatchFollowsThePointer(MainWindow *window);

    QColor lastSent;
    MutterInput *input = nullptr;
    TwoColourWindow *colours = nullptr;
    MainWindow *window = nullptr;
};

void TestWaylandScreenCast::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    input = new MutterInput;
    if (!input->isOpen())
        QSKIP(qPrintable(QStringLiteral("mutter's RemoteDesktop is not available: ") + input->error()));
    QFile::remove(tokenFile());
    colours = new TwoColourWindow;
}

// The colours cover the monitor only while no dialog is expected: mutter
// keeps a full-screen window above a new dialog.
void TestWaylandScreenCast::showColours()
{
    colours->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(colours));
}

void TestWaylandScreenCast::cleanupTestCase()
{
    delete window;
    delete colours;
    delete input;
}

// The preview reads a pixel only when the pointer moved, from the last frame
// of the cast; a window that has just appeared may not be in that frame yet.
// So the pointer keeps moving by one pixel, as a user's hand would, until
// the swatch shows the colour under it.
bool TestWaylandScreenCast::swatchFollowsThePointer(MainWindow *window)
{
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const std::pair left{monitor.width() / 4, kLeftColour};
    const std::pair right{monitor.width() * 3 / 4, kRightColour};
    // The preview sends a colour only when it differs from the last one sent,
    // by any window of the program: each window starts on the other colour.
    const QColor last = lastSent;
    const auto steps = last == kLeftColour ? std::array{right, left, right} : std::array{left, right, left};
    for (const auto &[x, colour] : steps) {
        QDeadlineTimer deadline(kStartTimeoutMs);
        for (int step = 0; swatchColour(window) != colour && !deadline.hasExpired(); ++step) {
            input->movePointer(x + step % 2, monitor.height() - 40);
            QTest::qWait(150);
        }
        if (swatchColour(window) != colour) {
            qWarning("The swatch shows %s instead of %s", qPrintable(swatchColour(window).name()),
                     qPrintable(colour.name()));
            return false;
        }
        lastSent = colour;
    }
    return true;
}

void TestWaylandScreenCast::firstStartAsksOnceAndFollowsThePointer()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(acceptShareDialog(*input, [] { return !readToken().isEmpty(); }, kDialogTimeoutMs),
             "the share dialog was not accepted, or the portal gave no restore token");
    showColours();
    QVERIFY(swatchFollowsThePointer(window));
}

void TestWaylandScreenCast::sampleGoesIntoTheRow()
{
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    QDeadlineTimer deadline(kStartTimeoutMs);
    for (int step = 0; swatchColour(window) != kRightColour && !deadline.hasExpired(); ++step) {
        input->movePointer(monitor.width() * 3 / 4 + step % 2, 20);
        QTest::qWait(150);
    }
    QCOMPARE(swatchColour(window), kRightColour);
    lastSent = kRightColour;
    // The hotkeys' and the command's way in.
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 2)));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit2"))->text(),
             colorText(kRightColour, ColorFormat::RGB, ColorRepresentation::Hex));
    // The clipboard is not checked here: the full-screen window has the
    // focus, and mutter takes a selection only from the focused client. How a
    // sample reaches the clipboard from the background is tested with the
    // command that hands samples to a running Huesnap.
}

void TestWaylandScreenCast::secondStartShowsNoDialog()
{
    delete window;
    window = new MainWindow;
    window->show();
    // No input reaches any dialog here: only the kept token can start the cast.
    QVERIFY2(swatchFollowsThePointer(window), "the second start did not cast without a dialog");
}

void TestWaylandScreenCast::sampleRightAfterAStartWaitsForTheScreen_data()
{
    QTest::addColumn<int>("start");
    for (int start = 1; start <= 3; ++start)
        QTest::newRow(qPrintable(QStringLiteral("start %1 with the kept permission").arg(start))) << start;
}

// A sample asked for as the window comes up, before the cast has started or
// sent its first frame, waits for it: it lands in the row with the colour
// under the pointer, or its outcome says nothing was sampled. Never a
// success with nothing written.
void TestWaylandScreenCast::sampleRightAfterAStartWaitsForTheScreen()
{
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    input->movePointer(monitor.width() * 3 / 4, 20);
    delete window;
    window = new MainWindow;
    window->show();
    std::optional<RequestOutcome> outcome;
    QElapsedTimer timer;
    timer.start();
    window->sample(2, [&outcome](const RequestOutcome &settled) { outcome = settled; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
    const QString row = window->findChild<QLineEdit *>(QStringLiteral("lineEdit2"))->text();
    const QString expected = colorText(kRightColour, ColorFormat::RGB, ColorRepresentation::Hex);
    qInfo("Settled after %lld ms: %s", timer.elapsed(), outcome->done ? "done" : qPrintable(outcome->reason));
    if (outcome->done || !outcome->reason.startsWith(QStringLiteral("nothing was sampled into row 2: ")))
        QCOMPARE(row, expected);
    else
        QCOMPARE(row, QString());
    QVERIFY2(outcome->done || outcome->reason.startsWith(QStringLiteral("nothing was sampled into row 2: "))
                 || outcome->reason == QStringLiteral("the clipboard did not take the text"),
             qPrintable(outcome->reason));
}

void TestWaylandScreenCast::staleTokenAsksAgain()
{
    delete window;
    window = nullptr;
    colours->hide();
    QFile file(tokenFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("00000000-0000-0000-0000-000000000000\n");
    file.close();
    const QByteArray staleToken = readToken();

    window = new MainWindow;
    window->show();
    QVERIFY2(acceptShareDialog(*input, [&staleToken] { return readToken() != staleToken && !readToken().isEmpty(); },
                               kDialogTimeoutMs),
             "the portal did not ask again after a stale token");
    showColours();
    QVERIFY(swatchFollowsThePointer(window));
}

QTEST_MAIN(TestWaylandScreenCast)
#include "tst_wayland_screencast.moc"
