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

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <array>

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

// The format PipeWire's daemon holds for each stream of this process that
// reads video, as pw-dump shows it from outside: a stream's node names its
// client, the client names its process.
QVector<QJsonObject> castFormats()
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), QStringList());
    if (!dump.waitForFinished(kStartTimeoutMs))
        return {};
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    const auto propsOf = [](const QJsonValue &object) {
        return object[QLatin1String("info")][QLatin1String("props")].toObject();
    };
    QSet<qint64> ownClients;
    for (const QJsonValue &object : objects) {
        if (object[QLatin1String("type")].toString() == QLatin1String("PipeWire:Interface:Client")
            && propsOf(object)[QLatin1String("application.process.id")].toVariant().toLongLong()
                == QCoreApplication::applicationPid())
            ownClients.insert(object[QLatin1String("id")].toVariant().toLongLong());
    }
    QVector<QJsonObject> formats;
    for (const QJsonValue &object : objects) {
        const QJsonObject props = propsOf(object);
        if (object[QLatin1String("type")].toString() != QLatin1String("PipeWire:Interface:Node")
            || !ownClients.contains(props[QLatin1String("client.id")].toVariant().toLongLong())
            || props[QLatin1String("media.class")].toString() != QLatin1String("Stream/Input/Video"))
            continue;
        const QJsonArray format =
            object[QLatin1String("info")][QLatin1String("params")][QLatin1String("Format")].toArray();
        if (!format.isEmpty())
            formats.append(format.first().toObject());
    }
    return formats;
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
    void castRecordsNoMoreThanThePreviewReads();
    void sampleGoesIntoTheRow();
    void secondStartShowsNoDialog();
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

// The preview reads ten times a second; every frame more would cost mutter a
// recording of the whole monitor for nothing.
void TestWaylandScreenCast::castRecordsNoMoreThanThePreviewReads()
{
    QVector<QJsonObject> formats;
    QTRY_VERIFY_WITH_TIMEOUT(!(formats = castFormats()).isEmpty(), kStartTimeoutMs);
    for (const QJsonObject &format : formats) {
        const QJsonObject rate = format[QLatin1String("maxFramerate")].toObject();
        QCOMPARE(rate[QLatin1String("num")].toInt(), desktop::kPreviewFramesPerSecond);
        QCOMPARE(rate[QLatin1String("denom")].toInt(), 1);
    }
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
