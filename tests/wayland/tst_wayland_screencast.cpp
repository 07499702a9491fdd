// SPDX-License-Identifier: MIT
// The live preview and sampling on a headless GNOME session: the real
// ScreenCast portal with its share dialog, PipeWire and mutter, the pointer
// moved through mutter's RemoteDesktop interface.
#include "colortext.h"
#include "desktopdriver.h"
#include "mainwindow.h"
#include "mutterinput.h"
#include "processprobe.h"
#include "sharedialog.h"
#include "swatch.h"
#include "testpaths.h"
#include "twocolourwindow.h"
#include "ui_mainwindow.h"

#include "logcapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>
#include <QUuid>

#include <array>
#include <cerrno>
#include <optional>

#include <signal.h>

namespace {

using desktopdriver::copyElsewhere;
using desktopdriver::pastedWhenItIs;
using desktopdriver::runServingEvents;
using desktopdriver::wlPaste;
using Run = desktopdriver::ServedRun;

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

bool isWellFormedToken(const QByteArray &token)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return uuid.match(QString::fromLatin1(token.trimmed())).hasMatch();
}

// The processes of this session (the same runtime folder) whose program is name.
QList<qint64> sessionProcesses(const QString &name)
{
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        // The program's name from its command line: the kernel's short name
        // cuts off "xdg-desktop-portal-gnome".
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly)
            || QFileInfo(QString::fromLocal8Bit(commandLine.readAll().split('\0').value(0))).fileName() != name
            || !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(runtime))
            found.append(pid);
    }
    return found;
}

// The process of the portal's GNOME back end, which the bus starts first
// where none runs; 0 where it cannot.
qint64 portalBackEnd()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QString name = QStringLiteral("org.freedesktop.impl.portal.desktop.gnome");
    if (!bus->isServiceRegistered(name))
        bus->startService(name);
    const QDBusReply<uint> pid = bus->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

// The screen cast starts that the portal hands to its back end, as
// dbus-monitor sees them on the session bus: each one shows the share dialog
// unless a kept permission spares it.
class BackEndStarts
{
public:
    BackEndStarts()
    {
        monitor.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"),
                       QStringLiteral("type='method_call',interface='org.freedesktop.impl.portal.ScreenCast',"
                                      "member='Start'")});
    }
    ~BackEndStarts()
    {
        monitor.kill();
        monitor.waitForFinished();
    }
    BackEndStarts(const BackEndStarts &) = delete;
    BackEndStarts &operator=(const BackEndStarts &) = delete;

    // A monitor gives up its bus name once the bus has made it one.
    bool isWatching()
    {
        return QTest::qWaitFor([this] { return (output += monitor.readAllStandardOutput()).contains("NameLost"); },
                               kStartTimeoutMs);
    }
    int count()
    {
        output += monitor.readAllStandardOutput();
        return output.count("member=Start");
    }

private:
    QProcess monitor;
    QByteArray output;
};

// Starts a service of the session again, as its user's service manager would.
bool startSessionService(const QString &program)
{
    QProcess service;
    service.setProgram(program);
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());
    return service.startDetached();
}

// Ends this process's screen cast from the desktop's side, as GNOME Shell's
// indicator does when the user stops sharing: mutter's session for the cast
// stops, and the portal says that the session closed. The error, or an
// empty string.
QString endScreenCastFromTheDesktop()
{
    const QString mutter = QStringLiteral("org.gnome.Mutter.ScreenCast");
    const QString sessions = QStringLiteral("/org/gnome/Mutter/ScreenCast/Session");
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        mutter, sessions, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage listed = QDBusConnection::sessionBus().call(introspect, QDBus::Block, kStartTimeoutMs);
    if (listed.type() != QDBusMessage::ReplyMessage || listed.arguments().isEmpty())
        return listed.errorMessage();
    QStringList errors;
    static const QRegularExpression node(QStringLiteral("<node name=\"([^\"]+)\""));
    auto nodes = node.globalMatch(listed.arguments().first().toString());
    while (nodes.hasNext()) {
        // The test's own remote pointer has a session too, which mutter lets
        // only its remote desktop session stop.
        const QDBusMessage stopped = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(mutter, sessions + QLatin1Char('/') + nodes.next().captured(1),
                                           QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                                           QStringLiteral("Stop")),
            QDBus::Block, kStartTimeoutMs);
        if (stopped.type() == QDBusMessage::ReplyMessage)
            return {};
        errors << stopped.errorName() + QStringLiteral(": ") + stopped.errorMessage();
    }
    return errors.isEmpty() ? QStringLiteral("mutter has no screen cast session") : errors.join(QStringLiteral("; "));
}

