// SPDX-License-Identifier: MIT
// The one decision about the desktop: which display server a run is on and
// which ways to the screen, the hotkeys and the clipboard go with it, from
// the environment and the platform plugin that Qt started.
#include "desktopprofile.h"

#include <QtTest>

#include <optional>
#include <utility>
#include <vector>

using desktop::ClipboardRoute;
using desktop::CompositorFamily;
using desktop::DisplayServer;
using desktop::HotKeyRoute;
using desktop::ScreenSource;

// Tests the decision about the desktop in two halves. routes() gives decideDesktop() an empty
// session, a plugin name and an XWayland flag, and compares the display server and the three
// routes it picks. session() writes four environment variables, has readSession() read them, and
// checks the compositor family, the platform list and the plugin that firstQtPlatform() finds. The
// environment is shared by the whole process, so EnvironmentScope puts it back after every row.
// The enums are declared as meta types because QTest stores them in data columns.
Q_DECLARE_METATYPE(ClipboardRoute)
Q_DECLARE_METATYPE(CompositorFamily)
Q_DECLARE_METATYPE(DisplayServer)
Q_DECLARE_METATYPE(HotKeyRoute)
Q_DECLARE_METATYPE(ScreenSource)

namespace {

// Sets or unsets environment variables for one test and restores them after.
class EnvironmentScope
{
public:
    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    // Keeps unset and empty apart: a variable that was unset is removed again, one that was empty
    // is written back as empty.
    ~EnvironmentScope()
    {
        for (const auto &[name, value] : saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    // Must run before the change, while the old value is still there. qgetenv() gives an empty
    // array for an unset variable as well as for an empty one, so qEnvironmentVariableIsSet() has
    // to tell them apart.
    void remember(const char *name)
    {
        saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                             : std::nullopt);
    }
    // Restored from first to last, so change a name only once per scope: after two changes the
    // value saved second, which is the one set first, would be what stays.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};

} // namespace

class TestDesktopProfile : public QObject
{
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void session_data();
    void session();
};

void TestDesktopProfile::routes_data()
{
    QTest::addColumn<QString>("qtPlatform");
    QTest::addColumn<bool>("onXWayland");
    QTest::addColumn<DisplayServer>("server");
    QTest::addColumn<ScreenSource>("screen");
    QTest::addColumn<HotKeyRoute>("hotKeys");
    QTest::addColumn<ClipboardRoute>("clipboard");

    QTest::newRow("X11") << "xcb" << false << DisplayServer::X11 << ScreenSource::System << HotKeyRoute::KeyGrabs
                         << ClipboardRoute::X11Claim;
    // XWayland's screen shows only X programs and its grabs see only their keys.
    QTest::newRow("XWayland") << "xcb" << true << DisplayServer::XWayland << ScreenSource::None
                              << HotKeyRoute::DesktopService << ClipboardRoute::X11Claim;
    QTest::newRow("Wayland") << "wayland" << false << DisplayServer::Wayland << ScreenSource::Wayland
                             << HotKeyRoute::DesktopService << ClipboardRoute::Background;
    // A variant of Qt's Wayland plugin: the clipboard and hotkeys of Wayland,
    // but no screen module that serves it.
    QTest::newRow("Wayland through wayland-egl")
        << "wayland-egl" << false << DisplayServer::Wayland << ScreenSource::None << HotKeyRoute::DesktopService
        << ClipboardRoute::Background;
    // Only a plugin's own X server can be XWayland.
    QTest::newRow("XWayland said of Wayland") << "wayland" << true << DisplayServer::Wayland
                                              << ScreenSource::Wayland << HotKeyRoute::DesktopService
                                              << ClipboardRoute::Background;
    // A plugin that is neither X11 nor Wayland gets no hotkeys at all, unlike the row below, where
    // no plugin is running.
    QTest::newRow("offscreen") << "offscreen" << false << DisplayServer::Other << ScreenSource::None
                               << HotKeyRoute::None << ClipboardRoute::Toolkit;
    // A test or tool without windows still grabs keys.
    QTest::newRow("no graphical application") << "" << false << DisplayServer::None << ScreenSource::None
                                              << HotKeyRoute::KeyGrabs << ClipboardRoute::Toolkit;
}

void TestDesktopProfile::routes()
{
    QFETCH(QString, qtPlatform);
    QFETCH(bool, onXWayland);
    // The empty braces are a session with nothing read from the environment, so these rows depend
    // on the plugin name and the flag alone.
    const desktop::DesktopProfile profile = desktop::decideDesktop({}, qtPlatform.toStdString(), onXWayland);
    // QTEST compares the value with the column of that name in the current row.
    QTEST(profile.server, "server");
    QTEST(profile.screen, "screen");
    QTEST(profile.hotKeys, "hotKeys");
    QTEST(profile.clipboard, "clipboard");
    // The profile keeps the plugin's full name, also for a variant such as wayland-egl that is
    // treated as Wayland.
    QCOMPARE(QString::fromStdString(profile.qtPlatform), qtPlatform);
}

void TestDesktopProfile::session_data()
{
    QTest::addColumn<QByteArray>("currentDesktop");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    // "-" leaves QT_QPA_PLATFORM unset.
    QTest::addColumn<QByteArray>("qtPlatform");
    QTest::addColumn<CompositorFamily>("family");
    QTest::addColumn<QString>("qtPlatforms");
    QTest::addColumn<QString>("firstPlatform");

    // Without a Wayland display no list is proposed, and the first platform is still known to be
    // xcb.
    QTest::newRow("X11 session") << QByteArray("XFCE") << QByteArray() << QByteArray("x11") << QByteArray("-")
                                 << CompositorFamily::Other << QString() << "xcb";
    // XDG_CURRENT_DESKTOP is a list separated by colons; the GNOME entry decides the family
    // although ubuntu stands before it. Qt tries the platforms from left to right, so xcb is the
    // fallback.
    QTest::newRow("GNOME on Wayland, Wayland first")
        << QByteArray("ubuntu:GNOME") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray("-")
        << CompositorFamily::Gnome << "wayland;xcb" << "wayland";
    // The list is kept letter for letter, its leading space included. For the first plugin the
    // text is cut at the semicolon, the space is dropped and the options after the colon go: xcb.
    QTest::newRow("KDE, the user's choice stays")
        << QByteArray("KDE") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(" xcb:dpi=96;wayland")
        << CompositorFamily::Kde << " xcb:dpi=96;wayland" << "xcb";
    // Set but empty is the user's choice too: Qt then decides by itself.
    QTest::newRow("sway, QT_QPA_PLATFORM empty")
        << QByteArray("sway") << QByteArray("wayland-1") << QByteArray("wayland") << QByteArray()
        << CompositorFamily::Wlroots << QString() << QString();
    // XDG_SESSION_TYPE alone does not make a Wayland session: with WAYLAND_DISPLAY empty no list
    // is proposed. The first platform stays open here, where the x11 session type gives xcb.
    QTest::newRow("Wayland session type without a compositor")
        << QByteArray() << QByteArray() << QByteArray("wayland") << QByteArray("-") << CompositorFamily::Other
        << QString() << QString();
}

void TestDesktopProfile::session()
{
    QFETCH(QByteArray, currentDesktop);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, qtPlatform);
    // Declared before the first change, so that a failing check below still restores all four
    // variables on its way out.
    EnvironmentScope environment;
    environment.set("XDG_CURRENT_DESKTOP", currentDesktop);
    environment.set("WAYLAND_DISPLAY", waylandDisplay);
    environment.set("XDG_SESSION_TYPE", sessionType);
    if (qtPlatform == "-")
        environment.unset("QT_QPA_PLATFORM");
    else
        environment.set("QT_QPA_PLATFORM", qtPlatform);

    const desktop::Session session = desktop::readSession();
    QTEST(session.family, "family");
    QTEST(QString::fromStdString(session.qtPlatforms), "qtPlatforms");
    QTEST(QString::fromStdString(desktop::firstQtPlatform(session)), "firstPlatform");
    // The family comes from the session and not from the plugin: it stays the same when the
    // program runs through xcb.
    QCOMPARE(desktop::decideDesktop(session, "xcb", false).family, session.family);
}

QTEST_APPLESS_MAIN(TestDesktopProfile)
#include "tst_desktopprofile.moc"
