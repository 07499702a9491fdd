// SPDX-License-Identifier: MIT
// The real program's start and end in a Wayland session (sway): a start that
// does not wait on a desktop service that never answers, the signals that end
// it as closing its window does, and the fall-back through XWayland.
#include "commandserver.h"
#include "desktopdriver.h"
#include "privatexserver.h"
#include "testpaths.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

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
    void loadsNoOpenGlDriver();
};

void TestWaylandLifecycle::initTestCase()
{
    if (qgetenv("XDG_CURRENT_DESKTOP") != "sway")
        QSKIP("run in a sway session: it lists its windows through swaymsg");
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

// Huesnap draws nothing with OpenGL. Where the compositor draws the window
// frames (sway), Huesnap asks Qt for none of its own, and then Qt's Wayland
// plugin has no reason to start EGL, which maps the GL driver (Mesa and
// LLVM: some 50 MiB). Qt's own libEGL may be linked in; a driver is what
// starting EGL adds.
void TestWaylandLifecycle::loadsNoOpenGlDriver()
{
    Huesnap huesnap(QProcessEnvironment::systemEnvironment(), Huesnap::ErrorOutput::Captured);
    QVERIFY2(waitUntil(swayShowsHuesnap, kStartTimeoutMs), qPrintable(huesnap.errorOutput()));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(huesnap.process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // GL vendor libraries (libEGL_mesa, libGLX_nvidia...) and Mesa's drivers.
    const QRegularExpression driver(QStringLiteral("lib(EGL|GLX)_\\w+\\.so|/dri/|_dri\\.so"));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    const QRegularExpressionMatch match = driver.match(mapped);
    QVERIFY2(!match.hasMatch(), qPrintable(mapped.mid(mapped.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1)
                                              .section(QLatin1Char('\n'), 0, 0)));
}

QTEST_MAIN(TestWaylandLifecycle)
#include "tst_wayland_lifecycle.moc"