// What happens once the share dialog may show.
enum class AtTheDialog { Nothing, UserShares, UserRefuses, BackEndGoes };

} // namespace

Q_DECLARE_METATYPE(AtTheDialog)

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
    void focusedRowCostsTheCompositorNoFrames();
    void castEndedByTheDesktopWaitsForTheNextSample();
    void sampleRightAfterAStartWaitsForTheScreen_data();
    void sampleRightAfterAStartWaitsForTheScreen();
    void staleTokenAsksAgain();
    void unusableTokenFileAsksOnce_data();
    void unusableTokenFileAsksOnce();
    void firstOpeningDuringABackEndRestartIsTriedAgain_data();
    void firstOpeningDuringABackEndRestartIsTriedAgain();
    void portalBackEndGoingAwayServesNoStaleColour();
    // Last: the session's services are not the same afterwards.
    void pipeWireRestartServesNoStaleColourAndRecovers();

private:
    void showColours();
    // Moves the pointer over both halves until the swatch shows each colour.
    bool swatchFollowsThePointer(MainWindow *window);

    QColor lastSent;
    // The desktop's flash time for text cursors, before any window.
    int desktopFlashTime = 0;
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
    desktopFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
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
    const auto move = [this](int x, int y) { input->movePointer(x, y); };
    for (const auto &[x, colour] : steps) {
        if (!pointUntilSwatchShows(window, move, QPoint(x, monitor.height() - 40), colour, kStartTimeoutMs)) {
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
    const auto move = [this](int x, int y) { input->movePointer(x, y); };
    pointUntilSwatchShows(window, move, QPoint(monitor.width() * 3 / 4, 20), kRightColour, kStartTimeoutMs);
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

// A row with the keyboard focus, the pointer still: nothing on the screen
// changes, so mutter records no frame into the cast. A blinking text cursor
// would make it record the whole monitor at each blink; the row's cursor
// stays shown instead, and blinks again once there is no cast to feed.
void TestWaylandScreenCast::focusedRowCostsTheCompositorNoFrames()
{
    QVERIFY(swatchFollowsThePointer(window));
    // Over the window, which mutter then gives the focus.
    colours->hide();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kStartTimeoutMs);
    QLineEdit *row1 = window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"));
    row1->setFocus();
    QTRY_VERIFY(row1->hasFocus());

    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    row1->installEventFilter(&paints);
    // The focus itself is drawn, and recorded, once.
    QTest::qWait(1000);
    const ProcessProbe self(QCoreApplication::applicationPid());
    QVERIFY(self.hasThread(QByteArrayLiteral("huesnap-frames")));
    const quint64 framesBefore = self.threadWakeUps(QByteArrayLiteral("huesnap-frames"));
    paints.count = 0;
    // Three of the desktop's blinks and more.
    const int watchMs = std::max(3 * desktopFlashTime, 3000);
    QTest::qWait(watchMs);
    const quint64 frames = self.threadWakeUps(QByteArrayLiteral("huesnap-frames")) - framesBefore;
    qInfo("With row 1 focused for %d ms: %d repaints of the row, %llu wake-ups for frames of the cast", watchMs,
          paints.count, frames);
    QVERIFY(row1->hasFocus());
    QCOMPARE(paints.count, 0);
    // Room for a frame or two of something else on the monitor (the
    // Shell's clock), each of which wakes the thread once or twice; a
    // blinking cursor wakes it ten times in three seconds.
    QVERIFY2(frames <= 4, qPrintable(QStringLiteral("%1 wake-ups for frames").arg(frames)));
    // Editing is as ever.
    QTest::keyClicks(row1, QStringLiteral("#12"));
    QCOMPARE(row1->text().right(3), QStringLiteral("#12"));
    row1->removeEventFilter(&paints);

    // Without the window's cast the desktop's blinking comes back.
    delete window;
    window = nullptr;
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), desktopFlashTime);
    window = new MainWindow;
    window->show();
    showColours();
    QVERIFY2(swatchFollowsThePointer(window), "the next start did not cast without a dialog");
}

