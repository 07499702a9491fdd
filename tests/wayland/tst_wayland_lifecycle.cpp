// SPDX-License-Identifier: MIT
// The real program's start and end in a Wayland session: on sway a start
// that does not wait on a desktop service that never answers, the signals
// that end it as closing its window does, and the fall-back through XWayland;
// on sway and GNOME a start without the GL driver, and on GNOME Qt's own
// title bar, which closes the window.
#include "commandserver.h"
#include "desktopdriver.h"
#include "formreport.h"
#include "mutterinput.h"
#include "mutterscreen.h"
#include "parsedformreport.h"
#include "privatexserver.h"
#include "sharedialog.h"
#include "testpaths.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <stack>

#include <signal.h>

using desktopdriver::Huesnap;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSignalDeadlineMs = 5000;
#else
// A logout waits a few seconds before it kills what is left.
constexpr int kSignalDeadlineMs = 2000;
#endif
constexpr int kStartTimeoutMs = 15000;
// The time-outs of the portal's call and of KDE's service's first call, and room.
constexpr int kFallThroughTimeoutMs = 30000;

const QString kHotKeyWarning = QStringLiteral("No global hotkeys on this desktop");
const char kNeedsSway[] = "run in a sway session: it lists its windows through swaymsg";

bool onSway()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "sway";
}

bool onGnome()
{
    return qgetenv("XDG_CURRENT_DESKTOP") == "GNOME";
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Whether sway shows a window of Huesnap's (its app id is the desktop entry's name).
bool swayShowsHuesnap()
{
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!tree.waitForFinished(5000))
        return false;
    return tree.readAllStandardOutput().contains("\"app_id\": \"org.example.Huesnap\"");
}

// The real program, writing its form report once its window is shown, and
// every log line with its category in front, Qt's own ones too.
class ReportingHuesnap : public Huesnap
{
public:
    explicit ReportingHuesnap(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
        : Huesnap(reporting(base), Huesnap::ErrorOutput::Captured)
    {
    }

    // The report, once the window was shown (Qt has then made its frame).
    FormReport report()
    {
        output += QString::fromLocal8Bit(process.readAllStandardOutput());
        return parseFormReport(output);
    }

    // The lines that Qt wrote (its categories begin with "qt.").
    QStringList qtWarnings()
    {
        QStringList found;
        const QStringList lines = errorOutput().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("qt.")))
                found << line;
        }
        return found;
    }

private:
    static QProcessEnvironment reporting(QProcessEnvironment environment)
    {
        environment.insert(QLatin1String(kFormReportVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        return environment;
    }

    QString output;
};

// Where a window of the given content size came onto the screen: the bounds
// of a region that changed between the two pictures, as large as the content
// or a little larger (a frame drawn by Qt around it). Empty when none is.
QRect newWindowBounds(const QImage &before, const QImage &after, const QSize &content)
{
    constexpr int kMostFrame = 80;
    const auto changed = [&](const QPoint &point) {
        return QRect(QPoint(), after.size()).contains(point) && before.pixel(point) != after.pixel(point);
    };
    QImage seen(after.size(), QImage::Format_Mono);
    seen.fill(0);
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (seen.pixelIndex(x, y) || !changed({x, y}))
                continue;
            QRect bounds(x, y, 1, 1);
            std::stack<QPoint> open;
            open.push({x, y});
            seen.setPixel(x, y, 1);
            while (!open.empty()) {
                const QPoint point = open.top();
                open.pop();
                bounds |= QRect(point, QSize(1, 1));
                for (const QPoint &step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = point + step;
                    if (changed(next) && !seen.pixelIndex(next.x(), next.y())) {
                        seen.setPixel(next.x(), next.y(), 1);
                        open.push(next);
                    }
                }
            }
            const QSize extra = bounds.size() - content;
            if (extra.width() >= 0 && extra.height() >= 0 && extra.width() <= kMostFrame
                && extra.height() <= kMostFrame)
                return bounds;
        }
    }
    return {};
}

// Takes every call on every path and never answers: a desktop service that hangs.
class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        ++calls;
        // The caller waits for a reply that never comes.
        message.setDelayedReply(true);
        return true;
    }
    int calls = 0;
};

