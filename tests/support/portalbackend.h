// SPDX-License-Identifier: MIT
#pragma once
// A portal back end of the test's own (org.freedesktop.impl.portal.
// GlobalShortcuts, Screenshot and ScreenCast), served by the test's event loop
// on a bus connection of its own, and the real xdg-desktop-portal front end
// that finds it through a portal folder of the test's own. The test tells the
// back end what to grant and when the desktop presses a shortcut or ends a
// session, and what the desktop's colour pick and screen cast answer. A
// stand-in for the front end answers a pick with what the real one would
// not pass on.
#include "portalshortcut.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

// The slots and signals below name the list as QList<PortalShortcut>: QtDBus
// matches them by the type's registered name, which a typedef does not have.

namespace portalbackend {

inline const QString kDesktop = QStringLiteral("huesnaptest");
inline const QString kBusName = QStringLiteral("org.freedesktop.impl.portal.desktop.huesnaptest");
inline const QString kFrontEnd = QStringLiteral("/usr/libexec/xdg-desktop-portal");

// A request that the back end has not answered yet: the front end passes on
// the client's Close.
class Request : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Request")

public:
    using QObject::QObject;
    bool closed = false;

public slots:
    void Close() { closed = true; }
};

// One session as the back end holds it.
class Session : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")

public:
    using QObject::QObject;
    bool closedByClient = false;

public slots:
    void Close() { closedByClient = true; }

signals:
    void Closed();
};

class GlobalShortcuts : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit GlobalShortcuts(const QDBusConnection &bus)
        : bus(bus)
    {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
    }
    uint version() const { return 1; }

    // Which of the asked-for ids BindShortcuts grants: all when unset. With
    // answerWithoutList, it answers success with no "shortcuts" at all, as
    // KDE Plasma 5.27's back end does.
    std::optional<QStringList> granted;
    bool answerWithoutList = false;
    // BindShortcuts is left unanswered, as by a dialog the user has not
    // answered yet.
    bool holdBinding = false;
    QPointer<Request> heldBinding;
    // What the front end passed on.
    PortalShortcuts asked;
    QStringList sessionOptions;

    QString lastSession() const { return sessions.isEmpty() ? QString() : sessions.lastKey(); }
    // Whether the client closed the session, and whether it is still held.
    bool sessionClosedByClient(const QString &path) const
    {
        return sessions.contains(path) && sessions[path]->closedByClient;
    }

    // The desktop presses and lets go of the shortcut in every open session.
    void press(const QString &id)
    {
        for (const QString &path : sessions.keys()) {
            emit Activated(QDBusObjectPath(path), id, 1, {});
            emit Deactivated(QDBusObjectPath(path), id, 2, {});
        }
    }
    // The desktop's user changes the shortcuts' keys.
    void changeTriggers()
    {
        for (const QString &path : sessions.keys())
            emit ShortcutsChanged(QDBusObjectPath(path), asked);
    }
    // The desktop ends every open session; with forget false the sessions
    // stay, so that it can say so again.
    void closeSessions(bool forget = true)
    {
        for (const QString &path : sessions.keys()) {
            if (sessions[path]->closedByClient)
                continue;
            emit sessions[path]->Closed();
            if (forget) {
                bus.unregisterObject(path);
                sessions.take(path)->deleteLater();
            }
        }
    }