// The user stops sharing from the desktop: no colour from the last frame,
// the tool tip says that the sharing was ended, and Huesnap does not open
// the cast again by itself; the next sample asks again, here through the
// kept token and without a dialog.
void TestWaylandScreenCast::castEndedByTheDesktopWaitsForTheNextSample()
{
    showColours();
    QVERIFY(swatchFollowsThePointer(window));
    QLineEdit *row1 = window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"));
    row1->clear();
    LogCapture log;
    const QString error = endScreenCastFromTheDesktop();
    // Headless mutter 43 stops a session only for the client that made it,
    // the portal's back end; GNOME Shell's indicator stops it from inside
    // mutter. Closing the back end's session from outside stops the cast
    // without the portal saying so (a stream that ends, which Huesnap opens
    // again by itself: portalBackEndGoingAwayServesNoStaleColour), and so
    // does removing mutter's stream from PipeWire.
    if (!error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no way to end the cast as the desktop's indicator does here; mutter: ")
                         + error));

    const QString ended = QStringLiteral("The desktop stopped sharing the screen with Huesnap");
    QTRY_VERIFY_WITH_TIMEOUT(swatchShowsNoColour(window), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(swatchToolTip(window).contains(ended), qPrintable(swatchToolTip(window)), 10000);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("The desktop closed the screen cast session")), 1);
    // Not opened again by itself: that would share the screen against the
    // user's word. Longer than the first retry after a lost cast.
    const QString started = QStringLiteral("Screen cast started");
    QVERIFY(!QTest::qWaitFor([&] { return log.count(QtInfoMsg, started) > 0; }, 3000));
    QVERIFY(swatchShowsNoColour(window));

    // The picture under the pointer changes while no frame comes: a colour
    // from the last frame would be the old one.
    TwoColourWindow swapped(kRightColour, kLeftColour);
    swapped.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&swapped));
    const QColor now = lastSent == kLeftColour ? kRightColour : kLeftColour;

    // The next sample asks to share again; it lands only with a fresh frame.
    std::optional<RequestOutcome> outcome;
    window->sample(1, [&outcome](const RequestOutcome &settled) { outcome = settled; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
    qInfo("The first sample after the end: %s", outcome->done ? "done" : qPrintable(outcome->reason));
    if (outcome->done) {
        QCOMPARE(row1->text(), colorText(now, ColorFormat::RGB, ColorRepresentation::Hex));
    } else {
        QCOMPARE(outcome->reason, QStringLiteral("nothing was sampled into row 1: the screen was not ready in time"));
        QCOMPARE(row1->text(), QString());
    }
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Asking to share the screen again")), 1);
    // No input reaches any dialog here: only the kept token can open the cast.
    QTRY_VERIFY_WITH_TIMEOUT(swatchColour(window) == now && !swatchShowsNoColour(window), 30000);
    QVERIFY2(!swatchToolTip(window).contains(ended), qPrintable(swatchToolTip(window)));
    row1->clear();
    outcome.reset();
    window->sample(1, [&outcome](const RequestOutcome &settled) { outcome = settled; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
    QCOMPARE(row1->text(), colorText(now, ColorFormat::RGB, ColorRepresentation::Hex));
    lastSent = now;
}

// The portal's GNOME back end, which holds the cast's session with mutter,
// goes away (a crash, an update): mutter ends the cast, and no colour is
// served from then on. The portal does not say that the session closed (the
// back end that would is gone), so this is no request of the user's:
// Huesnap opens the cast again by itself, through the back end that the
// portal starts anew, with the kept token and without a dialog.
//
// The desktop ending a cast at the user's request (Session::Closed, after
// which Huesnap waits for the next sample):
// castEndedByTheDesktopWaitsForTheNextSample.
void TestWaylandScreenCast::portalBackEndGoingAwayServesNoStaleColour()
{
    showColours();
    QVERIFY(swatchFollowsThePointer(window));
    QLineEdit *row1 = window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"));
    row1->clear();
    LogCapture log;

    const QList<qint64> backEnds = sessionProcesses(QStringLiteral("xdg-desktop-portal-gnome"));
    QCOMPARE(backEnds.size(), 1);
    QCOMPARE(::kill(pid_t(backEnds.first()), SIGTERM), 0);

    QTRY_VERIFY_WITH_TIMEOUT(swatchShowsNoColour(window), 10000);
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 1)));
    QCOMPARE(row1->text(), QString());
    // No input reaches any dialog here: only the kept token can open the
    // cast. The pointer has not moved: the colour under it comes back.
    QTRY_VERIFY_WITH_TIMEOUT(swatchColour(window) == lastSent && !swatchShowsNoColour(window), 30000);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No colour under the pointer: The screen cast stopped: the "
                                                    "screen cast's stream \\d+ was removed")),
             1);
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 1)));
    // A sample looks again for up to 2 s while a frame is not there yet.
    QTRY_COMPARE_WITH_TIMEOUT(row1->text(), colorText(lastSent, ColorFormat::RGB, ColorRepresentation::Hex), 3000);
    QVERIFY2(!swatchToolTip(window).contains(QStringLiteral("screen cast")), qPrintable(swatchToolTip(window)));
}