// A session bus of the test's own, on which the portal's and KDE's shortcut
// service's names belong to a SilentService.
class HungDesktopBus
{
public:
    HungDesktopBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(kStartTimeoutMs);
        while (!address.contains(QLatin1Char('\n')) && !deadline.hasExpired()
               && daemon.state() != QProcess::NotRunning) {
            daemon.waitForReadyRead(100);
            address += QString::fromLocal8Bit(daemon.readAllStandardOutput());
        }
        address = address.trimmed();
        if (address.isEmpty())
            return;
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("hung-desktop"));
        bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath);
        owned = bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && bus.registerService(QStringLiteral("org.kde.kglobalaccel"));
    }
    ~HungDesktopBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("hung-desktop"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    bool isReady() const { return owned; }

    QString address;
    SilentService service;

private:
    QProcess daemon;
    bool owned = false;
};

// Moves the pointer and waits until mutter drew it there (headless, it draws
// the pointer into the picture): a click sent before that goes to where the
// pointer was. False when it was not seen there in time.
bool movePointerSeen(MutterInput &input, const MutterScreen &screen, const QPoint &to)
{
    // The arrow's body, below and to the right of its tip.
    const auto patch = [&screen, &to] {
        QVector<QRgb> pixels;
        for (int y = to.y(); y < to.y() + 8; ++y) {
            for (int x = to.x(); x < to.x() + 8; ++x)
                pixels.append(screen.pixel(x, y).value_or(QColor()).rgb());
        }
        return pixels;
    };
    const QVector<QRgb> without = patch();
    return input.movePointer(to.x(), to.y()) && waitUntil([&] { return patch() != without; }, kStartTimeoutMs);
}

} // namespace

class TestWaylandLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalEndsItAsClosingDoes_data();
    void signalEndsItAsClosingDoes();
    void hungDesktopServiceDoesNotHoldUpTheWindow();
    void xwaylandFallBackNamesThePackage();
    // First in a GNOME session: the share dialog it accepts is remembered,
    // so no later start there shows one.
    void titleBarClosesTheWindow();
    void loadsNoOpenGlDriver();
};

void TestWaylandLifecycle::initTestCase()
{
    if (!onSway() && !onGnome())
        QSKIP("run in a sway or a GNOME session");
}

void TestWaylandLifecycle::signalEndsItAsClosingDoes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C in its terminal)") << int(SIGINT);
}

void TestWaylandLifecycle::signalEndsItAsClosingDoes()
{
    QFETCH(int, signalNumber);
    if (!onSway())
        QSKIP(kNeedsSway);
    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    const QString socket = commandSocketName();
    QVERIFY2(waitUntil([&] { return QFileInfo::exists(socket) && swayShowsHuesnap(); }, kStartTimeoutMs),
             qPrintable(huesnap.errorOutput()));

    QCOMPARE(::kill(pid_t(huesnap.process.processId()), signalNumber), 0);
    QVERIFY2(huesnap.process.waitForFinished(kSignalDeadlineMs), "still running after the signal");
    QCOMPARE(huesnap.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(huesnap.process.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
}

// The portal and KDE's shortcut service take calls and never answer: the
// window maps before any of their time-outs, and the hotkey routes fall
// through to the command, with one warning for each service that hung.
void TestWaylandLifecycle::hungDesktopServiceDoesNotHoldUpTheWindow()
{
    if (!onSway())
        QSKIP(kNeedsSway);
    HungDesktopBus bus;
    QVERIFY2(bus.isReady(), "no bus of the test's own, or its names could not be taken");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);

    QElapsedTimer sinceStart;
    sinceStart.start();
    Huesnap huesnap(environment, Huesnap::ErrorOutput::Captured);
    // The silent service is served by this thread's event loop, which runs
    // while the test waits.
    QVERIFY2(waitUntil(swayShowsHuesnap, kStartTimeoutMs), qPrintable(huesnap.errorOutput()));
    qInfo("The window mapped %lld ms after the start, with the desktop's services hung", sinceStart.elapsed());
    // Nothing had timed out yet when the window came.
    QCOMPARE(huesnap.countInErrorOutput(kHotKeyWarning), 0);
    // The window may map before the first call goes out: the calls are made
    // from the event loop, not before the window is shown.
    QVERIFY2(waitUntil([&] { return bus.service.calls > 0; }, kFallThroughTimeoutMs),
             "Huesnap did not ask the hung services");

    QVERIFY2(waitUntil([&] { return huesnap.countInErrorOutput(kHotKeyWarning) == 1; }, kFallThroughTimeoutMs),
             qPrintable(huesnap.errorOutput()));
    qInfo("The hotkey routes fell through to the command %lld ms after the start", sinceStart.elapsed());
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("The desktop portal did not answer in time")), 1);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("KDE's global shortcut service did not answer in time")), 1);
    // Still responsive: it takes a command.
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(testPath(HUESNAP_BINARY), {QStringLiteral("--copy"), QStringLiteral("1")});
    QVERIFY(waitUntil([&] { return command.state() == QProcess::NotRunning; }, kStartTimeoutMs));

    // And it ends at once, with the services' calls still unanswered.
    QCOMPARE(::kill(pid_t(huesnap.process.processId()), SIGTERM), 0);
    QVERIFY2(waitUntil([&] { return huesnap.process.state() == QProcess::NotRunning; }, kSignalDeadlineMs),
             "still running after SIGTERM");
    QCOMPARE(huesnap.process.exitCode(), 0);
}