public slots:
    uint CreateSession(const QDBusObjectPath &, const QDBusObjectPath &session, const QString &,
                       const QVariantMap &options, QVariantMap &results)
    {
        sessionOptions = options.keys();
        auto *held = new Session(this);
        if (!bus.registerObject(session.path(), held, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
            delete held;
            return 2;
        }
        sessions.insert(session.path(), held);
        results.clear();
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath &handle, const QDBusObjectPath &session,
                       const QList<PortalShortcut> &shortcuts, const QString &, const QVariantMap &,
                       QVariantMap &results)
    {
        if (!sessions.contains(session.path()))
            return 2;
        asked = shortcuts;
        results.clear();
        if (holdBinding) {
            setDelayedReply(true);
            heldBinding = new Request(this);
            bus.registerObject(handle.path(), heldBinding, QDBusConnection::ExportAllSlots);
            return 0;
        }
        if (answerWithoutList)
            return 0;
        PortalShortcuts bound;
        for (const PortalShortcut &shortcut : shortcuts) {
            if (granted && !granted->contains(shortcut.id))
                continue;
            bound.append({shortcut.id,
                          {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                           {QStringLiteral("trigger_description"),
                            shortcut.properties.value(QStringLiteral("preferred_trigger"))}}});
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        return 0;
    }

    uint ListShortcuts(const QDBusObjectPath &, const QDBusObjectPath &, QVariantMap &results)
    {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(asked));
        return 0;
    }

signals:
    void Activated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                   const QVariantMap &options);
    void Deactivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);
    void ShortcutsChanged(const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts);

private:
    QDBusConnection bus;
    QMap<QString, Session *> sessions;
};

// The desktop's colour pick: every PickColor is answered at once with what
// the test set, success and the "color" given (none when invalid).
class ScreenshotPortal : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    explicit ScreenshotPortal(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    uint version() const { return 2; }

    QVariant color;
    int picks = 0;

public slots:
    uint PickColor(const QDBusObjectPath &, const QString &, const QString &, const QVariantMap &,
                   QVariantMap &results)
    {
        ++picks;
        results.clear();
        if (color.isValid())
            results.insert(QStringLiteral("color"), color);
        return 0;
    }
};

// The desktop's access dialog, which the front end needs before it offers
// screenshots: every question is answered with yes.
class AccessPortal : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Access")

public:
    explicit AccessPortal(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

public slots:
    uint AccessDialog(const QDBusObjectPath &, const QString &, const QString &, const QString &, const QString &,
                      const QString &, const QVariantMap &, QVariantMap &results)
    {
        results.clear();
        return 0;
    }
};

// The desktop's screen cast: sessions that every step answers at once, and a
// Start whose "streams" are what the test set (none when invalid). The
// front end reads the cursor modes once, when it starts.
class ScreenCastBackEnd : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)

public:
    static constexpr uint kMonitor = 1;
    static constexpr uint kCursorHidden = 1;
    static constexpr uint kCursorMetadata = 4;

    ScreenCastBackEnd(QObject *parent, const QDBusConnection &bus)
        : QDBusAbstractAdaptor(parent)
        , bus(bus)
    {
    }
    uint sourceTypes() const { return kMonitor; }
    uint cursorModes() const { return availableCursorModes; }
    uint version() const { return 4; }

    uint availableCursorModes = kCursorHidden | kCursorMetadata;
    QVariant streams;

public slots:
    uint CreateSession(const QDBusObjectPath &, const QDBusObjectPath &session, const QString &, const QVariantMap &,
                       QVariantMap &results)
    {
        results.clear();
        auto *held = new Session(this);
        if (!bus.registerObject(session.path(), held, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
            delete held;
            return 2;
        }
        return 0;
    }
    uint SelectSources(const QDBusObjectPath &, const QDBusObjectPath &, const QString &, const QVariantMap &,
                       QVariantMap &results)
    {
        results.clear();
        return 0;
    }
    uint Start(const QDBusObjectPath &, const QDBusObjectPath &, const QString &, const QString &, const QVariantMap &,
               QVariantMap &results)
    {
        results.clear();
        if (streams.isValid())
            results.insert(QStringLiteral("streams"), streams);
        return 0;
    }

private:
    QDBusConnection bus;
};

// In place of the front end, for answers that the real one does not pass on
// (it drops a PickColor "color" of another type than (ddd)): takes the front
// end's name on a connection of its own and answers the client's PickColor
// itself, through the request's Response, as the front end would.
class ScreenshotStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    ScreenshotStandIn()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-stand-in")))
    {
    }
    ~ScreenshotStandIn() override
    {
        bus.unregisterService(kFrontEndName);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-stand-in"));
    }
    uint version() const { return 2; }

    // False when the name or the object cannot be had (a front end still holds it).
    bool start()
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus.registerService(kFrontEndName);
    }

    QVariant color;
    int picks = 0;