// PipeWire and WirePlumber crash and come back (as after an update): in the
// gap the swatch shows no colour and a sample writes nothing; then the cast
// opens again by itself with the kept token, without a dialog.
void TestWaylandScreenCast::pipeWireRestartServesNoStaleColourAndRecovers()
{
    QVERIFY(swatchFollowsThePointer(window));
    QLineEdit *row3 = window->findChild<QLineEdit *>(QStringLiteral("lineEdit3"));
    row3->clear();
    LogCapture log;

    const QList<qint64> services = sessionProcesses(QStringLiteral("pipewire"))
        + sessionProcesses(QStringLiteral("wireplumber"));
    QVERIFY2(sessionProcesses(QStringLiteral("pipewire")).size() == 1, "no PipeWire of this session found");
    // WirePlumber may end by itself once PipeWire is gone: a process that
    // is already gone counts as killed.
    for (const qint64 pid : services)
        QVERIFY2(::kill(pid_t(pid), SIGKILL) == 0 || errno == ESRCH, qPrintable(qt_error_string(errno)));
    QTRY_VERIFY_WITH_TIMEOUT(sessionProcesses(QStringLiteral("pipewire")).isEmpty(), 10000);

    QTRY_VERIFY_WITH_TIMEOUT(swatchShowsNoColour(window), 10000);
    QVERIFY2(swatchToolTip(window).contains(QStringLiteral("The screen cast stopped")),
             qPrintable(swatchToolTip(window)));
    QVERIFY(swatchToolTip(window).contains(QStringLiteral("PipeWire")));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No colour under the pointer: The screen cast stopped")), 1);
    // Not the route's notice: the desktop still tells where the pointer is.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No live preview")), 0);
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 3)));
    QCOMPARE(row3->text(), QString());

    // The portal's GNOME back end (xdg-desktop-portal-gnome 43) hangs once
    // PipeWire has gone, and answers no request until it is started again:
    // it goes too, as in a restart of the session's services, and comes back
    // when the portal next calls it. Huesnap's calls to the hung back end run
    // out of time meanwhile.
    for (const qint64 pid : sessionProcesses(QStringLiteral("xdg-desktop-portal-gnome")))
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(sessionProcesses(QStringLiteral("xdg-desktop-portal-gnome")).isEmpty(), 10000);

    QElapsedTimer sinceReturn;
    sinceReturn.start();
    QVERIFY(startSessionService(QStringLiteral("pipewire")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/pipewire-0"),
                             10000);
    QVERIFY(startSessionService(QStringLiteral("wireplumber")));
    // No input reaches any dialog here: only the kept token can open the
    // cast. The pointer has not moved: the colour under it comes back.
    QTRY_VERIFY_WITH_TIMEOUT(swatchColour(window) == lastSent && !swatchShowsNoColour(window), 30000);
    qInfo("From PipeWire's return to the right colour in the swatch: %lld ms", sinceReturn.elapsed());
    QVERIFY(QMetaObject::invokeMethod(window, "sampleColorToTextEdit", Q_ARG(uint, 3)));
    // A sample looks again for up to 2 s while a frame is not there yet.
    QTRY_COMPARE_WITH_TIMEOUT(row3->text(), colorText(lastSent, ColorFormat::RGB, ColorRepresentation::Hex), 3000);
    qInfo("From PipeWire's return to the right sample: %lld ms", sinceReturn.elapsed());

    // The test's remote pointer went with PipeWire (mutter records the
    // monitor for it): a new one, and the swatch follows it again.
    delete input;
    input = new MutterInput;
    QVERIFY2(input->isOpen(), qPrintable(input->error()));
    QVERIFY2(swatchFollowsThePointer(window), "the swatch does not follow the pointer after the restart");
    QVERIFY2(!swatchToolTip(window).contains(QStringLiteral("screen cast")), qPrintable(swatchToolTip(window)));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No colour under the pointer")), 1);
}