// Without Qt's Wayland plugin Qt falls back to XWayland, where no pixel of
// the desktop can be read: one warning names the package, the swatch's tool
// tip says the same, and no X key grab is made.
void TestWaylandLifecycle::xwaylandFallBackNamesThePackage()
{
    if (!onSway())
        QSKIP(kNeedsSway);
    if (QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
        QSKIP("Xwayland is not installed (Debian package xwayland)");
    PrivateXServer xwayland(QStringLiteral("Xwayland"), {QStringLiteral("-rootless"), QStringLiteral("-noreset")});
    QVERIFY(xwayland.isRunning());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xwayland.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    Huesnap huesnap(environment, Huesnap::ErrorOutput::Captured);
    const QString package = QT_VERSION_MAJOR >= 6 ? QStringLiteral("qt6-wayland") : QStringLiteral("qtwayland5");
    const QString warning = QStringLiteral("Huesnap runs through XWayland");
    QVERIFY2(waitUntil(
                 [&] {
                     return huesnap.countInErrorOutput(QStringLiteral("is not grabbed")) == 6
                         && huesnap.countInErrorOutput(warning) > 0;
                 },
                 kStartTimeoutMs),
             qPrintable(huesnap.errorOutput()));
    QCOMPARE(huesnap.countInErrorOutput(warning), 1);
    QVERIFY2(huesnap.errorOutput().contains(QStringLiteral("(Debian package %1)").arg(package)),
             qPrintable(huesnap.errorOutput()));
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral(" registered\n")), 0);
    QCOMPARE(huesnap.countInErrorOutput(QStringLiteral("could not be registered")), 0);
}