public slots:
    QDBusObjectPath PickColor(const QString &, const QVariantMap &options)
    {
        ++picks;
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        if (color.isValid())
            results.insert(QStringLiteral("color"), color);
        // After the call's reply, as the front end answers.
        QTimer::singleShot(0, this, [this, handle, results] {
            QDBusMessage response =
                QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                           QStringLiteral("Response"));
            response << 0u << results;
            bus.send(response);
        });
        return QDBusObjectPath(handle);
    }

private:
    static inline const QString kFrontEndName = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection bus;
};

// The back end on a connection of its own to the session bus, and the real
// front end started for it.
class Desktop
{
public:
    Desktop()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-backend")))
        , shortcuts(bus)
        , screenshot(new ScreenshotPortal(&shortcuts))
        , access(new AccessPortal(&shortcuts))
        , screenCast(new ScreenCastBackEnd(&shortcuts, bus))
    {
    }
    ~Desktop()
    {
        if (frontEnd.state() != QProcess::NotRunning) {
            frontEnd.terminate();
            frontEnd.waitForFinished(5000);
        }
        bus.unregisterService(kBusName);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-backend"));
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Takes the back end's name, then starts the front end with only this
    // back end and waits for it on the bus; an empty text when it is ready,
    // otherwise why not.
    QString start()
    {
        if (!QFile::exists(kFrontEnd))
            return QStringLiteral("%1 is not installed (Debian package xdg-desktop-portal)").arg(kFrontEnd);
        if (!folder.isValid() || !bus.isConnected())
            return QStringLiteral("no scratch folder or no session bus");
        // The other interfaces are adaptors of the same object.
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &shortcuts,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                    | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAdaptors)
            || !bus.registerService(kBusName))
            return QStringLiteral("the back end's name or object could not be taken");
        // Older front ends choose by UseIn, newer ones by portals.conf.
        QDir(folder.path()).mkpath(QStringLiteral("portals"));
        QDir(folder.path()).mkpath(QStringLiteral("config/xdg-desktop-portal"));
        write(QStringLiteral("portals/%1.portal").arg(kDesktop),
              QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;"
                             "org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;"
                             "org.freedesktop.impl.portal.ScreenCast;\n"
                             "UseIn=%2\n").arg(kBusName, kDesktop));
        write(QStringLiteral("config/xdg-desktop-portal/%1-portals.conf").arg(kDesktop),
              QStringLiteral("[preferred]\ndefault=%1\n").arg(kDesktop));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), folder.filePath(QStringLiteral("portals")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), kDesktop);
        frontEnd.setProcessEnvironment(environment);
        frontEnd.setProcessChannelMode(QProcess::MergedChannels);
        frontEnd.start(kFrontEnd, {QStringLiteral("--replace"), QStringLiteral("--verbose")});
        // The session may run a front end of its own, which this one replaces.
        QDeadlineTimer deadline(30000);
        while (bus.interface()->servicePid(QStringLiteral("org.freedesktop.portal.Desktop")).value()
               != uint(frontEnd.processId())) {
            if (deadline.hasExpired() || frontEnd.state() == QProcess::NotRunning)
                return QStringLiteral("the front end did not come up: %1")
                    .arg(QString::fromLocal8Bit(frontEnd.readAll()));
            QTest::qWait(20);
        }
        return {};
    }

    // The front end's output so far, for a failure message.
    QString frontEndLog() { return log += QString::fromLocal8Bit(frontEnd.readAll()); }

    QDBusConnection bus;
    GlobalShortcuts shortcuts;
    // Owned by shortcuts, whose object they share on the bus.
    ScreenshotPortal *screenshot;
    AccessPortal *access;
    ScreenCastBackEnd *screenCast;

private:
    void write(const QString &name, const QString &text)
    {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir folder;
    QProcess frontEnd;
    QString log;
};

} // namespace portalbackend