void TestWaylandScreenCast::sampleRightAfterAStartWaitsForTheScreen_data()
{
    QTest::addColumn<bool>("dialog");
    for (int start = 1; start <= 3; ++start)
        QTest::newRow(qPrintable(QStringLiteral("start %1 with the kept permission").arg(start))) << false;
    for (int start = 1; start <= 3; ++start)
        QTest::newRow(qPrintable(QStringLiteral("start %1, sample right after the share dialog").arg(start)))
            << true;
}

// A sample asked for through the command as the window comes up (or as the
// share dialog closes and the focus moves to Huesnap's window), before the
// cast has started or sent its first frame, waits for it: it lands in the row
// and on the clipboard with the colour under the pointer, or the command says
// that nothing was sampled. Never a success that left another program's text
// on the clipboard.
void TestWaylandScreenCast::sampleRightAfterAStartWaitsForTheScreen()
{
    QFETCH(bool, dialog);
    delete window;
    window = nullptr;
    // Maximized, not full-screen: mutter keeps a full-screen window above the
    // share dialog. The dialog and Huesnap's window leave the bottom right
    // free.
    colours->hide();
    colours->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(colours));
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const QPoint target(monitor.width() * 3 / 4, monitor.height() - 40);
    input->movePointer(target.x(), target.y());

    const QString before = QStringLiteral("another program's text");
    // Headless mutter's seat has a keyboard, without which no program takes
    // the clipboard, only from the remote session's first key on.
    QVERIFY(desktopdriver::waitFor([&] { return input->tapKey(kKeysymShift) && copyElsewhere(before); }, 20000));
    if (dialog)
        QFile::remove(tokenFile());

    window = new MainWindow;
    window->show();
    if (dialog) {
        QVERIFY2(acceptShareDialog(*input, [] { return !readToken().isEmpty(); }, kDialogTimeoutMs),
                 "the share dialog was not accepted, or the portal gave no restore token");
        input->movePointer(target.x(), target.y());
    }
    QElapsedTimer timer;
    timer.start();
    const Run sampled = runServingEvents(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"),
                                                                          QStringLiteral("1")});
    const QString row = window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"))->text();
    qInfo("Settled after %lld ms with status %d %s", timer.elapsed(), sampled.exitCode, qPrintable(sampled.err));
    if (sampled.exitCode == 0) {
        const QString expected = colorText(kRightColour, ColorFormat::RGB, ColorRepresentation::Hex);
        QCOMPARE(row, expected);
        QCOMPARE(pastedWhenItIs(expected), expected);
    } else {
        QCOMPARE(sampled.exitCode, 3);
        QVERIFY2(sampled.err.startsWith(QStringLiteral("huesnap: nothing was sampled into row 1: ")),
                 qPrintable(sampled.err));
        QCOMPARE(row, QString());
        QCOMPARE(wlPaste(), before);
    }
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