// Huesnap draws nothing with OpenGL. Qt's Wayland plugin starts EGL, which
// maps the GL driver (Mesa and LLVM: some 50 MiB), only to ask whether it may
// draw window frames. Where the compositor draws them (sway), Huesnap asks Qt
// for none and Qt never asks; elsewhere (GNOME) Huesnap's shared-memory
// buffer integration answers. Qt's own libEGL may be linked in; a driver is
// what starting EGL adds. Nothing of this warns at the start.
void TestWaylandLifecycle::loadsNoOpenGlDriver()
{
#ifndef HUESNAP_SHM_INTEGRATION
    if (!onSway())
        QSKIP("this build has no shared-memory buffer integration of its own (no private QtWaylandClient headers "
              "for its Qt): Qt's frame check starts EGL where the compositor draws no frames");
#endif
    ReportingHuesnap huesnap;
    QVERIFY2(waitUntil([&] { return huesnap.report().valid; }, kStartTimeoutMs), qPrintable(huesnap.errorOutput()));
    if (onSway())
        QVERIFY2(waitUntil(swayShowsHuesnap, kStartTimeoutMs), qPrintable(huesnap.errorOutput()));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(huesnap.process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // GL vendor libraries (libEGL_mesa, libGLX_nvidia...) and Mesa's drivers.
    const QRegularExpression driver(QStringLiteral("lib(EGL|GLX)_\\w+\\.so|/dri/|_dri\\.so"));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    const QRegularExpressionMatch match = driver.match(mapped);
    QVERIFY2(!match.hasMatch(), qPrintable(mapped.mid(mapped.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1)
                                              .section(QLatin1Char('\n'), 0, 0)));
    QVERIFY2(huesnap.qtWarnings().isEmpty(), qPrintable(huesnap.qtWarnings().join(QLatin1Char('\n'))));
}

// GNOME draws no frames for its clients: Qt's title bar is the only way to
// move or close the window with the mouse. Seen from outside: the window
// comes onto the screen taller than its content, and a click on the title
// bar's right-hand button ends Huesnap as closing its window does.
void TestWaylandLifecycle::titleBarClosesTheWindow()
{
    if (!onGnome())
        QSKIP("run in a GNOME session: sway and KWin draw the frames themselves");
    MutterScreen screen;
    MutterInput input;
    QVERIFY2(input.isOpen(), qPrintable(input.error()));
    const QSize monitor = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    QVERIFY2(waitUntil([&] { return screen.pixel(0, 0).has_value(); }, kStartTimeoutMs), "no picture from mutter");
    const QImage before = screen.picture(monitor.width(), monitor.height());

    // Qt's own decoration (bradient), whose close button ends the bar, even
    // where a desktop theme brings another (QGnomePlatform's).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_WAYLAND_DECORATION"), QStringLiteral("bradient"));
    ReportingHuesnap huesnap(environment);
    FormReport report;
    QVERIFY2(waitUntil([&] { return (report = huesnap.report()).valid; }, kStartTimeoutMs),
             qPrintable(huesnap.errorOutput()));
    const QSize content = (QSizeF(report.size) * report.scale).toSize();
    // The same in two pictures in a row: a picture is read while frames come,
    // and the window comes in with an animation.
    QImage after;
    QRect bounds;
    const bool came = waitUntil(
        [&] {
            after = screen.picture(monitor.width(), monitor.height());
            const QRect previous = bounds;
            bounds = newWindowBounds(before, after, content);
            return bounds.isValid() && bounds == previous;
        },
        kStartTimeoutMs);
    if (!came)
        after.save(QDir::temp().filePath(QStringLiteral("tst_wayland_lifecycle-no-window.png")));
    QVERIFY2(came, qPrintable(QStringLiteral("no window of %1x%2 pixels came onto the screen (picture in %3)")
                                  .arg(content.width())
                                  .arg(content.height())
                                  .arg(QDir::tempPath())));
    QVERIFY2(huesnap.qtWarnings().isEmpty(), qPrintable(huesnap.qtWarnings().join(QLatin1Char('\n'))));
    // As a user closes it: with the screen shared. While the share dialog is
    // up, mutter takes the first click into Huesnap's window for the focus.
    const auto castStarted = [&huesnap] { return huesnap.countInErrorOutput(QStringLiteral("Screen cast started")) > 0; };
    QVERIFY2(acceptShareDialog(input, castStarted, kFallThroughTimeoutMs), "the share dialog was not accepted");

    // The frame's side edge runs round the bottom too; the rest on top is the
    // title bar, its close button at the right end.
    const int edge = (bounds.width() - content.width()) / 2;
    const int titleBar = bounds.height() - content.height() - edge;
    QVERIFY2(titleBar >= 16, qPrintable(QStringLiteral("the window came as %1x%2 pixels for %3x%4 of content: no title bar")
                                           .arg(bounds.width())
                                           .arg(bounds.height())
                                           .arg(content.width())
                                           .arg(content.height())));
    const QPoint closeButton(bounds.right() - edge - titleBar / 2, bounds.top() + titleBar / 2);
    // From off the window onto the button, so that the pointer is not on the
    // button already.
    const QPoint away(qMin(bounds.right() + 60, monitor.width() - 20), qMin(bounds.bottom() + 60, monitor.height() - 20));
    QVERIFY2(movePointerSeen(input, screen, away), "the pointer was not seen off the window");
    QVERIFY2(movePointerSeen(input, screen, closeButton), "the pointer was not seen on the close button");
    QVERIFY(input.click());
    const bool closed = waitUntil([&] { return huesnap.process.state() == QProcess::NotRunning; }, kStartTimeoutMs);
    if (!closed)
        screen.picture(monitor.width(), monitor.height())
            .save(QDir::temp().filePath(QStringLiteral("tst_wayland_lifecycle-not-closed.png")));
    QVERIFY2(closed, qPrintable(QStringLiteral("still running after a click at %1,%2 on the title bar of its window "
                                               "at %3,%4 %5x%6 (picture in %7)")
                                    .arg(closeButton.x())
                                    .arg(closeButton.y())
                                    .arg(bounds.x())
                                    .arg(bounds.y())
                                    .arg(bounds.width())
                                    .arg(bounds.height())
                                    .arg(QDir::tempPath())));
    QCOMPARE(huesnap.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(huesnap.process.exitCode(), 0);
}

QTEST_MAIN(TestWaylandLifecycle)
#include "tst_wayland_lifecycle.moc"