void TestWaylandScreenCast::unusableTokenFileAsksOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    // Huesnap's own warning about the file; none where the portal is the one
    // that cannot use the token.
    QTest::addColumn<QString>("warning");
    const QString foreign = QStringLiteral("is not one the desktop gave");
    QTest::newRow("malformed") << QByteArray("not a token; rm -rf ~\n") << true << foreign;
    QTest::newRow("over-long") << QByteArray("00000000-0000-0000-0000-000000000000").append(4096, 'a') << true
                               << foreign;
    QTest::newRow("unreadable") << QByteArray("00000000-0000-0000-0000-000000000000\n") << false
                                << QStringLiteral("Cannot read the screen cast permission");
    QTest::newRow("well formed, never given by the portal")
        << QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() << true << QString();
}

// A token file that holds no token the portal could take: the start works,
// the dialog comes once, the file is replaced by a private one with the new
// token, and the next start shows no dialog.
void TestWaylandScreenCast::unusableTokenFileAsksOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, warning);
    delete window;
    window = nullptr;
    colours->hide();
    QFile file(tokenFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (!readable)
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));

    LogCapture log;
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(acceptShareDialog(
                 *input, [&content] { return readToken() != content && isWellFormedToken(readToken()); },
                 kDialogTimeoutMs),
             "the share dialog was not accepted, or no new token was kept");
    if (warning.isEmpty()) {
        // GNOME's portal drops a token it does not know and asks itself; a
        // portal that refuses the request instead is asked once more without
        // the token, with one warning.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("is not one the desktop gave|Cannot read")), 0);
        const int refused = log.count(QtWarningMsg, QStringLiteral("refused the kept screen cast permission"));
        qInfo("The portal %s the token", refused == 0 ? "dropped" : "refused");
        QVERIFY(refused <= 1);
    } else {
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    }
    QCOMPARE(QFileInfo(tokenFile()).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    showColours();
    QVERIFY(swatchFollowsThePointer(window));

    delete window;
    window = new MainWindow;
    window->show();
    QVERIFY2(swatchFollowsThePointer(window), "the next start did not cast without a dialog");
}

void TestWaylandScreenCast::firstOpeningDuringABackEndRestartIsTriedAgain_data()
{
    QTest::addColumn<bool>("keptPermission");
    QTest::addColumn<AtTheDialog>("atTheDialog");
    // The kept permission last: the tests after this one need a live cast.
    QTest::newRow("no permission kept, the user refuses") << false << AtTheDialog::UserRefuses;
    QTest::newRow("no permission kept, the back end goes again at the dialog") << false << AtTheDialog::BackEndGoes;
    QTest::newRow("no permission kept, the user shares") << false << AtTheDialog::UserShares;
    QTest::newRow("permission kept") << true << AtTheDialog::Nothing;
}

// The portal's GNOME back end restarts just as Huesnap first asks for the
// cast (xdg-desktop-portal-gnome 43 sometimes crashes when another program
// closes its request while the dialog is up, and the bus starts it again).
// Here it is stopped while Huesnap asks, so that the request fails, and then
// ended, so that the bus starts a new one at the portal's next call. Huesnap
// tries again by itself, without a restart: with the kept permission
// silently, else with the one dialog that the failed request never got to.
// A user who refuses it, or a dialog whose back end goes too, is not asked
// again.
void TestWaylandScreenCast::firstOpeningDuringABackEndRestartIsTriedAgain()
{
    QFETCH(bool, keptPermission);
    QFETCH(AtTheDialog, atTheDialog);
    delete window;
    window = nullptr;
    colours->hide();
    if (keptPermission)
        QVERIFY(isWellFormedToken(readToken()));
    else
        QFile::remove(tokenFile());

    const qint64 backEnd = portalBackEnd();
    QVERIFY2(backEnd > 0, "the portal's GNOME back end does not run");
    BackEndStarts starts;
    QVERIFY2(starts.isWatching(), "dbus-monitor does not watch the session bus");
    QCOMPARE(::kill(pid_t(backEnd), SIGSTOP), 0);
    // Whatever fails below, a stopped back end must not hold up the portal
    // for the tests that follow.
    auto endBackEnd = qScopeGuard([backEnd] { ::kill(pid_t(backEnd), SIGKILL); });
    LogCapture log;
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The stopped back end holds up the portal: Huesnap's request runs out
    // of time, and it says so.
    const QString retrying = QStringLiteral("The screen cast did not open \\(.+\\): trying again");
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QtInfoMsg, retrying + QStringLiteral("|No screen cast")) > 0, 30000);
    const QString notOpen = QStringLiteral("The screen cast did not open");
    QTRY_VERIFY2_WITH_TIMEOUT(swatchToolTip(window).contains(notOpen), qPrintable(swatchToolTip(window)), 10000);
    endBackEnd.dismiss();
    QCOMPARE(::kill(pid_t(backEnd), SIGKILL), 0);
    QElapsedTimer sinceTheEnd;
    sinceTheEnd.start();

    switch (atTheDialog) {
    case AtTheDialog::Nothing:
        // No input reaches any dialog here: only the kept token can open the
        // cast.
        break;
    case AtTheDialog::UserShares:
        QVERIFY2(acceptShareDialog(*input, [] { return !readToken().isEmpty(); }, kDialogTimeoutMs),
                 "the share dialog was not accepted, or the portal gave no restore token");
        break;
    case AtTheDialog::UserRefuses: {
        const QString refused = QStringLiteral("No screen cast: the user did not share the screen");
        QVERIFY2(QTest::qWaitFor([&] { return input->tapKey(kKeysymEscape) && log.count(QtInfoMsg, refused) > 0; },
                                 kDialogTimeoutMs),
                 "the share dialog was not refused");
        break;
    }
    case AtTheDialog::BackEndGoes: {
        QTRY_VERIFY_WITH_TIMEOUT(starts.count() == 1, kDialogTimeoutMs);
        const qint64 showing = portalBackEnd();
        QVERIFY(showing > 0 && showing != backEnd);
        QCOMPARE(::kill(pid_t(showing), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QtInfoMsg, QStringLiteral("No screen cast: the portal's Start failed")) == 1,
                                 30000);
        break;
    }
    }
    if (atTheDialog == AtTheDialog::UserRefuses || atTheDialog == AtTheDialog::BackEndGoes) {
        // Off as after any refusal: the desktop's pick serves the samples.
        QTRY_VERIFY2_WITH_TIMEOUT(swatchToolTip(window).contains(QStringLiteral("No live preview")),
                                  qPrintable(swatchToolTip(window)), 10000);
        // Longer than every try that the back-off would make.
        QVERIFY(!QTest::qWaitFor(
            [&] { return starts.count() > 1 || log.count(QtInfoMsg, QStringLiteral("Screen cast started")) > 0; },
            10000));
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("No screen cast")), 1);
    } else {
        showColours();
        QVERIFY(swatchFollowsThePointer(window));
        qInfo("From the back end's end to the swatch following the pointer: %lld ms", sinceTheEnd.elapsed());
        QVERIFY2(!swatchToolTip(window).contains(QStringLiteral("screen cast")), qPrintable(swatchToolTip(window)));
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("No screen cast")), 0);
    }
    // The one dialog, or the one silent start, of the try after the failure.
    QCOMPARE(starts.count(), 1);
    QCOMPARE(log.count(QtInfoMsg, retrying), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No colour under the pointer: ") + notOpen), 1);
}

QTEST_MAIN(TestWaylandScreenCast)
#include "tst_wayland_screencast.moc"
